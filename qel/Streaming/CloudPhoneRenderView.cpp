/*
 * Frames arrive on the device's thread, pass through the serial render queue and reach the main
 * thread, where they are checked, timed and given to the display layer. A change of the sink's
 * frame then asks for a repaint, which draws the current one. Two flags carry state between
 * frames: isFirstFrame_ is atomic because both the render queue and the main thread write it,
 * while needSetTimeBase_ changes on the main thread alone.
 */
#include "qel/Streaming/CloudPhoneRenderView.h"

#include "VUDevodi/QJDevice.h"
#include "qel/Platform/DecimalText.h"
#include "qel/Platform/Diagnostics.h"
#include "qel/Platform/MainQueue.h"

#include <QPainter>
#include <QVideoSink>

#include <cmath>

namespace qel {

namespace {

// A key frame carries attachments whose first map has no "NotSync" entry, whatever its value.
bool isKeyFrame(const QJSampleBuffer& buffer)
{
    // Absent or empty attachments count as no key frame; the answer goes only into log text.
    const auto& attachments = buffer.sampleAttachments();
    return attachments && !attachments->isEmpty() && !attachments->first().contains(QJSampleAttachmentKey_NotSync);
}

QString frameText(double seconds, bool keyFrame)
{
    return decimalText(seconds) + QStringLiteral(",isKeyFrame:")
        + (keyFrame ? QStringLiteral("true") : QStringLiteral("false"));
}

} // namespace

// Members are built in declaration order: the promise first, then self_, whose deleter fulfils it,
// then weakSelf_, copied from self_.
CloudPhoneRenderView::CloudPhoneRenderView(QWidget* parent)
    : QWidget(parent)
    , self_(static_cast<QJDeviceVideoDelegate*>(this), [this](QJDeviceVideoDelegate*) { released_.set_value(); })
    , weakSelf_(self_)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::StrongFocus);
    // The time base runs on the host's monotonic clock, which is always there.
    displayLayer_.setControlTimebase(std::make_shared<VideoTimebase>());
    Diagnostics::line(QStringLiteral("[Render] controlTimebase created"));
    connect(displayLayer_.videoSink(), &QVideoSink::videoFrameChanged, this, qOverload<>(&QWidget::update));
}

CloudPhoneRenderView::~CloudPhoneRenderView()
{
    // Resetting self_ makes later locks fail, while a call that already holds one delays the
    // deleter and so the wait. Waiting before the reset would block forever, as self_ itself would
    // keep the count above zero.
    auto released = released_.get_future();
    self_.reset();
    released.wait();
}

void CloudPhoneRenderView::attach(QJDevice& device)
{
    device.setVideoDelegate(self_);
}

int CloudPhoneRenderView::videoSampleBuffer(const std::shared_ptr<QJSampleBuffer>& sampleBuffer)
{
    if (!sampleBuffer) {
        Diagnostics::line(QStringLiteral("[Render] videoSampleBuffer is nil"));
        return 2;
    }
    // The lock keeps the destructor waiting while this step uses the view, and the captured
    // pointer keeps the buffer alive across both hops.
    renderQueue_.async([this, weak = weakSelf_, sampleBuffer] {
        if (auto alive = weak.lock())
            MainQueue::async(this, [this, sampleBuffer] { enqueueFrame(*sampleBuffer); });
    });
    return 0;
}

void CloudPhoneRenderView::videoFormatDesc(const QJFormatDescription& formatDescription)
{
    Diagnostics::line(QStringLiteral("[Render] videoFormatDesc:") + formatDescription.description());
    // The time base is left running: only a failed layer or a skipped frame asks for it to be set
    // again.
    renderQueue_.async([this, weak = weakSelf_] {
        if (auto alive = weak.lock()) {
            isFirstFrame_ = true;
            displayLayer_.flushAndRemoveImage();
        }
    });
}

void CloudPhoneRenderView::enqueueFrame(const QJSampleBuffer& buffer)
{
    if (!buffer.isValid() || !buffer.dataIsReady()) {
        Diagnostics::line(QStringLiteral("[Render] Invalid or not ready sampleBuffer"));
        return;
    }
    if (displayLayer_.status() == SampleBufferDisplayLayer::Status::failed) {
        Diagnostics::line(QStringLiteral("[Render] Layer is in a failed state, attempting to reset."));
        displayLayer_.flushAndRemoveImage();
        isFirstFrame_ = true;
        needSetTimeBase_ = true;
        return;
    }
    const double seconds = buffer.presentationTimeStamp().seconds();
    const bool keyFrame = isKeyFrame(buffer);
    // The skipped frame leaves isFirstFrame_ as it was, but the clock restarts at the time stamp
    // of the next accepted frame.
    if (!displayLayer_.isReadyForMoreMediaData()) {
        Diagnostics::line(
            QStringLiteral("[Render] layer not ready, skip frame with PTS: ") + frameText(seconds, keyFrame));
        needSetTimeBase_ = true;
        return;
    }
    if (needSetTimeBase_) {
        needSetTimeBase_ = false;
        // A time stamp of 1.2345 s gives 740.7, rounded to 741, so the clock starts at 1.235 s.
        if (const auto& timebase = displayLayer_.controlTimebase()) {
            // In 1/600 s, a multiple of the usual frame rates.
            timebase->setTime(std::round(seconds * 600) / 600);
            timebase->setRate(1);
            Diagnostics::line(QStringLiteral("[Render] Timebase started at PTS: ") + decimalText(seconds));
        }
    }
    // The exchange reads and clears in one step, so a format change on the render queue at that
    // moment is either seen here or kept for the next frame. The flag is cleared even when no
    // callback is set.
    if (isFirstFrame_.exchange(false) && onFirstFrameRendered)
        onFirstFrameRendered();
    displayLayer_.enqueue(buffer);
    Diagnostics::line(QStringLiteral("[Render] Successfully enqueued frame with PTS: ") + frameText(seconds, keyFrame));
}

void CloudPhoneRenderView::paintEvent(QPaintEvent*)
{
    // The layer fills the view and stretches the picture to it, on green where there is none.
    QPainter painter(this);
    QVideoFrame::PaintOptions options;
    options.backgroundColor = Qt::green;
    options.aspectRatioMode = Qt::IgnoreAspectRatio;
    QVideoFrame frame = displayLayer_.videoSink()->videoFrame();
    frame.paint(&painter, QRectF(rect()), options);
}

} // namespace qel
