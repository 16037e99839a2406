/*
 * Sets up a communicator on freshly reset SDK test state, adds the phones and waits for their
 * callbacks.
 */
#include "bench/support/StandInPhones.h"

#include "VUDevodi/testing/VUDevodiTestControl.h"
#include "tests/support/TestSupport.h"

namespace qel::bench {

// The folder is declared first, so it exists before the settings take a path in it and is removed
// after the other members are gone.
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
    // Counts callbacks whatever their bool says, so this waits for answers, not successes; a count
    // of 0 is met at once.
    test::waitUntil([&] { return added == count; }, 10000);
}

StandInPhones::~StandInPhones()
{
    // Runs in the body because settings and sentry, which the communicator was built on, are
    // destroyed only afterwards.
    communicator.destory();
}

} // namespace qel::bench
