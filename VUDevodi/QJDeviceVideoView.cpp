#include "VUDevodi/QJDeviceVideoView.h"

#include "VUDevodi/internal/VideoSurface.h"

#include <QPaintEvent>
#include <QPainter>

void VideoSurface::present(const QImage& image)
{
    std::lock_guard lock(mutex);
    frame = image;
    if (!view || updatePending)
        return;
    // Posting to a live object is safe from any thread; the view's destructor takes this lock.
    updatePending = true;
    QMetaObject::invokeMethod(
        view,
        [this, view = view] {
            {
                std::lock_guard lock(mutex);
                updatePending = false;
            }
            view->update();
        },
        Qt::QueuedConnection);
}

void VideoSurface::firstFrame()
{
    std::lock_guard lock(blockMutex);
    if (onFirstVideoFrame)
        onFirstVideoFrame();
}

QJDeviceVideoView::QJDeviceVideoView(QWidget* parent)
    : QWidget(parent)
    , surface_(std::make_shared<VideoSurface>())
{
    surface_->view = this;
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

void QJDeviceVideoView::paintEvent(QPaintEvent*)
{
    const QImage frame = currentFrame();
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
    if (frame.isNull())
        return;
    const QSize scaled = frame.size().scaled(size(), Qt::KeepAspectRatio);
    const QRect target(QPoint((width() - scaled.width()) / 2, (height() - scaled.height()) / 2), scaled);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(target, frame);
}
