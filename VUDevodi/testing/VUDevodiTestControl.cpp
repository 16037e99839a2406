/*
 * Lets tests script the simulated SDK, trigger its events and read back what its devices received.
 * Setters write to the runtime's settings under its lock. Event methods pick a device at once and
 * queue the delivery on the events scheduler, through deviceEvent() for the device delegate or
 * streamEvent() for the play delegate. Readers return copies. A callback given to withSettings()
 * must not call the runtime's locking methods, because the mutex is already held.
 */
#include "VUDevodi/testing/VUDevodiTestControl.h"

#include "VUDevodi/QJDeviceVideoView.h"
#include "VUDevodi/internal/DeviceState.h"
#include "VUDevodi/internal/VideoSurface.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>

namespace {

SdkRuntime& runtime()
{
    return SdkRuntime::instance();
}

// Searches from the back, as the list is oldest first. If an id has two devices and the later one
// is closed, the earlier open one is returned; null if none is open.
std::shared_ptr<QJDevice> newestOpenDevice(const QString& deviceID)
{
    const auto devices = runtime().devices(deviceID);
    for (auto it = devices.rbegin(); it != devices.rend(); ++it) {
        if (!(*it)->state().isClosed())
            return *it;
    }
    return nullptr;
}

// Delivers a device event to the newest open device of the id, after the callback delay.
void deviceEvent(const QString& deviceID, std::function<void(const std::shared_ptr<QJDevice>&)> prepare,
    std::function<void(QJDeviceDelegate&, const std::shared_ptr<QJDevice>&)> call)
{
    // The target is chosen now, not at delivery, so a device created during the delay does not get
    // the event. With no open device the pointer is empty and the task does nothing.
    std::weak_ptr<QJDevice> weak = newestOpenDevice(deviceID);
    runtime().events().after(runtime().callbackDelayMs(), [weak, prepare, call] {
        auto device = weak.lock();
        if (!device)
            return;
        // State changes come before the delegate call, so a delegate that reads the device sees
        // the new value.
        if (prepare)
            prepare(device);
        device->state().deliver([&](QJDeviceDelegate& delegate) { call(delegate, device); });
    });
}

void streamEvent(
    const QString& deviceID, std::function<void(QJDeviceRealPlayDelegate&, const std::shared_ptr<QJDevice>&)> call)
{
    auto device = newestOpenDevice(deviceID);
    if (!device)
        return;
    // Reads the stream's generation at the time of the call and hands it to deliverPlay() later,
    // which ties the event to that stream rather than to one started during the delay.
    unsigned generation = 0;
    {
        std::lock_guard lock(device->state().mutex);
        generation = device->state().stream.generation;
    }
    std::weak_ptr<QJDevice> weak = device;
    runtime().events().after(runtime().callbackDelayMs(), [weak, generation, call] {
        if (auto device = weak.lock())
            device->state().deliverPlay(
                generation, [&](QJDeviceRealPlayDelegate& delegate) { call(delegate, device); });
    });
}

QJError sdkError(long long code)
{
    return QJError { QJErrorDomain, code, QStringLiteral("Simulated error %1.").arg(code) };
}

} // namespace

// Devices made before a reset are forgotten too, so record() has nothing for them and events for
// their ids find no target.
void VUDevodiTestControl::reset()
{
    runtime().resetSettings();
}

// Applies to what is scheduled from now on; events already queued keep the due time computed when
// they were added.
void VUDevodiTestControl::setCallbackDelayMs(int ms)
{
    runtime().withSettings([&](SdkRuntime::Settings& s) { s.callbackDelayMs = ms; });
}

void VUDevodiTestControl::setTransferStepMs(int ms)
{
    runtime().withSettings([&](SdkRuntime::Settings& s) { s.transferStepMs = ms; });
}

void VUDevodiTestControl::setDeviceParamsAnswer(const QString& deviceID, ParamsAnswer answer)
{
    runtime().withSettings([&](SdkRuntime::Settings& s) { s.paramsAnswers.insert(deviceID, answer); });
}

// An id that was never asked for gives 0, and asking here does not add an entry.
int VUDevodiTestControl::deviceParamsRequests(const QString& deviceID)
{
    return runtime().withSettings([&](SdkRuntime::Settings& s) { return s.paramsRequests.value(deviceID); });
}

void VUDevodiTestControl::refuseDeviceCreation(const QString& deviceID)
{
    runtime().withSettings([&](SdkRuntime::Settings& s) { s.refusedDevices.insert(deviceID); });
}

// The first use for an id creates its table. Failures for different operations on one device exist
// side by side, while a second one for the same operation replaces the first.
void VUDevodiTestControl::setFailure(const QString& deviceID, const QString& operation, const QJError& error)
{
    runtime().withSettings([&](SdkRuntime::Settings& s) { s.failures[deviceID].insert(operation, error); });
}

void VUDevodiTestControl::setReply(const QString& deviceID, const QString& operation, const QVariant& reply)
{
    runtime().withSettings([&](SdkRuntime::Settings& s) { s.replies[deviceID].insert(operation, reply); });
}

void VUDevodiTestControl::setForegroundPackage(const QString& deviceID, const QString& package)
{
    runtime().withSettings([&](SdkRuntime::Settings& s) { s.foregroundApps.setPackage(deviceID, package); });
}

// Code 3, for example, reaches the delegate as an error with the text "Simulated error 3."
void VUDevodiTestControl::sendError(const QString& deviceID, long long code)
{
    deviceEvent(
        deviceID, nullptr, [code](QJDeviceDelegate& d, const auto& device) { d.onError(device, sdkError(code)); });
}

