#include "VUDevodi/QJDevice.h"

#include "VUDevodi/internal/DeviceState.h"

namespace {

// Two seconds at 30 frames per second, a usual distance between key frames.
constexpr int keyFrameInterval = 60;
// Time stamps in milliseconds since the start of the stream.
constexpr qint32 timescale = 1000;

} // namespace

void QJDevice::setVideoDelegate(const std::shared_ptr<QJDeviceVideoDelegate>& delegate)
{
    std::lock_guard callbackLock(d_->callbackMutex);
    std::lock_guard lock(d_->mutex);
    d_->videoDelegate = delegate;
    // A new delegate learns the format before its first frame.
    d_->stream.videoFormat = QSize();
}

void QJDevice::State::deliverVideo(unsigned generation, const QImage& frame)
{
    std::lock_guard callbackLock(callbackMutex);
    auto target = videoDelegate.lock();
    if (!target)
        return;
    bool newFormat = false;
    bool keyFrame = false;
    qint64 pts = 0;
    {
        std::lock_guard lock(mutex);
        if (closed || !stream.running || stream.generation != generation)
            return;
        newFormat = stream.videoFormat != frame.size();
        stream.videoFormat = frame.size();
        // The decoder starts every format with a key frame.
        if (newFormat || stream.framesSinceKeyFrame + 1 >= keyFrameInterval)
            stream.framesSinceKeyFrame = 0;
        else
            ++stream.framesSinceKeyFrame;
        keyFrame = stream.framesSinceKeyFrame == 0;
        pts = stream.clock.elapsed();
    }
    if (newFormat)
        target->videoFormatDesc(QJFormatDescription(frame.size()));
    QVariantMap attachments;
    if (!keyFrame)
        attachments.insert(QJSampleAttachmentKey_NotSync, true);
    target->videoSampleBuffer(
        std::make_shared<QJSampleBuffer>(frame, QJTime { pts, timescale }, QList<QVariantMap> { attachments }));
}
