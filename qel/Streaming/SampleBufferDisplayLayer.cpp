/*
 * Converts decoded pictures to video frames, keeps them ordered by time stamp and hands the newest
 * due one to the sink. enqueue() inserts a frame and calls presentDueFrames(), which shows what is
 * due and sets a one-shot timer to come back for the next frame. The mutex guards the waiting
 * frames, the status and the removal flag; the sink, timer and time base are used without it. A
 * flush from another thread therefore only sets the flag and leaves the sink to the layer's own
 * thread.
 */
#include "qel/Streaming/SampleBufferDisplayLayer.h"

#include "VUDevodi/QJSampleBuffer.h"

#include <QVideoFrameFormat>
#include <QVideoSink>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace qel {

namespace {

// The decoded picture as a video frame; invalid without a picture.
QVideoFrame toVideoFrame(const QImage& image)
{
    if (image.isNull())
        return {};
    QImage picture = image;
    auto pixelFormat = QVideoFrameFormat::pixelFormatFromImageFormat(picture.format());
    // Image formats without a video counterpart go through ARGB32.
    if (pixelFormat == QVideoFrameFormat::Format_Invalid) {
        picture = picture.convertToFormat(QImage::Format_ARGB32);
        pixelFormat = QVideoFrameFormat::pixelFormatFromImageFormat(picture.format());
    }
    QVideoFrame frame(QVideoFrameFormat(picture.size(), pixelFormat));
    if (!frame.map(QVideoFrame::WriteOnly))
        return {};
    // The two row strides may differ through padding, so rows are copied one by one, up to the
    // shorter stride.
    const qsizetype rowBytes = std::min<qsizetype>(frame.bytesPerLine(0), picture.bytesPerLine());
    for (int y = 0; y < picture.height(); ++y)
        std::memcpy(frame.bits(0) + qsizetype(y) * frame.bytesPerLine(0), picture.constScanLine(y), rowBytes);
    frame.unmap();
    return frame;
}

} // namespace

SampleBufferDisplayLayer::SampleBufferDisplayLayer(QObject* parent)
    : QObject(parent)
    , sink_(new QVideoSink(this))
{
    presentTimer_.setSingleShot(true);
    presentTimer_.setTimerType(Qt::PreciseTimer);
    connect(&presentTimer_, &QTimer::timeout, this, &SampleBufferDisplayLayer::presentDueFrames);
}

void SampleBufferDisplayLayer::setControlTimebase(std::shared_ptr<VideoTimebase> timebase)
{
    timebase_ = std::move(timebase);
    // A new time base can make waiting frames due or change the timer's wait. VideoTimebase sends
    // no signal when its time or rate changes later.
    presentDueFrames();
}

SampleBufferDisplayLayer::Status SampleBufferDisplayLayer::status() const
{
    std::lock_guard lock(mutex_);
    return status_;
}

bool SampleBufferDisplayLayer::isReadyForMoreMediaData() const
{
    std::lock_guard lock(mutex_);
    // enqueue() does not test this limit itself, so callers ask first.
    return pending_.size() < maxPendingFrames;
}

void SampleBufferDisplayLayer::enqueue(const QJSampleBuffer& buffer)
{
    // A frame without a usable time stamp is due at once.
    const double stamp = buffer.presentationTimeStamp().seconds();
    // This also keeps NaN out of the ordering below, where its comparisons would be meaningless.
    const double seconds = std::isfinite(stamp) ? stamp : -std::numeric_limits<double>::infinity();
    // Converted before locking, so that copying pixels does not hold up other threads.
    QVideoFrame frame = toVideoFrame(buffer.imageBuffer());
    {
        std::lock_guard lock(mutex_);
        // A failure lasts until a flush, and buffers are dropped until then.
        if (status_ == Status::failed)
            return;
        if (!frame.isValid()) {
            status_ = Status::failed;
            return;
        }
        status_ = Status::rendering;
        // Equal stamps keep their order of arrival: a new 1.0 goes after a waiting 1.0 and before
        // 2.0.
        const auto later = std::upper_bound(pending_.begin(), pending_.end(), seconds,
            [](double time, const Pending& pending) { return time < pending.seconds; });
        pending_.insert(later, Pending { seconds, std::move(frame) });
    }
    // Called after the lock is released, because it takes the same non-recursive mutex.
    presentDueFrames();
}

void SampleBufferDisplayLayer::flushAndRemoveImage()
{
    {
        std::lock_guard lock(mutex_);
        pending_.clear();
        status_ = Status::unknown;
        imageRemovalPending_ = true;
    }
    // At once on the main thread, queued from others.
    QMetaObject::invokeMethod(this, [this] { removeImageIfFlushed(); });
}

void SampleBufferDisplayLayer::removeImageIfFlushed()
{
    bool remove = false;
    {
        std::lock_guard lock(mutex_);
        // Whichever comes first, the queued call or presentDueFrames(), clears the flag, so a late
        // queued call cannot wipe a newer picture.
        remove = std::exchange(imageRemovalPending_, false);
    }
    if (remove)
        sink_->setVideoFrame(QVideoFrame());
}

void SampleBufferDisplayLayer::presentDueFrames()
{
    // A flush that came in meanwhile removes the picture before anything newer is shown.
    removeImageIfFlushed();
    const double now = timebase_ ? timebase_->time() : std::numeric_limits<double>::infinity();
    QVideoFrame due;
    double wait = -1;
    {
        std::lock_guard lock(mutex_);
        // With stamps 1.0, 1.25 and 2.0 at time 1.5, the first two leave the queue and only 1.25
        // is shown. The wait is then 0.5 s at rate 1, or 0.25 s at rate 2.
        while (!pending_.empty() && pending_.front().seconds <= now) {
            due = std::move(pending_.front().frame);
            pending_.pop_front();
        }
        // Frames are left over only with a time base, since without one `now` is infinite. A
        // stopped clock gets no timer.
        if (!pending_.empty() && timebase_->rate() > 0)
            wait = (pending_.front().seconds - now) / timebase_->rate();
    }
    if (due.isValid())
        sink_->setVideoFrame(due);
    // Rounded up so the timer does not aim before the stamp, and capped to fit an int.
    if (wait < 0)
        presentTimer_.stop();
    else
        presentTimer_.start(static_cast<int>(std::min(std::ceil(wait * 1000), 1e9)));
}

} // namespace qel
