// One simulated tap on the main phone of a synchronised group of 1, 10 and 50 devices on the
// SDK stand-in, "sync-time" 0: the time from the input call to the last SDK touch call of the
// fan-out (the replay runs inside the call when there is no delay). Reports the median and
// the 99th percentile of the single taps.
#include "VUDevodi/testing/VUDevodiTestControl.h"
#include "bench/support/GuiBenchmarkMain.h"
#include "qel/Services/SentryService.h"
#include "qel/Services/SettingsManager.h"
#include "qel/Streaming/CloudPhoneCommunicator.h"
#include "qel/Streaming/CloudPhoneEventProtocol.h"
#include "qel/Streaming/CloudPhoneStreamProtocol.h"
#include "tests/support/TestSupport.h"

#include <QApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

namespace {

using qel::CloudPhoneCommunicator;

void BM_SynchronisedTap(benchmark::State& state)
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
        communicator.add(key, CloudPhoneCommunicator::DeviceOptions { QStringLiteral("10.0.0.1"), 5555 },
            QStringLiteral("u"), QStringLiteral("t"), [&](bool) { ++added; });
    }
    qel::test::waitUntil([&] { return added == deviceCount; }, 10000);
    QWidget container;
    container.resize(400, 800);
    communicator.startRealTimePlay(keys.first(), { QSizeF(720, 1280) }, nullptr, nullptr, &container);
    communicator.configureInputSync(keys.first(), keys);

    std::vector<double> micros;
    micros.reserve(1 << 16);
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        communicator.simulateTap(keys.first(), QPointF(100, 600));
        micros.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
    }
    communicator.destory();
    if (micros.empty())
        return;
    std::sort(micros.begin(), micros.end());
    state.counters["median_us"] = micros[micros.size() / 2];
    state.counters["p99_us"] = micros[std::min(micros.size() - 1, micros.size() * 99 / 100)];
}
BENCHMARK(BM_SynchronisedTap)->Arg(1)->Arg(10)->Arg(50)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    return qel::bench::runGuiBenchmarks(argc, argv);
}
