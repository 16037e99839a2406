#pragma once

#include "VUDevodi/QJTouchObc.h"

#include <QPointF>
#include <QSizeF>

namespace qel::TouchGeometry {

// Degrees reduced to [0, 360); negative angles count from the other side.
double reducedDegrees(double degrees);
// A Qt widget point (y down) in view coordinates with y up, for a view of `height`.
QPointF fromWidget(const QPointF& widgetPoint, double height);
// A flipped point (y measured from the top) in the device frame rotated by `degrees`.
QPointF transformPoint(const QPointF& point, const QSizeF& bounds, double degrees);
// A transformed point normalised by the rotated reference size; not clamped.
QJTouchObc makeTouch(const QPointF& transformed, const QSizeF& bounds, double degrees, int index);
// A point in view coordinates (y up) as the device's touch.
QJTouchObc touch(const QPointF& point, const QSizeF& bounds, double degrees, bool flipY, int index);

} // namespace qel::TouchGeometry
