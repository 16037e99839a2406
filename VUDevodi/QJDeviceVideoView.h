#pragma once

#include <QWidget>

#include <functional>
#include <memory>

struct VideoSurface;

// The view into which a device's real-time play draws its picture.
class QJDeviceVideoView : public QWidget {
    Q_OBJECT

public:
    explicit QJDeviceVideoView(QWidget* parent = nullptr);
    ~QJDeviceVideoView() override;

    // Run on an SDK thread at the first frame of every start. Once this returns with another
    // block (or none), the previous block is not called again.
    void setOnFirstVideoFrame(std::function<void()> block);
    // Frames drawn and frames received in the last second; safe from any thread.
    int fps() const;
    int netFps() const;
    // The picture shown now (null before the first frame).
    QImage currentFrame() const;
    // This machine's widgets cannot be turned like layers: the picture is drawn into a frame
    // of `frameSize` centred on the view and turned by `degrees` about its centre
    // (counter-clockwise on screen, as a layer rotation). An empty size means the view's own.
    void setPictureTransform(const QSizeF& frameSize, double degrees);
    QSizeF pictureFrameSize() const { return pictureFrameSize_; }
    double pictureDegrees() const { return pictureDegrees_; }
    // Where the picture is drawn now, in the view's coordinates (as a video layer's videoRect):
    // the frame fitted into the picture frame at its own aspect ratio, centred and turned, as the
    // rectangle it covers. Empty before the first frame.
    QRectF videoRect() const;

    std::shared_ptr<VideoSurface> surface() const { return surface_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // The frame's size fitted into the picture frame, before it is turned.
    QSizeF fittedPictureSize(const QSize& frameSize) const;

    std::shared_ptr<VideoSurface> surface_;
    QSizeF pictureFrameSize_;
    double pictureDegrees_ = 0;
};