void VUDevodiTestControl::kickout(const QString& deviceID, long long reason)
{
    deviceEvent(deviceID, nullptr, [reason](QJDeviceDelegate& d, const auto& device) { d.onKickout(device, reason); });
}

void VUDevodiTestControl::exceptionStatus(const QString& deviceID, long long status, const std::optional<QString>& msg)
{
    deviceEvent(deviceID, nullptr,
        [status, msg](QJDeviceDelegate& d, const auto& device) { d.onExceptionStatus(device, status, msg); });
}

// The rotation is stored under the state's mutex, which is released before onRotation is called.
// The screen painter reads the same field, so frames painted from then on are turned.
void VUDevodiTestControl::rotate(const QString& deviceID, QJRotationObc rotation)
{
    deviceEvent(
        deviceID,
        [rotation](const std::shared_ptr<QJDevice>& device) {
            std::lock_guard lock(device->state().mutex);
            device->state().rotation = rotation;
        },
        [rotation](QJDeviceDelegate& d, const auto& device) { d.onRotation(device, rotation); });
}

void VUDevodiTestControl::imeStatus(const QString& deviceID, const QVariantMap& ime)
{
    deviceEvent(deviceID, nullptr, [ime](QJDeviceDelegate& d, const auto& device) { d.onIMEStatus(device, ime); });
}

// Same order as rotate(): the device's clipboard is updated first, then the delegate is told.
void VUDevodiTestControl::deviceClipboard(const QString& deviceID, const QString& text)
{
    deviceEvent(
        deviceID,
        [text](const std::shared_ptr<QJDevice>& device) {
            std::lock_guard lock(device->state().mutex);
            device->state().clipboard = text;
        },
        [text](QJDeviceDelegate& d, const auto& device) { d.onClipData(device, text); });
}

void VUDevodiTestControl::pushMessage(const QString& deviceID, const QString& msg)
{
    deviceEvent(deviceID, nullptr, [msg](QJDeviceDelegate& d, const auto& device) { d.onPushMsg(device, msg); });
}

void VUDevodiTestControl::streamTimeout(const QString& deviceID)
{
    streamEvent(deviceID, [](QJDeviceRealPlayDelegate& d, const auto& device) { d.onRealPlayStreamTimeout(device); });
}

void VUDevodiTestControl::noOpTimeout(const QString& deviceID)
{
    streamEvent(deviceID, [](QJDeviceRealPlayDelegate& d, const auto& device) { d.onRealPlayNoOpTimeout(device); });
}

void VUDevodiTestControl::realPlayError(const QString& deviceID, long long code)
{
    streamEvent(deviceID,
        [code](QJDeviceRealPlayDelegate& d, const auto& device) { d.onRealPlayError(device, sdkError(code)); });
}

void VUDevodiTestControl::realPlayExceptionStatus(
    const QString& deviceID, long long status, const std::optional<QString>& msg)
{
    streamEvent(deviceID, [status, msg](QJDeviceRealPlayDelegate& d, const auto& device) {
        d.onRealPlayExceptionStatus(device, status, msg);
    });
}

void VUDevodiTestControl::networkStuck(const QString& deviceID)
{
    streamEvent(deviceID, [](QJDeviceRealPlayDelegate& d, const auto& device) { d.onRealPlayNetworkStuck(device); });
}

std::optional<QJDeviceRecord> VUDevodiTestControl::record(const QString& deviceID)
{
    // Records outlive their devices, so the newest one is found even when that device is closed or
    // destroyed. The copy is taken under the record's own mutex, as SDK threads may still be
    // adding to it.
    const auto records = runtime().records(deviceID);
    if (records.empty())
        return std::nullopt;
    std::lock_guard lock(records.back()->mutex);
    return records.back()->snapshot();
}

// Counts devices made since the last reset, including closed and destroyed ones.
int VUDevodiTestControl::createdDeviceCount(const QString& deviceID)
{
    return int(runtime().records(deviceID).size());
}

int VUDevodiTestControl::openDeviceCount()
{
    int open = 0;
    for (const auto& device : runtime().liveDevices())
        open += device->state().isClosed() ? 0 : 1;
    return open;
}

QString VUDevodiTestControl::logPath()
{
    return runtime().withSettings([](SdkRuntime::Settings& s) { return s.logPath; });
}

std::optional<VUDevodiParamsObc> VUDevodiTestControl::clientParams()
{
    return runtime().withSettings([](SdkRuntime::Settings& s) { return s.clientParams; });
}

bool VUDevodiTestControl::waitUntilIdle(int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    // Idle twice in a row with the event loop spun in between: answers that hop to the main
    // queue may start further SDK work.
    int idleRounds = 0;
    // Each round runs the main thread's events first, then asks the events scheduler. One busy
    // reading sets the count back to 0, so idle, idle, busy starts afresh. A task still waiting
    // for its delay counts as busy; frames and statistics do not.
    while (!deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        if (runtime().events().isIdle()) {
            if (++idleRounds >= 3)
                return true;
        } else {
            idleRounds = 0;
        }
        QThread::msleep(1);
    }
    return false;
}

// Queued as a foreground task, so waitUntilIdle() also waits for this work.
void VUDevodiTestControl::runOnSdkThread(std::function<void()> work)
{
    runtime().events().after(0, std::move(work));
}

void VUDevodiTestControl::showFirstFrame(QJDeviceVideoView& view, const QImage& frame)
{
    // Captures the surface instead of the view, so the task holds no reference to a view that may
    // be destroyed before it runs. The frame is presented first, so it is in place when the
    // first-frame block is called.
    runOnSdkThread([surface = view.surface(), frame] {
        surface->present(frame);
        surface->firstFrame();
    });
}

bool VUDevodiTestControl::isSdkThread()
{
    return runtime().isSdkThread();
}
