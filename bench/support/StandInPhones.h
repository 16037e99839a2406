#pragma once

#include "qel/Services/SentryService.h"
#include "qel/Services/SettingsManager.h"
#include "qel/Streaming/CloudPhoneCommunicator.h"

#include <QStringList>
#include <QTemporaryDir>

namespace qel::bench {

// Phones added on the SDK stand-in (keys "1001", "1002"...) to a communicator of their own,
// with "sync-time" 0; the communicator is torn down with it.
struct StandInPhones {
    explicit StandInPhones(int count);
    ~StandInPhones();
    StandInPhones(const StandInPhones&) = delete;
    StandInPhones& operator=(const StandInPhones&) = delete;

    QTemporaryDir folder;
    SettingsManager settings;
    SentryClient sentryClient;
    SentryService sentry;
    CloudPhoneCommunicator communicator;
    QStringList keys;
};

} // namespace qel::bench
