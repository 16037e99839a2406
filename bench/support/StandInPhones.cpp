#include "bench/support/StandInPhones.h"

#include "VUDevodi/testing/VUDevodiTestControl.h"
#include "tests/support/TestSupport.h"

#include <algorithm>

namespace qel::bench {

StandInPhones::StandInPhones(int count)
    : settings(folder.filePath(QStringLiteral("settings")))
    , sentry(sentryClient, {}, {})
    , communicator(sentry, settings)
{
    VUDevodiTestControl::reset();
    settings.set(QStringLiteral("0"), SettingKey::syncTime);
    communicator.setupWithLogPath(folder.filePath(QStringLiteral("videoLogs")));
    communicator.config({}, nullptr);
    int added = 0;
    for (int i = 1; i <= count; ++i) {
        const QString key = QString::number(1000 + i);
        keys.append(key);
        communicator.add(key,
            CloudPhoneCommunicator::DeviceOptions {
                QStringLiteral("10.0.0.1"), 5555, CloudPhoneCommunicator::DeviceConnectType::udp },
            QStringLiteral("u"), QStringLiteral("t"), [&](bool) { ++added; });
    }
    test::waitUntil([&] { return added == count; }, 10000);
}

StandInPhones::~StandInPhones()
{
    communicator.destory();
}

void reportMedianAndP99(benchmark::State& state, std::vector<double> micros)
{
    if (micros.empty())
        return;
    std::sort(micros.begin(), micros.end());
    state.counters["median_us"] = micros[micros.size() / 2];
    state.counters["p99_us"] = micros[std::min(micros.size() - 1, micros.size() * 99 / 100)];
}

} // namespace qel::bench
