// A key press on a stream window whose applied plan taps on that key, on the SDK stand-in: the
// time from the key event reaching the window's video area (the keyboard edge, key resolution,
// the diagnostic line, touch placement) to the return of the last SDK touch call, for one
// window alone and for the leading window of a batch input synchronisation of 50 phones at
// "sync-time" 0 (the replay runs inside the call). Reports the median and the 99th percentile
// of the single presses; the key goes up between presses, untimed.
#include "bench/support/GuiBenchmarkMain.h"
#include "bench/support/QuietStandardOutput.h"
#include "bench/support/Samples.h"
#include "bench/support/StandInPhones.h"
#include "qel/Home/AspectRatioWindowController.h"
#include "qel/Home/WindowActiveManager.h"
#include "qel/Platform/NotificationCenter.h"
#include "qel/Web/Native2WebMessageSender.h"
#include "tests/support/TestSupport.h"

#include <QCoreApplication>
#include <QKeyEvent>

#include <benchmark/benchmark.h>

#include <chrono>
#include <vector>

namespace {

using qel::CloudPhoneCommunicator;

constexpr quint32 scanCodeW = 25;

void BM_MappedKeyPress(benchmark::State& state)
{
    const int deviceCount = static_cast<int>(state.range(0));
    qel::bench::StandInPhones phones(deviceCount);
    CloudPhoneCommunicator& communicator = phones.communicator;
    const QStringList& keys = phones.keys;

    qel::NotificationCenter center;
    qel::WindowActiveManager activeManager(center);
    qel::Native2WebMessageSender sender;
    auto* window = new qel::AspectRatioWindowController(1001, QStringLiteral("bench"),
        qel::StreamWindowServices {
            &communicator, &phones.settings, &center, &activeManager, &phones.sentry, &sender });
    qel::test::waitUntil([&] { return communicator.hasPlayer(keys.first()); }, 10000);
    window->activateInputContext();
    qel::KeyMappingItem tap(qel::KeyMappingType::tap, QPointF(0.25, 0.75));
    tap.keyCode = 13;
    tap.windowsKey = 87;
    tap.keyDisplayName = QStringLiteral("W");
    window->keyMappingViewModel().appliedKeyMappings = { tap };
    if (deviceCount > 1)
        communicator.configureInputSync(keys.first(), keys);

    QWidget* videoArea = window->mainView();
    std::vector<double> micros;
    micros.reserve(1 << 16);
    {
        const qel::bench::QuietStandardOutput quiet;
        for (auto _ : state) {
            QKeyEvent press(QEvent::KeyPress, Qt::Key_W, Qt::NoModifier, scanCodeW, 0, 0, QStringLiteral("w"));
            const auto start = std::chrono::steady_clock::now();
            QCoreApplication::sendEvent(videoArea, &press);
            micros.push_back(
                std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
            QKeyEvent release(QEvent::KeyRelease, Qt::Key_W, Qt::NoModifier, scanCodeW, 0, 0, QStringLiteral("w"));
            QCoreApplication::sendEvent(videoArea, &release);
        }
    }

    window->closeByManager();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    qel::bench::reportMedianAndP99(state, std::move(micros));
}
BENCHMARK(BM_MappedKeyPress)->Arg(1)->Arg(50)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    return qel::bench::runGuiBenchmarks(argc, argv);
}
