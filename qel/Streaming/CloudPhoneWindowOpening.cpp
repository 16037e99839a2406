/*
 * Keeps one process-wide opener that callers reach without knowing the window code, and offers a
 * conditional variant that takes its opener as an argument and defers the call.
 */
#include "qel/Streaming/CloudPhoneWindowOpening.h"

#include "qel/Platform/MainQueue.h"
#include "qel/Streaming/CloudPhoneCommunicator.h"

namespace qel {

namespace {

CloudPhoneWindowOpener& installedOpener()
{
    // Created on first use and empty until one is installed.
    static CloudPhoneWindowOpener opener;
    return opener;
}

} // namespace

void setCloudPhoneWindowOpener(CloudPhoneWindowOpener opener)
{
    installedOpener() = std::move(opener);
}

void openCloudPhoneWindow(qint64 deviceID, const QString& deviceName)
{
    if (const auto& opener = installedOpener())
        opener(deviceID, deviceName);
}

void openCloudPhoneWindowIfNeeded(bool added, const CloudPhoneCommunicator& communicator, const QString& deviceKey,
    qint64 deviceID, const QString& deviceName, CloudPhoneWindowOpener open)
{
    if (!added || communicator.hasPlayer(deviceKey) || !open)
        return;
    // The name is copied into the step, and the player check is not repeated when it runs.
    MainQueue::async([open = std::move(open), deviceID, deviceName] { open(deviceID, deviceName); });
}

} // namespace qel
