/*
 * Simulates a device's real-time play with two chains of timed calls on the render scheduler, one
 * per frame and one per second. startRealPlay raises the stream's generation under the state lock
 * and passes that number to both chains. A tick holds the device only weakly and ends its chain,
 * by not scheduling the next call, once the device is gone or closed or its generation no longer
 * runs. Pictures, audio and delegate calls go out after the state lock is released.
 */
#include "VUDevodi/QJDevice.h"

#include "VUDevodi/QJDeviceVideoView.h"
#include "VUDevodi/internal/DeviceState.h"

namespace {

constexpr int audioSampleRate = 48000;

// Zero or less counts as 30 and rates above 60 are capped, so the result stays within 16 to 1000
// ms: 0 gives 33, 25 gives 40 and 120 gives 16.
int frameIntervalMs(int fps)
{
    const int clamped = fps <= 0 ? 30 : std::min(fps, 60);
    return 1000 / clamped;
}

void renderTick(std::weak_ptr<QJDevice> weak, unsigned generation);

void scheduleRender(std::weak_ptr<QJDevice> weak, unsigned generation, int ms)
{
    SdkRuntime::instance().render().after(
        ms, [weak, generation] { renderTick(weak, generation); }, SdkScheduler::Kind::background);
}

// Once a second: frame rates into the view, statistics to the play delegate, a second of
// audio to the audio player.
void statisticsTick(std::weak_ptr<QJDevice> weak, unsigned generation)
{
    auto self = weak.lock();
    if (!self)
        return;
    auto& state = self->state();
    int frames = 0;
    std::shared_ptr<QJDeviceAudioPlayer> audio;
    {
        std::lock_guard lock(state.mutex);
        // After a quick stop and start `running` is true again; only the generation tells the old
        // chain to end, or two chains would reset the same counter.
        if (state.closed || !state.stream.running || state.stream.generation != generation)
            return;
        frames = state.stream.framesThisSecond;
        state.stream.framesThisSecond = 0;
        if (state.stream.surface) {
            state.stream.surface->fps = frames;
            state.stream.surface->netFps = frames;
        }
        if (!state.muted && !state.stream.media.mute())
            audio = state.audio.lock();
    }
    if (audio)
        audio->play(QByteArray(audioSampleRate * 4, '\0'));
    const QVariantMap stat { { QStringLiteral("fps"), frames }, { QStringLiteral("netFps"), frames },
        { QStringLiteral("loss"), 0.0 }, { QStringLiteral("rtt"), 28 } };
    // The delegate is called from the events scheduler, and deliverPlay gets the generation
    // because the stream may stop before this runs.
    SdkRuntime::instance().events().after(
        0,
        [weak, generation, stat] {
            if (auto device = weak.lock())
                device->state().deliverPlay(
                    generation, [&](QJDeviceRealPlayDelegate& delegate) { delegate.onRealPlayNetStat(device, stat); });
        },
        SdkScheduler::Kind::background);
    SdkRuntime::instance().render().after(
        1000, [weak, generation] { statisticsTick(weak, generation); }, SdkScheduler::Kind::background);
}

void renderTick(std::weak_ptr<QJDevice> weak, unsigned generation)
{
    auto self = weak.lock();
    if (!self)
        return;
    auto& state = self->state();
    QImage frame;
    std::shared_ptr<VideoSurface> surface;
    bool first = false;
    int interval = 0;
    {
        std::lock_guard lock(state.mutex);
        if (state.closed || !state.stream.running || state.stream.generation != generation)
            return;
        frame = state.paintScreen();
        surface = state.stream.surface;
        first = !state.stream.firstFrameSent;
        state.stream.firstFrameSent = true;
        ++state.stream.framesThisSecond;
        interval = frameIntervalMs(state.stream.media.fps());
    }
    if (surface) {
        surface->present(frame);
        if (first)
            surface->firstFrame();
    }
    state.deliverVideo(generation, frame);
    // Requested only after the frame is delivered, so two ticks of one chain never overlap.
    scheduleRender(weak, generation, interval);
}

} // namespace

int QJDevice::startRealPlay(const QJMediaParamsObc& params, QJDeviceVideoView* render)
{
    unsigned generation = 0;
    {
        std::lock_guard lock(d_->mutex);
        if (d_->closed)
            return -1;
        // A start during a running stream needs no stop first: the new number makes the old chains
        // end at their next tick.
        generation = ++d_->stream.generation;
        d_->stream.running = true;
        d_->stream.media = params;
        d_->stream.surface = render ? render->surface() : nullptr;
        d_->stream.firstFrameSent = false;
        d_->stream.framesThisSecond = 0;
        d_->stream.clock.start();
        // No painted frame has this invalid size, so deliverVideo announces the format again and
        // begins with a key frame.
        d_->stream.videoFormat = QSize();
        ++d_->record.realPlayStarts;
        d_->record.media = params;
    }
    std::weak_ptr<QJDevice> weak = weak_from_this();
    auto& runtime = SdkRuntime::instance();
    runtime.events().after(runtime.callbackDelayMs(), [weak, generation] {
        if (auto self = weak.lock())
            self->state().deliverPlay(
                generation, [&](QJDeviceRealPlayDelegate& delegate) { delegate.onRealPlayReady(self); });
    });
    scheduleRender(weak, generation, runtime.callbackDelayMs());
    runtime.render().after(
        1000, [weak, generation] { statisticsTick(weak, generation); }, SdkScheduler::Kind::background);
    return 0;
}

void QJDevice::stopRealPlay()
{
    // Waits for a delegate call in flight on another thread. Taken before the state lock, as in
    // deliverVideo; the opposite order could deadlock.
    std::lock_guard callbackLock(d_->callbackMutex);
    std::lock_guard lock(d_->mutex);
    if (!d_->stream.running)
        return;
    d_->stream.running = false;
    ++d_->stream.generation;
    d_->stream.surface.reset();
    ++d_->record.realPlayStops;
}
