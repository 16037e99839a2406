// A key press on a stream window whose applied plan taps on that key, on the SDK stand-in: the
// time from the key event reaching the window's video area (the keyboard edge, key resolution,
// the diagnostic line, touch placement) to the return of the last SDK touch call, for one
// window alone and for the leading window of a batch input synchronisation of 50 phones at
// "sync-time" 0 (the replay runs inside the call). Reports the median and the 99th percentile
// of the single presses; the key goes up between presses, untimed.
#include "VUDevodi/testing/VUDevodiTestControl.h"
#include "bench/support/GuiBenchmarkMain.h"
#include "qel/Home/AspectRatioWindowController.h"
#include "qel/Home/WindowActiveManager.h"
#include "qel/Platform/NotificationCenter.h"
#include "qel/Services/SentryService.h"
#include "qel/Services/SettingsManager.h"
#include "qel/Streaming/CloudPhoneCommunicator.h"
#include "qel/Web/Native2WebMessageSender.h"
#include "tests/support/TestSupport.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <unistd.h>
#include <vector>

namespace {

using qel::CloudPhoneCommunicator;

constexpr quint32 scanCodeW = 25;

void BM_MappedKeyPress(benchmark::State& state)
{
    const int deviceCount = static_cast<int>(state.range(0));
    VUDevodiTestControl::reset();
    QTemporaryDir folder;
    qel::SettingsManager settings(folder.filePath(QStringLiteral("settings")));
    settings.set(QStringLiteral("0"), qel::SettingKey::syncTime);
    qel::SentryClient sentryClient;
    qel::SentryService sentry(sentryClient, {}, {});
    CloudPhoneCommunicator communicator(sentry, settings);
    communicator.setupWithLogPath(folder.filePath(QStringLiteral("videoLogs")));
    communicator.config({}, nullptr);

    QStringList keys;
    int added = 0;
    for (int i = 1; i <= deviceCount; ++i) {
        const QString key = QString::number(1000 + i);
        keys.append(key);
        communicator.add(key,
            CloudPhoneCommunicator::DeviceOptions {
                QStringLiteral("10.0.0.1"), 5555, CloudPhoneCommunicator::DeviceConnectType::udp },
            QStringLiteral("u"), QStringLiteral("t"), [&](bool) { ++added; });
    }
    qel::test::waitUntil([&] { return added == deviceCount; }, 10000);

    qel::NotificationCenter center;
    qel::WindowActiveManager activeManager(center);
    qel::Native2WebMessageSender sender;
    auto* window = new qel::AspectRatioWindowController(1001, QStringLiteral("bench"),
        qel::StreamWindowServices { &communicator, &settings, &center, &activeManager, &sentry, &sender });
    qel::test::waitUntil([&] { return communicator.hasPlayer(keys.first()); }, 10000);
    window->activateInputContext();
    qel::KeyMappingItem tap(qel::KeyMappingType::tap, QPointF(0.25, 0.75));
    tap.keyCode = 13;
    tap.windowsKey = 87;
    tap.keyDisplayName = QStringLiteral("W");
    window->keyMappingViewModel().appliedKeyMappings = { tap };
    if (deviceCount > 1)
        communicator.configureInputSync(keys.first(), keys);

    // The diagnostic lines go to /dev/null meanwhile (still formatted and written), so that the
    // figures do not depend on the terminal.
    std::fflush(stdout);
    const int savedOut = dup(STDOUT_FILENO);
    FILE* devNull = std::fopen("/dev/null", "w");
    dup2(fileno(devNull), STDOUT_FILENO);
    QWidget* videoArea = window->mainView();
    std::vector<double> micros;
    micros.reserve(1 << 16);
    for (auto _ : state) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_W, Qt::NoModifier, scanCodeW, 0, 0, QStringLiteral("w"));
        const auto start = std::chrono::steady_clock::now();
        QCoreApplication::sendEvent(videoArea, &press);
        micros.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_W, Qt::NoModifier, scanCodeW, 0, 0, QStringLiteral("w"));
        QCoreApplication::sendEvent(videoArea, &release);
    }
    std::fflush(stdout);
    dup2(savedOut, STDOUT_FILENO);
    close(savedOut);
    std::fclose(devNull);

    window->closeByManager();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    communicator.destory();
    if (micros.empty())
        return;
    std::sort(micros.begin(), micros.end());
    state.counters["median_us"] = micros[micros.size() / 2];
    state.counters["p99_us"] = micros[std::min(micros.size() - 1, micros.size() * 99 / 100)];
}
BENCHMARK(BM_MappedKeyPress)->Arg(1)->Arg(50)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    return qel::bench::runGuiBenchmarks(argc, argv);
}
