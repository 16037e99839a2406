#pragma once

#include <QString>

#include <functional>

namespace qel {

class CloudPhoneCommunicator;

// Opens (or brings forward) the stream window of a phone; main thread.
using CloudPhoneWindowOpener = std::function<void(qint64 deviceID, const QString& deviceName)>;

// Installs what openCloudPhoneWindow calls: the application's window registry. Main thread.
void setCloudPhoneWindowOpener(CloudPhoneWindowOpener opener);

// Opens the phone's stream window through the installed opener; nothing before one is installed.
void openCloudPhoneWindow(qint64 deviceID, const QString& deviceName);

// When `added` and the key has no player yet, schedules `open` (default: openCloudPhoneWindow)
// on the main queue.
void openCloudPhoneWindowIfNeeded(bool added, const CloudPhoneCommunicator& communicator, const QString& deviceKey,
    qint64 deviceID, const QString& deviceName, CloudPhoneWindowOpener open = openCloudPhoneWindow);

} // namespace qel
