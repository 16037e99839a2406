/*
 * Connects the cloud phone handler's requests to three shared collaborators: the communicator for
 * commands, snapshots and input sync, the registry for device entries and open or add requests,
 * and the window manager for windows. Most calls are passed straight on. The work done here is
 * adapting types: 64-bit device ids are narrowed to the window manager's int, snapshots are turned
 * into previews, and null windows are filtered out.
 */
#include "qel/Shell/LiveCloudphoneHandlerServices.h"

#include "qel/Home/AspectRatioWindowController.h"
#include "qel/Home/WindowManager.h"
#include "qel/Streaming/DeviceResourceRegistry.h"

#include <limits>

namespace qel {

namespace {
// The window registry counts devices in int; an id beyond it names no window.
std::optional<int> windowDeviceID(qint64 deviceID)
{
    // A plain cast could wrap round to another device's window: 4294967297 would become 1. Such an
    // id gives nothing instead, and each caller decides what that means.
    if (deviceID < std::numeric_limits<int>::min() || deviceID > std::numeric_limits<int>::max())
        return std::nullopt;
    return static_cast<int>(deviceID);
}
} // namespace

// Keeps references only, so the three collaborators have to outlive this object.
LiveCloudphoneHandlerServices::LiveCloudphoneHandlerServices(
    CloudPhoneCommunicator& communicator, DeviceResourceRegistry& registry, WindowManager& windowManager)
    : communicator_(communicator)
    , registry_(registry)
    , windowManager_(windowManager)
{
}

std::shared_ptr<LiveCloudphoneHandlerServices> LiveCloudphoneHandlerServices::shared()
{
    // Created on the first call and kept until the program ends; C++ makes this initialisation
    // happen once even if threads race to it. Callers share the same object.
    static const auto services = std::make_shared<LiveCloudphoneHandlerServices>(
        CloudPhoneCommunicator::shared(), DeviceResourceRegistry::shared(), WindowManager::shared());
    return services;
}

QString LiveCloudphoneHandlerServices::description(const CloudPhoneCommunicator::SnapshotInfo& info)
{
    // Each arg() call fills the lowest markers left, so options and data take %1 and %2 together,
    // then rotation %3 and orientation %4. Missing data is written as "nil", otherwise only its
    // size is given.
    return QStringLiteral("SnapshotInfo(options: %1, data: %2, rotation: %3, deviceOrientation: %4)")
        .arg(info.options.description(),
            info.data ? QStringLiteral("%1 bytes").arg(info.data->size()) : QStringLiteral("nil"))
        .arg(info.rotation)
        .arg(info.deviceOrientation);
}

void LiveCloudphoneHandlerServices::refreshUserToken()
{
    communicator_.refreshUserToken();
}

void LiveCloudphoneHandlerServices::removeDevice(const QString& deviceKey)
{
    communicator_.remove(deviceKey);
}

// Asks for a 720 x 1280 WebP snapshot and reports it as a Preview. Without snapshot info the
// completion still runs, with no preview, and the key and error are passed on unchanged.
void LiveCloudphoneHandlerServices::capturePreview(
    const QString& deviceKey, qint64 quality, PreviewCompletion completion)
{
    using Options = CloudPhoneCommunicator::SnapshotOptions;
    const Options options { QSizeF(720, 1280), static_cast<int>(quality), Options::ImageFormat::webP };
    // The lambda owns the completion and does not capture this; description() is static, so the
    // reply does not depend on this object.
    communicator_.captureSnapshot(deviceKey, options,
        [completion = std::move(completion)](const std::optional<CloudPhoneCommunicator::SnapshotInfo>& info,
            const QString& key, const std::optional<Error>& error) {
            std::optional<Preview> preview;
            if (info)
                preview = Preview { info->data, info->rotation, description(*info) };
            completion(preview, key, error);
        });
}

void LiveCloudphoneHandlerServices::sendShellLine(
    const QString& line, const QString& deviceKey, CommandCompletion completion)
{
    communicator_.sendCommand(CloudPhoneCommunicator::ADBCommand::custom(line), deviceKey, std::move(completion));
}

std::optional<QString> LiveCloudphoneHandlerServices::inputSyncMainDeviceID() const
{
    return communicator_.inputSyncMainDeviceID();
}

void LiveCloudphoneHandlerServices::configureInputSync(const QString& mainDeviceID, const QStringList& deviceIDs)
{
    communicator_.configureInputSync(mainDeviceID, deviceIDs);
}

void LiveCloudphoneHandlerServices::setInputSyncEnabled(bool enabled)
{
    communicator_.setInputSyncEnabled(enabled);
}

void LiveCloudphoneHandlerServices::stopInputSync()
{
    communicator_.stopInputSync();
}

void LiveCloudphoneHandlerServices::setDeviceEntry(const QString& deviceKey,
    const std::optional<CloudPhoneCommunicator::DeviceOptions>& options, const QString& uid, const QString& token)
{
    registry_.entries.insert(deviceKey, DeviceResourceRegistry::Entry { options, uid, token });
}

void LiveCloudphoneHandlerServices::requestOpen(qint64 deviceID, const QString& deviceName)
{
    registry_.requestOpen(deviceID, deviceName, communicator_);
}

// Unlike the window calls, this and requestOpen() pass the full 64-bit id, as the registry is
// given it without narrowing.
bool LiveCloudphoneHandlerServices::requestAdd(qint64 deviceID, std::function<void(bool added)> completion)
{
    return registry_.requestAdd(deviceID, communicator_, std::move(completion));
}

bool LiveCloudphoneHandlerServices::activateWindow(qint64 deviceID)
{
    const auto id = windowDeviceID(deviceID);
    // An id outside int returns false without asking the window manager, just as if no window had
    // been activated.
    return id && windowManager_.activateWindow(*id);
}

AspectRatioWindowController* LiveCloudphoneHandlerServices::openWindow(qint64 deviceID, const QString& deviceName)
{
    const auto id = windowDeviceID(deviceID);
    // A null result has to be expected by callers; arrangeWindows() accepts such entries and skips
    // them.
    return id ? windowManager_.openWindow(*id, deviceName) : nullptr;
}

void LiveCloudphoneHandlerServices::closeAllWindows()
{
    windowManager_.closeAllWindows();
}

void LiveCloudphoneHandlerServices::closeAllWindows(qint64 exceptDeviceID)
{
    // An id that no window can have keeps no window.
    if (const auto id = windowDeviceID(exceptDeviceID))
        windowManager_.closeAllWindowsExcept(*id);
    else
        windowManager_.closeAllWindows();
}

void LiveCloudphoneHandlerServices::closeWindows(const QList<qint64>& deviceIDs)
{
    // Ids outside int are left out and the rest keep their order: 5 and 3000000000 become just 5.
    QList<int> ids;
    for (qint64 deviceID : deviceIDs) {
        if (const auto id = windowDeviceID(deviceID))
            ids.append(*id);
    }
    windowManager_.closeWindows(ids);
}

void LiveCloudphoneHandlerServices::arrangeWindows(
    const QList<AspectRatioWindowController*>& controllers, const CloudPhoneWindowArrangement& arrangement)
{
    // The list may hold nulls from openWindow(); they are dropped here so that the window manager
    // receives only real controllers, in the given order.
    QList<AspectRatioWindowController*> present;
    for (AspectRatioWindowController* controller : controllers) {
        if (controller)
            present.append(controller);
    }
    windowManager_.arrangeWindows(present, arrangement);
}

void LiveCloudphoneHandlerServices::refreshInputSyncToolbarItems()
{
    // Holding the list in a local keeps the iteration steady even if the manager's own list
    // changes while the items refresh.
    const QList<AspectRatioWindowController*> windows = windowManager_.windows();
    for (AspectRatioWindowController* controller : windows)
        controller->refreshInputSyncToolbarItem();
}

} // namespace qel
