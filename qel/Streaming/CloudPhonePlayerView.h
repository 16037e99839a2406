#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QJDeviceVideoView;

namespace qel {

class CloudPhoneTouchView;

// One stream's view: the SDK's video view with the touch view above it, both centred on the
// player. The layout sets (portrait: the video view takes the player's size; landscape: the
// size swapped) and the layers' rotations are kept as data and applied in layout and paint.
// The video view keeps the picture's aspect ratio inside its frame, with black bars beside or
// above it; the touch view lies on the picture alone, so that touches are measured across the
// picture and a press on a bar touches nothing.
class CloudPhonePlayerView : public QWidget {
    Q_OBJECT

public:
    enum class RenderConstraints { portrait, landscape };

    CloudPhonePlayerView(const QString& uuid, const QRect& frame, QWidget* parent = nullptr);
    ~CloudPhonePlayerView() override;

    const std::optional<QString>& uuid() const { return uuid_; }
    // Called on the main queue once the stream's first frame has arrived.
    std::function<void(const std::optional<QString>& uuid)> onFirstVideoFrameReceived;
    // Called first in the destructor, while the render view still lives: whoever reads the
    // view from other threads lets go of it here.
    std::function<void()> onDestroying;

    QJDeviceVideoView* renderView() const { return renderView_; }
    CloudPhoneTouchView* touchView() const { return touchView_; }

    // Follows the superview's centre and size from now on; nothing without a superview.
    void pinToSuperview();
    QWidget* pinnedSuperview() const { return pinnedTo_; }
    // Any thread: from another thread the call is queued on the main queue.
    void applyRotation(double degrees);

    RenderConstraints activeRenderConstraints() const { return activeRenderConstraints_; }
    bool isLandscape() const { return isLandscape_; }
    double currentRotationDegrees() const { return currentRotationDegrees_; }
    // The frame the active set gives the video view, before its layer turns it.
    QRectF renderFrame() const;
    // Where the picture is drawn, in the player's coordinates: the touch view's frame. The
    // whole player until the first frame has told the picture's shape.
    QRect pictureRect() const;

signals:
    // The picture's rectangle (and the touch view with it) moved or changed its size.
    void pictureRectChanged();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void layoutSubtree();
    // Where the video view draws the picture now, in whole pixels.
    QRect drawnPictureRect() const;

    std::optional<QString> uuid_;
    QJDeviceVideoView* renderView_;
    CloudPhoneTouchView* touchView_;
    QPointer<QWidget> pinnedTo_;
    RenderConstraints activeRenderConstraints_ = RenderConstraints::portrait;
    bool isLandscape_ = false;
    double currentRotationDegrees_ = 0;
};

} // namespace qel
