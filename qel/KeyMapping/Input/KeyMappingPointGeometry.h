#pragma once

#include "qel/KeyMapping/Plan/KeyMappingDirection.h"
#include "qel/KeyMapping/Plan/KeyMappingItem.h"

#include <QPointF>
#include <QRectF>

#include <optional>
#include <set>

class QWidget;

namespace qel {

class CloudPhonePlayerView;

using KeyMappingDirections = std::set<KeyMappingDirection>;

// Where a normalized point (0...1 over the phone's picture, top-left origin, y down) is placed:
// `view` takes the overlay points (the marker overlay, which lies on the picture, else
// `mainView`), `mainView` hosts the stream, `player` is the device's player view (none while
// the stream has none), whose touch view lies on the picture.
struct KeyMappingPlacementViews {
    const QWidget* view = nullptr;
    const QWidget* mainView = nullptr;
    const CloudPhonePlayerView* player = nullptr;
};

// One normalized point placed over the stream and on the device's touch view.
struct KeyMappingPointGeometry {
    // Clamped to 0...1 and scaled to the view's size, top-left origin. Both fields hold the
    // clamped point.
    QPointF overlayPoint;
    QPointF overlayUnclampedPoint;
    // The normalized point over the touch view (the picture), in its coordinates with y up,
    // as the simulated touches take them; none without a player.
    std::optional<QPointF> touchPoint;
    // The same place in the player view's and in mainView's own (y down) coordinates.
    std::optional<QPointF> playerPoint;
    std::optional<QPointF> mainViewPoint;

    bool operator==(const KeyMappingPointGeometry&) const = default;
};

// The point clamped to 0...1 per axis and scaled to the rectangle's size (a side of less than
// 1 counts as 1), measured from the rectangle's top-left corner.
QPointF clampNormalizedPoint(QPointF point, const QRectF& rect);

// Where a mapping's finger goes for the held directions, in normalized coordinates: a move
// mapping's point pushed by its radius (0.12 when absent) towards the directions (opposite
// ones cancel, a diagonal moves the radius along the diagonal), clamped to 0...1; any other
// mapping, or no direction, its own point.
QPointF moveTargetPoint(const KeyMappingItem& item, const KeyMappingDirections& directions);

KeyMappingPointGeometry pointGeometry(QPointF normalizedPoint, const KeyMappingPlacementViews& views);

// The point a simulated touch is sent to: the geometry's touch point; without a player the
// overlay point, which the communicator then drops with the device's missing player.
QPointF touchPlacement(QPointF normalizedPoint, const KeyMappingPlacementViews& views);

} // namespace qel
