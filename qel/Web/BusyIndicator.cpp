/*
 * Draws a spinner from one shared angle: the timer advances it and asks for a repaint, and
 * paintEvent draws from it. The timer runs only between startAnimation and stopAnimation.
 */
#include "qel/Web/BusyIndicator.h"

#include <QPainter>

namespace qel {

BusyIndicator::BusyIndicator(QWidget* parent)
    : QWidget(parent)
{
    setFixedSize(32, 32);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    hide();
    timer_.setInterval(50);
    connect(&timer_, &QTimer::timeout, this, [this] {
        // One tick turns by one spoke, so twelve ticks of 50 ms make a full turn in about 600 ms.
        angle_ = (angle_ + 30) % 360;
        update();
    });
}

void BusyIndicator::startAnimation()
{
    show();
    raise();
    timer_.start();
}

void BusyIndicator::stopAnimation()
{
    timer_.stop();
    hide();
}

void BusyIndicator::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(width() / 2.0, height() / 2.0);
    painter.rotate(angle_);
    // Twelve spokes fading behind the leading one.
    for (int spoke = 0; spoke < 12; ++spoke) {
        QColor colour = palette().color(QPalette::WindowText);
        colour.setAlphaF(1.0 - spoke / 12.0);
        painter.setPen(QPen(colour, 3, Qt::SolidLine, Qt::RoundCap));
        painter.drawLine(QPointF(0, -8), QPointF(0, -14));
        // Steps back against the spin, so fainter spokes trail.
        painter.rotate(-30);
    }
}

} // namespace qel
