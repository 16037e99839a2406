/*
 * Governs a device's lifetime and the rules for calling back into client code. Work is queued on
 * the SdkRuntime events with a weak reference, so a waiting answer does not keep a device alive.
 * State has two locks: callbackMutex is held through a whole delegate call, mutex guards the
 * fields, and where both are needed callbackMutex is taken first.
 */
#include "VUDevodi/QJDevice.h"

#include "VUDevodi/internal/DeviceState.h"

namespace {

constexpr uint32_t screenWidth = 720;
constexpr uint32_t screenHeight = 1280;

} // namespace

QJError closedDeviceError()
{
    return QJError { QJErrorDomain, -3, QStringLiteral("The device is closed.") };
}

// The answer runs even when the device has been closed or destroyed by then, and gets a null
// pointer, which lets a completion still report an error.
void answerLater(const std::shared_ptr<QJDevice>& device, std::function<void(QJDevice*)> answer)
{
    std::weak_ptr<QJDevice> weak = device;
    auto& runtime = SdkRuntime::instance();
    runtime.events().after(runtime.callbackDelayMs(), [weak, answer = std::move(answer)] {
        auto self = weak.lock();
        answer(self && !self->state().isClosed() ? self.get() : nullptr);
    });
}

void QJDevice::State::deliver(const std::function<void(QJDeviceDelegate&)>& call)
{
    // Held through the call, so close(), which takes the same lock, cannot finish on another
    // thread while a delegate is running.
    std::lock_guard callbackLock(callbackMutex);
    if (isClosed())
        return;
    if (auto target = delegate.lock())
        call(*target);
}

void QJDevice::State::deliverPlay(unsigned generation, const std::function<void(QJDeviceRealPlayDelegate&)>& call)
{
    std::lock_guard callbackLock(callbackMutex);
    {
        // Released before the delegate runs, so a callback may call device methods that lock
        // mutex.
        std::lock_guard lock(mutex);
        if (closed || !stream.running || stream.generation != generation)
            return;
    }
    if (auto target = playDelegate.lock())
        call(*target);
}

QJDevice::QJDevice(std::shared_ptr<QJDeviceParamsObc> config, std::weak_ptr<QJDeviceDelegate> delegate)
    : d_(std::make_unique<State>())
{
    d_->config = std::move(config);
    d_->delegate = std::move(delegate);
    d_->record.deviceID = d_->config->deviceID();
    d_->record.ipAddress = d_->config->ipAddress();
    d_->record.port = d_->config->port();
    d_->record.transport = d_->config->transport();
    d_->record.uid = d_->config->uid();
    d_->record.token = d_->config->token();
}

QJDevice::~QJDevice() = default;

std::shared_ptr<QJDeviceParamsObc> QJDevice::config() const
{
    return d_->config;
}

void QJDevice::close()
{
    std::lock_guard callbackLock(d_->callbackMutex);
    std::lock_guard lock(d_->mutex);
    if (d_->closed)
        return;
    d_->closed = true;
    d_->record.closed = true;
    d_->stream.running = false;
    // An event queued for generation 4 is dropped by deliverPlay once this makes it 5.
    ++d_->stream.generation;
    d_->stream.surface.reset();
    d_->delegate.reset();
    d_->playDelegate.reset();
    d_->videoDelegate.reset();
    d_->audio.reset();
}

void QJDevice::setAudioDelegate(const std::shared_ptr<QJDeviceAudioPlayer>& player)
{
    std::lock_guard lock(d_->mutex);
    d_->audio = player;
    d_->record.audioAttached = player != nullptr;
}

void QJDevice::setPlayDelegate(const std::shared_ptr<QJDeviceRealPlayDelegate>& delegate)
{
    std::lock_guard callbackLock(d_->callbackMutex);
    std::lock_guard lock(d_->mutex);
    d_->playDelegate = delegate;
    d_->record.playDelegateSet = delegate != nullptr;
}

QJRotationObc QJDevice::rotation() const
{
    std::lock_guard lock(d_->mutex);
    return d_->rotation;
}

void connectSimulatedDevice(const std::shared_ptr<QJDevice>& device)
{
    std::weak_ptr<QJDevice> weak = device;
    auto& runtime = SdkRuntime::instance();
    runtime.events().after(runtime.callbackDelayMs(), [weak] {
        if (auto self = weak.lock()) {
            // Ready goes out before the size. Each passes through deliver on its own, so a close
            // in between drops the size.
            self->state().deliver([&](QJDeviceDelegate& delegate) { delegate.onReady(self); });
            QJSizeObc size;
            size.setWidth(screenWidth);
            size.setHeight(screenHeight);
            self->state().deliver([&](QJDeviceDelegate& delegate) { delegate.onScreenSize(self, size); });
        }
    });
}
