#pragma once

#include <QRect>
#include <QRectF>
#include <QSizeF>

namespace qel {

// What the window system adds around a stream window's content (the central widget):
// the decorations outside the client area and the toolbar inside it. The window measures
// these (frameGeometry() against geometry(), the toolbar's height) and passes them in.
struct WindowChrome {
    double titleBarHeight = 0; // outer frame top to client top
    double toolbarHeight = 0; // client top to content top
    double leftBorder = 0;
    double rightBorder = 0;
    double bottomBorder = 0;
    bool operator==(const WindowChrome&) const = default;
};

// The one conversion between the sizing rules' frames and Qt's geometry.
//
// Rule frames: origin at the bottom-left corner, y growing upwards, y = 0 at the bottom
// edge of the primary screen; a frame is the outer window rectangle, title bar included.
// Qt: origin at the top-left, y growing downwards, in the virtual desktop's coordinates;
// QWidget::geometry() and resize()/setMinimumSize() speak of the client area (toolbar
// included, decorations excluded), QWidget::frameGeometry() of the outer rectangle.
//
// Three nested rectangles: frame ⊃ client ⊃ content.
class WindowFrameConverter {
public:
    WindowFrameConverter() = default;
    // `flipY` is the Qt y of the primary screen's bottom edge (see flipYForPrimaryScreen).
    WindowFrameConverter(WindowChrome chrome, double flipY);
    static double flipYForPrimaryScreen(const QRect& primaryScreenGeometry);

    const WindowChrome& chrome() const { return chrome_; }

    // Sizes.
    QSizeF frameSizeForContent(QSizeF content) const;
    QSizeF contentSizeForFrame(QSizeF frame) const;
    QSizeF clientSizeForFrame(QSizeF frame) const;
    QSizeF frameSizeForClient(QSizeF client) const;
    // The size to give QWidget::setMinimumSize for a minimum frame size.
    QSize minimumClientSize(QSizeF minimumFrame) const;

    // Any rectangle (screen areas included), flipped between the two spaces.
    QRectF toRuleRect(const QRectF& qtRect) const;
    QRectF toQtRect(const QRectF& ruleRect) const;

    // A window's rule frame from its Qt client geometry (QWidget::geometry()), and back.
    // Rounding keeps the bottom-left corner exact: bottom and height are rounded, top follows.
    QRectF ruleFrameForClientGeometry(const QRect& clientGeometry) const;
    QRect clientGeometryForRuleFrame(const QRectF& ruleFrame) const;

    // A new frame size that keeps the window's bottom-left corner, as client geometry.
    QRect resizedClientGeometry(const QRect& clientGeometry, QSizeF newFrameSize) const;

private:
    WindowChrome chrome_;
    double flipY_ = 0;
};

} // namespace qel
