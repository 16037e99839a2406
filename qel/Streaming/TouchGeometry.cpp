/*
 * Maps a point in a view to a touch in the rotated device's frame, as fractions of that frame.
 * touch() runs the whole path: optional flip, rotation, then division by the frame's size.
 */
#include "qel/Streaming/TouchGeometry.h"

#include <cmath>

namespace qel::TouchGeometry {

double reducedDegrees(double degrees)
{
    // fmod keeps the sign of its input: -90 stays -90 and becomes 270, while 450 becomes 90.
    const double remainder = std::fmod(degrees, 360.0);
    return remainder < 0 ? remainder + 360.0 : remainder;
}

QPointF fromWidget(const QPointF& widgetPoint, double height)
{
    return QPointF(widgetPoint.x(), height - widgetPoint.y());
}

QPointF transformPoint(const QPointF& point, const QSizeF& bounds, double degrees)
{
    const double w = bounds.width();
    const double h = bounds.height();
    const double x = point.x();
    const double y = point.y();
    const double d = reducedDegrees(degrees);
    if (d == 0)
        return point;
    // Quarter turns are exact and swap the sides: in bounds of 100 by 200, (30, 50) becomes (150,
    // 30) in a 200 by 100 frame.
    if (d == 90)
        return QPointF(h - y, x);
    if (d == 180)
        return QPointF(w - x, h - y);
    if (d == 270)
        return QPointF(y, w - x);
    // Other angles turn about the centre and keep the size unswapped, as makeTouch() also assumes.
    const double a = -d * 3.141592653589793 / 180.0;
    const double dx = x - w / 2;
    const double dy = y - h / 2;
    return QPointF(w / 2 + dx * std::cos(a) - dy * std::sin(a), h / 2 + dx * std::sin(a) + dy * std::cos(a));
}

QJTouchObc makeTouch(const QPointF& transformed, const QSizeF& bounds, double degrees, int index)
{
    const double d = reducedDegrees(degrees);
    const QSizeF reference = (d == 90 || d == 270) ? bounds.transposed() : bounds;
    QJTouchObc touch;
    // Continuing that example, (150, 30) gives 0.75 and 0.3. Both sides must be non-zero.
    touch.setX(static_cast<float>(transformed.x() / reference.width()));
    touch.setY(static_cast<float>(transformed.y() / reference.height()));
    touch.setIndex(static_cast<int32_t>(index));
    return touch;
}

QJTouchObc touch(const QPointF& point, const QSizeF& bounds, double degrees, bool flipY, int index)
{
    const QPointF flipped = flipY ? QPointF(point.x(), bounds.height() - point.y()) : point;
    return makeTouch(transformPoint(flipped, bounds, degrees), bounds, degrees, index);
}

} // namespace qel::TouchGeometry
