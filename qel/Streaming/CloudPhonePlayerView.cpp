/*
 * Shows a cloud phone's video with a touch layer laid exactly over the drawn picture.
 * layoutSubtree is the centre: it gives the video view its frame and angle, asks where the picture
 * lies, and moves the touch view there, emitting pictureRectChanged if it moved. The first video
 * frame, a resize and a rotation all lead to it. Work on the widgets belongs to the main thread,
 * so calls from elsewhere are queued there first.
 */
#include "qel/Streaming/CloudPhonePlayerView.h"

#include "VUDevodi/QJDeviceVideoView.h"
#include "qel/Platform/Diagnostics.h"
#include "qel/Platform/MainQueue.h"
#include "qel/Streaming/CloudPhoneTouchView.h"
#include "qel/Streaming/ViewLayer.h"

#include <QEvent>
#include <QPalette>

namespace qel {

namespace {

constexpr double rotationDuration = 0.3;

} // namespace

CloudPhonePlayerView::CloudPhonePlayerView(const QString& uuid, const QRect& frame, QWidget* parent)
    : QWidget(parent)
    , uuid_(uuid)
    , renderView_(new QJDeviceVideoView(this))
    , touchView_(new CloudPhoneTouchView(this))
{
    setGeometry(frame);
    ViewLayer::of(this, true);
    ViewLayer::of(renderView_, true);
    QPalette black = renderView_->palette();
    black.setColor(QPalette::Window, Qt::black);
    renderView_->setPalette(black);
    renderView_->setAutoFillBackground(true);
    // Added after the video view, so it lies above it.
    touchView_->raise();
    layoutSubtree();

    // The player may be destroyed before the queued call runs, so the callback holds a weak
    // pointer and tests it on the main queue, right before use.
    QPointer<CloudPhonePlayerView> weak(this);
    renderView_->setOnFirstVideoFrame([weak] {
        MainQueue::async([weak] {
            if (!weak)
                return;
            // The picture's shape is known from now on.
            weak->layoutSubtree();
            if (weak->onFirstVideoFrameReceived)
                weak->onFirstVideoFrameReceived(weak->uuid_);
        });
    });
}

CloudPhonePlayerView::~CloudPhonePlayerView()
{
    if (onDestroying)
        onDestroying();
    // The SDK may be reporting a first frame right now: wait for it and stop further reports.
    renderView_->setOnFirstVideoFrame(nullptr);
}

void CloudPhonePlayerView::pinToSuperview()
{
    QWidget* superview = parentWidget();
    if (!superview)
        return;
    // Pinning again after a change of parent first detaches the filter from the old parent, so one
    // parent at a time drives the size.
    if (pinnedTo_)
        pinnedTo_->removeEventFilter(this);
    pinnedTo_ = superview;
    superview->installEventFilter(this);
    setGeometry(superview->rect());
}

bool CloudPhonePlayerView::eventFilter(QObject* watched, QEvent* event)
{
    // The parent is compared as well, so a former parent's resize no longer moves a player that
    // has been placed elsewhere.
    if (watched == pinnedTo_ && event->type() == QEvent::Resize && parentWidget() == pinnedTo_)
        setGeometry(pinnedTo_->rect());
    return QWidget::eventFilter(watched, event);
}

void CloudPhonePlayerView::applyRotation(double degrees)
{
    if (!MainQueue::isMainThread()) {
        MainQueue::async(this, [this, degrees] { applyRotation(degrees); });
        return;
    }
    currentRotationDegrees_ = degrees;
    // Exact quarter turns count as landscape; 0, 180 or an angle in between keeps the portrait
    // frame.
    isLandscape_ = degrees == 90 || degrees == -90 || degrees == 270 || degrees == -270;
    activeRenderConstraints_ = isLandscape_ ? RenderConstraints::landscape : RenderConstraints::portrait;
    layoutSubtree();
    if (degrees != 0) {
        rotateAroundCenter(renderView_, degrees, false, rotationDuration);
        rotateAroundCenter(touchView_, degrees, false, rotationDuration);
    } else {
        resetRotation(renderView_, false, rotationDuration);
        resetRotation(touchView_, false, rotationDuration);
    }
    // The layout reads the angle from the video view's layer, so it runs again once the rotation
    // calls above have been made.
    layoutSubtree();
    touchView_->setRotationDegrees(degrees);
}

// The frame keeps the player's centre and swaps its sides in landscape. A 400 x 800 player gives
// an 800 x 400 frame at (-200, 200), which covers the player once turned by 90 degrees.
QRectF CloudPhonePlayerView::renderFrame() const
{
    const QSizeF player(size());
    const QSizeF frameSize = activeRenderConstraints_ == RenderConstraints::landscape ? player.transposed() : player;
    const QPointF centre(player.width() / 2, player.height() / 2);
    return QRectF(centre - QPointF(frameSize.width() / 2, frameSize.height() / 2), frameSize);
}

QRect CloudPhonePlayerView::pictureRect() const
{
    return touchView_->geometry();
}

QRect CloudPhonePlayerView::drawnPictureRect() const
{
    // The video view covers the player: its coordinates are the player's.
    const QRectF picture = renderView_->videoRect();
    // No picture area is known yet, so the whole player counts as the picture.
    if (picture.isEmpty())
        return rect();
    // Edges are rounded, not the width, so the result follows the drawn borders: left 0.4 and
    // width 100.2 end at 100.6, giving 0 to 101, while rounding the width would give 100.
    const QPoint topLeft(qRound(picture.left()), qRound(picture.top()));
    const QPoint bottomRight(qRound(picture.right()), qRound(picture.bottom()));
    return QRect(topLeft, QSize(bottomRight.x() - topLeft.x(), bottomRight.y() - topLeft.y())).intersected(rect());
}

// The video view covers the player (its children are clipped to it anyway) and draws its
// picture in the frame of the active set, turned as its layer says.
void CloudPhonePlayerView::layoutSubtree()
{
    renderView_->setGeometry(rect());
    const ViewLayer* layer = ViewLayer::of(renderView_);
    renderView_->setPictureTransform(renderFrame().size(), layer ? layer->rotationDegrees() : 0);
    const QRect picture = drawnPictureRect();
    // An unchanged rectangle ends here, so repeated layouts do not emit the signal again.
    if (touchView_->geometry() == picture)
        return;
    touchView_->setGeometry(picture);
    emit pictureRectChanged();
}

void CloudPhonePlayerView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    layoutSubtree();
    if (!isLandscape_)
        return;
    // Queued so that the rotation is applied after this resize event. The angle is read when the
    // call runs, so a newer rotation set in the meantime is the one applied.
    MainQueue::async(this, [this] {
        Diagnostics::line(QStringLiteral("📐🔄 横屏模式：重新确保旋转 %1°").arg(currentRotationDegrees_));
        applyRotation(currentRotationDegrees_);
        Diagnostics::line(QStringLiteral("📐✅ 旋转已重新应用"));
    });
}

} // namespace qel
