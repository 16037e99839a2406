/*
 * Brings frames from the SDK's threads to a widget. present stores the newest image in the surface
 * and queues a repaint on the view's thread, where paintEvent draws whatever is stored by then.
 * The stream shares the surface and may keep it longer than the view lives, so the view's
 * destructor detaches itself from it.
 */
#include "VUDevodi/QJDeviceVideoView.h"

#include "VUDevodi/internal/VideoSurface.h"

#include <QPaintEvent>
#include <QPainter>
#include <QTransform>

void VideoSurface::present(const QImage& image)
{
    std::lock_guard lock(mutex);
    frame = image;
    // While a repaint is queued, further frames only replace the stored image, so a busy GUI
    // thread skips frames instead of collecting events.
    if (!view || updatePending)
        return;
    // Posting to a live object is safe from any thread; the view's destructor takes this lock.
    updatePending = true;
    QMetaObject::invokeMethod(
        view,
        [this, view = view] {
            {
                std::lock_guard lock(mutex);
                // Cleared before the update, so a frame that arrives from here on queues its own
                // repaint.
                updatePending = false;
            }
            view->update();
        },
        Qt::QueuedConnection);
}

void VideoSurface::firstFrame()
{
    // Held during the call so that the setter and the destructor wait for it; being separate from
    // `mutex`, it lets the block read currentFrame().
    std::lock_guard lock(blockMutex);
    if (onFirstVideoFrame)
        onFirstVideoFrame();
}

QJDeviceVideoView::QJDeviceVideoView(QWidget* parent)
    : QWidget(parent)
    , surface_(std::make_shared<VideoSurface>())
{
    surface_->view = this;
    // Qt no longer clears the background, so paintEvent has to fill the whole widget itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

QJDeviceVideoView::~QJDeviceVideoView()
{
    {
        std::lock_guard lock(surface_->mutex);
        surface_->view = nullptr;
    }
    std::lock_guard lock(surface_->blockMutex);
    surface_->onFirstVideoFrame = nullptr;
}

void QJDeviceVideoView::setOnFirstVideoFrame(std::function<void()> block)
{
    std::lock_guard lock(surface_->blockMutex);
    surface_->onFirstVideoFrame = std::move(block);
}

int QJDeviceVideoView::fps() const
{
    return surface_->fps.load();
}

int QJDeviceVideoView::netFps() const
{
    return surface_->netFps.load();
}

QImage QJDeviceVideoView::currentFrame() const
{
    std::lock_guard lock(surface_->mutex);
    return surface_->frame;
}

void QJDeviceVideoView::setPictureTransform(const QSizeF& frameSize, double degrees)
{
    if (frameSize == pictureFrameSize_ && degrees == pictureDegrees_)
        return;
    pictureFrameSize_ = frameSize;
    pictureDegrees_ = degrees;
    update();
}

QSizeF QJDeviceVideoView::fittedPictureSize(const QSize& frameSize) const
{
    // A 1080x1920 frame in a 400x400 box becomes 225x400; turned by 90 degrees, videoRect then
    // reports 400x225.
    const QSizeF box = pictureFrameSize_.isEmpty() ? QSizeF(size()) : pictureFrameSize_;
    return QSizeF(frameSize).scaled(box, Qt::KeepAspectRatio);
}

QRectF QJDeviceVideoView::videoRect() const
{
    const QImage frame = currentFrame();
    if (frame.isNull())
        return {};
    const QSizeF scaled = fittedPictureSize(frame.size());
    // As paintEvent turns it (Qt's y grows downwards).
    const QRectF turned = QTransform()
                              .rotate(-pictureDegrees_)
                              .mapRect(QRectF(QPointF(-scaled.width() / 2, -scaled.height() / 2), scaled));
    return turned.translated(width() / 2.0, height() / 2.0);
}

void QJDeviceVideoView::paintEvent(QPaintEvent*)
{
    const QImage frame = currentFrame();
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
    if (frame.isNull())
        return;
    const QSizeF scaled = fittedPictureSize(frame.size());
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // The origin moves to the view's centre first, which makes the turn pivot there and not at the
    // top left corner.
    painter.translate(width() / 2.0, height() / 2.0);
    // Qt's y grows downwards, so a counter-clockwise turn is a negative angle here.
    painter.rotate(-pictureDegrees_);
    painter.drawImage(QRectF(QPointF(-scaled.width() / 2, -scaled.height() / 2), scaled), frame);
}
