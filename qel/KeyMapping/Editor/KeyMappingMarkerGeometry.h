#pragma once

#include "qel/KeyMapping/Input/KeyMappingPointGeometry.h"
#include "qel/KeyMapping/Plan/KeyMappingDirection.h"
#include "qel/KeyMapping/Plan/KeyMappingItem.h"
#include "qel/KeyMapping/Plan/KeyMappingType.h"

#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <functional>
#include <optional>

namespace qel {

// Where a marker and its parts go on the overlay, in overlay pixels (top-left origin). Pure.
namespace KeyMappingMarkerGeometry {

inline constexpr double tapMarkerHeight = 42;
inline constexpr double minimumTapMarkerWidth = 42;
inline constexpr double maximumTapMarkerWidth = 92;
inline constexpr double tapTitlePadding = 18;
inline constexpr double titleFontSize = 15; // the bold font a tap marker's width is measured in
inline constexpr double moveMarkerDefaultSize = 200;
inline constexpr double minimumMoveMarkerSize = 96;
inline constexpr double maximumMoveMarkerSize = 260;
inline constexpr double closeButtonSize = 18;
inline constexpr double closeButtonOverhang = 3;
inline constexpr double hintHeight = 20;
inline constexpr double hintBelowMarker = 18; // from the marker's bottom edge to the hint's
inline constexpr double hintTextPadding = 12;
inline constexpr double titleInset = 3;
inline constexpr double directionLabelMinimumWidth = 22;
inline constexpr double directionLabelHeight = 18;

// A move marker's side from its radius (200 without one); 42 for the other types.
double markerSize(const KeyMappingItem& item);
// A move marker's side; a tap marker's display title width (in the bold font of size 15)
// plus 18, rounded up and held to 42...92.
double markerWidth(const KeyMappingItem& item, double displayTitleWidth);
QSizeF markerFrameSize(const KeyMappingItem& item, double displayTitleWidth);
// The marker centred on `centre`; it may reach beyond the overlay's edges.
QRectF markerFrame(QPointF centre, QSizeF size);
// `frame` moved by the least that puts it inside `bounds` (the overlay): markers, close
// buttons and hints are drawn wholly on the stream, while the point a marker touches stays
// where it is. Along a side longer than the bounds' it is centred on them.
QRectF keptInside(const QRectF& frame, const QRectF& bounds);

// The close button: 18 × 18 over the marker's top-right corner, 3 beyond each edge.
QRectF closeButtonFrame(const QRectF& markerFrame);
// The hint tag: centred under the marker, its bottom 18 below the marker's, 20 high, as wide
// as its text needs (plus padding) but at least 110 under move markers and 64 under the others.
QRectF hintFrame(const QRectF& markerFrame, KeyMappingType type, double hintTextWidth);
// The hint tag within `bounds`: under the marker, or above it (its top 18 above the marker's)
// where the bounds end below; kept inside.
QRectF hintFrame(const QRectF& markerFrame, KeyMappingType type, double hintTextWidth, const QRectF& bounds);
QString hintText(KeyMappingType type);

// The centre of a direction label inside a move marker of the given size: 18 % of the way in
// from the edge the direction points to, on the marker's centre line.
QPointF directionLabelCentre(KeyMappingDirection direction, QSizeF markerSize);

// The bold font size a tap marker's title is shown in: the largest of 15 down to 9 whose
// measured text fits the marker less 3 on every side, else 8. `measure` gives the title's
// size in the bold font of a size.
int fittedTitleFontSize(QSizeF markerSize, const std::function<QSizeF(int pixelSize)>& measure);

// Dragging: where the pointer is, in overlay pixels, on an overlay of `overlaySize`.
// The mapping's point: the pointer over the overlay's size (a side of 1 or less does not
// divide), held to 0...1.
QPointF draggedNormalizedPoint(QPointF pointer, QSizeF overlaySize);
// The marker while it is dragged: centred on the pointer, without limits (an empty side
// counts as 42).
QRectF draggedMarkerFrame(QPointF pointer, QSizeF markerSize);

// Scrolling over a move marker changes its radius by a step within these limits.
inline constexpr double minimumMoveRadius = 0.06;
inline constexpr double maximumMoveRadius = 0.2;
inline constexpr double moveRadiusStep = 0.01;
// The radius after a scroll of (`horizontalDelta`, `verticalDelta`): a step up when the
// vertical delta is positive, or when it is 0 and the horizontal one negative; none when both
// are 0. An absent radius counts as the default.
std::optional<double> scrolledMoveRadius(
    const std::optional<double>& radius, double horizontalDelta, double verticalDelta);

// The diagnostic line of a marker placed at `geometry` on an overlay of `overlaySize`.
QString markerLogLine(const KeyMappingItem& item, const KeyMappingPointGeometry& geometry, QSizeF overlaySize);

} // namespace KeyMappingMarkerGeometry

} // namespace qel
