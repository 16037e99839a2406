/*
 * Paints a rounded white square with a soft shadow, in a widget larger than the square by a fixed
 * margin on each side. Placing and reading the logo convert between square and widget bounds with
 * that margin, and painting insets by it again, so the three must agree.
 */
#include "qel/Shell/LaunchLogoView.h"

#include <QPainter>
#include <QPainterPath>

namespace qel {

namespace {

// The lowest shadow layer reaches 15 + 5 = 20 below the square; a smaller margin would clip it.
constexpr int shadowMargin = LaunchLogoView::shadowRadius + LaunchLogoView::shadowOffset;
constexpr double shadowOpacity = 0.3;

QPainterPath roundedSquare(const QRectF& square)
{
    QPainterPath path;
    const double radius = square.width() * 0.225;
    path.addRoundedRect(square, radius, radius);
    return path;
}

} // namespace

LaunchLogoView::LaunchLogoView(QWidget* parent)
    : QWidget(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAccessibleDescription(QStringLiteral("App Icon"));
}

void LaunchLogoView::setLogoRect(const QRect& logo)
{
    setGeometry(logo.adjusted(-shadowMargin, -shadowMargin, shadowMargin, shadowMargin));
}

QRect LaunchLogoView::logoRect() const
{
    return geometry().adjusted(shadowMargin, shadowMargin, -shadowMargin, -shadowMargin);
}

void LaunchLogoView::setScale(qreal scale)
{
    scale_ = scale;
    update();
}

void LaunchLogoView::setOpacity(qreal opacity)
{
    opacity_ = opacity;
    update();
}

void LaunchLogoView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(opacity_);
    const QRectF square = QRectF(rect()).adjusted(shadowMargin, shadowMargin, -shadowMargin, -shadowMargin);
    // Moves the origin to the square's centre and back, so that scaling grows the logo from its
    // middle.
    painter.translate(square.center());
    painter.scale(scale_, scale_);
    painter.translate(-square.center());

    // A soft shadow: layers that widen and fade, darkest under the logo.
    painter.setPen(Qt::NoPen);
    for (int spread = shadowRadius; spread >= 1; --spread) {
        // Each of the 15 layers has opacity 0.3 / 15 = 0.02; they add up where they overlap.
        painter.setBrush(QColor::fromRgbF(0, 0, 0, shadowOpacity / shadowRadius));
        const QRectF layer = square.adjusted(-spread, -spread, spread, spread).translated(0, shadowOffset);
        painter.drawPath(roundedSquare(layer));
    }
    painter.fillPath(roundedSquare(square), QColor(255, 255, 255, 240));
}

} // namespace qel
