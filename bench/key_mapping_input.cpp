// A key press on a stream window whose applied plan taps on that key, against a bare
// synchronised tap on the same phones of the SDK stand-in, for the window alone and for the
// leading window of a batch input synchronisation of 50 phones at "sync-time" 0. Each is timed
// from the call (the key event reaching the window's video area; the input call) to the last
// SDK touch call it caused, as the stand-in recorded it (begin, move and end of the tap on
// every phone). Presses and bare taps alternate; each round prints its medians and their
// ratio, then the medians of the rounds. A press or tap that did not reach every phone ends
// the program. The key goes up between presses, untimed.
#include "VUDevodi/testing/VUDevodiTestControl.h"
#include "bench/support/Failure.h"
#include "bench/support/QuietStandardOutput.h"
#include "bench/support/Samples.h"
#include "bench/support/StandInPhones.h"
#include "qel/Home/AspectRatioWindowController.h"
#include "qel/Home/WindowActiveManager.h"
#include "qel/Platform/NotificationCenter.h"
#include "qel/Web/Native2WebMessageSender.h"
#include "tests/support/QtTestEnvironment.h"
#include "tests/support/TestSupport.h"

#include <QApplication>
#include <QKeyEvent>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using qel::bench::fail;

constexpr quint32 scanCodeW = 25;
constexpr int rounds = 11;
constexpr int pairsPerRound = 1000;

// When the last touch call on any of the phones came, and how many taps have ended on them.
struct Touches {
    Clock::time_point last;
    int ends = 0;
};

Touches touchesOn(const QStringList& keys)
{
    Touches found;
    for (const QString& key : keys) {
        const std::optional<QJDeviceRecord> record = VUDevodiTestControl::record(key);
        if (!record)
            fail("a phone is missing");
        if (!record->touchCalls.isEmpty())
            found.last = std::max(found.last, record->touchCalls.last().at);
        found.ends += record->touchEnds;
    }
    return found;
}

double micros(Clock::duration duration)
{
    return std::chrono::duration<double, std::micro>(duration).count();
}

double percentile99(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, values.size() * 99 / 100)];
}

void run(int deviceCount)
{
    qel::bench::StandInPhones phones(deviceCount);
    qel::CloudPhoneCommunicator& communicator = phones.communicator;
    const QStringList& keys = phones.keys;

    qel::NotificationCenter center;
    qel::WindowActiveManager activeManager(center);
    qel::Native2WebMessageSender sender;
    auto* window = new qel::AspectRatioWindowController(1001, QStringLiteral("bench"),
        qel::StreamWindowServices {
            &communicator, &phones.settings, &center, &activeManager, &phones.sentry, &sender });
    if (!qel::test::waitUntil([&] { return communicator.hasPlayer(keys.first()); }, 10000))
        fail("the window's stream did not start");
    window->activateInputContext();
    qel::KeyMappingItem tap(qel::KeyMappingType::tap, QPointF(0.25, 0.75));
    tap.keyCode = 13;
    tap.windowsKey = 87;
    tap.keyDisplayName = QStringLiteral("W");
    window->keyMappingViewModel().appliedKeyMappings = { tap };
    if (deviceCount > 1)
        communicator.configureInputSync(keys.first(), keys);
    QWidget* videoArea = window->mainView();

    std::vector<double> ratios;
    std::vector<double> pressMedians;
    std::vector<double> tapMedians;
    std::vector<double> allPresses;
    std::vector<double> allTaps;
    {
        const qel::bench::QuietStandardOutput quiet;
        for (int round = 0; round < rounds; ++round) {
            std::vector<double> presses;
            std::vector<double> taps;
            const int endsBefore = touchesOn(keys).ends;
            for (int i = 0; i < pairsPerRound; ++i) {
                QKeyEvent press(QEvent::KeyPress, Qt::Key_W, Qt::NoModifier, scanCodeW, 0, 0, QStringLiteral("w"));
                const Clock::time_point pressed = Clock::now();
                QCoreApplication::sendEvent(videoArea, &press);
                presses.push_back(micros(touchesOn(keys).last - pressed));
                QKeyEvent release(QEvent::KeyRelease, Qt::Key_W, Qt::NoModifier, scanCodeW, 0, 0, QStringLiteral("w"));
                QCoreApplication::sendEvent(videoArea, &release);

                const Clock::time_point tapped = Clock::now();
                communicator.simulateTap(keys.first(), QPointF(100, 600));
                taps.push_back(micros(touchesOn(keys).last - tapped));
            }
            if (touchesOn(keys).ends - endsBefore != 2 * pairsPerRound * deviceCount)
                fail("a press or a tap did not end on every phone");
            pressMedians.push_back(qel::bench::median(presses));
            tapMedians.push_back(qel::bench::median(taps));
            ratios.push_back(pressMedians.back() / tapMedians.back());
            allPresses.insert(allPresses.end(), presses.begin(), presses.end());
            allTaps.insert(allTaps.end(), taps.begin(), taps.end());
        }
    }
    window->closeByManager();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    for (int round = 0; round < rounds; ++round)
        std::printf("%2d phone(s), round %2d: key press %6.2f us, bare tap %6.2f us, ratio %.2f\n", deviceCount,
            round + 1, pressMedians[size_t(round)], tapMedians[size_t(round)], ratios[size_t(round)]);
    std::printf("%2d phone(s): key press median %.2f us (p99 %.2f), bare synchronised tap median %.2f us (p99 %.2f); "
                "ratio, median of the rounds: %.2f (target at most 2)\n",
        deviceCount, qel::bench::median(allPresses), percentile99(allPresses), qel::bench::median(allTaps),
        percentile99(allTaps), qel::bench::median(ratios));
}

} // namespace

int main(int argc, char** argv)
{
    qel::test::prepareQtTestEnvironment();
    QApplication app(argc, argv);
    std::printf("%d rounds of %d key presses and %d bare taps, alternating\n", rounds, pairsPerRound, pairsPerRound);
    for (int devices : { 1, 50 })
        run(devices);
    return 0;
}
