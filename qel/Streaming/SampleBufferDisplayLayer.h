#pragma once

#include "qel/Streaming/VideoTimebase.h"

#include <QObject>
#include <QTimer>
#include <QVideoFrame>

#include <deque>
#include <memory>
#include <mutex>

class QJSampleBuffer;
class QVideoSink;

namespace qel {

// Shows decoded sample buffers at their presentation times: an enqueued frame waits until
// the control time base reaches its time stamp, then becomes the picture of `videoSink()`;
// frames that are due together show only the newest. Lives on the main thread; only
// flushAndRemoveImage() may be called from other threads.
class SampleBufferDisplayLayer : public QObject {
    Q_OBJECT

public:
    enum class Status { unknown, rendering, failed };
    // Frames waiting for their time beyond which the layer takes no more.
    static constexpr int maxPendingFrames = 8;

    explicit SampleBufferDisplayLayer(QObject* parent = nullptr);

    // The picture shown now (an invalid frame when there is none).
    QVideoSink* videoSink() const { return sink_; }
    // Without a time base frames are shown as they come.
    void setControlTimebase(std::shared_ptr<VideoTimebase> timebase);
    const std::shared_ptr<VideoTimebase>& controlTimebase() const { return timebase_; }

    // Failed after a buffer without a picture to show, until the next flush.
    Status status() const;
    bool isReadyForMoreMediaData() const;
    void enqueue(const QJSampleBuffer& buffer);
    // Drops the waiting frames and, on the main queue, the picture shown so far.
    void flushAndRemoveImage();

private:
    struct Pending {
        double seconds;
        QVideoFrame frame;
    };
    void presentDueFrames();
    // Applies the removal that a flush asked for, if it is still due. Main thread.
    void removeImageIfFlushed();

    QVideoSink* sink_;
    std::shared_ptr<VideoTimebase> timebase_;
    QTimer presentTimer_;

    mutable std::mutex mutex_;
    std::deque<Pending> pending_; // by time stamp
    Status status_ = Status::unknown;
    bool imageRemovalPending_ = false;
};

} // namespace qel
