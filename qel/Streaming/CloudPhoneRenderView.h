#pragma once

#include "VUDevodi/QJDeviceVideoDelegate.h"
#include "qel/Platform/SerialQueue.h"
#include "qel/Streaming/SampleBufferDisplayLayer.h"

#include <QWidget>

#include <atomic>
#include <functional>
#include <future>
#include <memory>

class QJDevice;

namespace qel {

// A view that shows a stream's decoded frames itself, as the device's video delegate, on a
// display layer driven by a time base of its own. Every delegate call passes the render
// queue; frames are then enqueued on the main thread.
class CloudPhoneRenderView : public QWidget, public QJDeviceVideoDelegate {
    Q_OBJECT

public:
    explicit CloudPhoneRenderView(QWidget* parent = nullptr);
    // Waits for delegate calls and render-queue steps in flight; none reaches the view after.
    ~CloudPhoneRenderView() override;

    // Called on the main thread just before the first frame of a picture is enqueued: the
    // first of all, and the first after a format change or a failed layer.
    std::function<void()> onFirstFrameRendered;

    // Makes the view the device's video delegate; the device holds it weakly.
    void attach(QJDevice& device);

    // Any thread; 2 for an absent buffer, else 0 once the buffer is queued.
    int videoSampleBuffer(const std::shared_ptr<QJSampleBuffer>& sampleBuffer) override;
    // Any thread; the next frame counts as the first and the picture so far is removed.
    void videoFormatDesc(const QJFormatDescription& formatDescription) override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void enqueueFrame(const QJSampleBuffer& buffer);

    std::atomic<bool> isFirstFrame_ { true };
    bool needSetTimeBase_ = true;
    SerialQueue renderQueue_ { QStringLiteral("cloudphone.render.queue") };
    SampleBufferDisplayLayer displayLayer_;

    // The view as the device and the queued steps hold it: weakly, each call locking it. Its
    // deleter deletes nothing; it tells the destructor that the last call has let go.
    std::promise<void> released_;
    std::shared_ptr<QJDeviceVideoDelegate> self_;
    const std::weak_ptr<QJDeviceVideoDelegate> weakSelf_;
};

} // namespace qel
