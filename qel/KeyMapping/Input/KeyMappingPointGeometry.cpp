#include "qel/KeyMapping/Input/KeyMappingPointGeometry.h"

#include "qel/Streaming/CloudPhonePlayerView.h"
#include "qel/Streaming/CloudPhoneTouchView.h"

#include <QWidget>

#include <algorithm>
#include <cmath>

namespace qel {

namespace {

double unitClamped(double value)
{
    return value <= 0 ? 0 : (value > 1 ? 1 : value);
}

// A point of one widget in another's coordinates, through their common window when they
// share one, else through the screen.
QPointF mapBetween(const QWidget* from, const QWidget* to, QPointF point)
{
    if (from == to)
        return point;
    const QWidget* window = from->window();
    if (window == to->window())
        return to->mapFrom(window, from->mapTo(window, point));
    return to->mapFromGlobal(from->mapToGlobal(point));
}

QPointF overlayPoint(QPointF normalizedPoint, const KeyMappingPlacementViews& views)
{
    return clampNormalizedPoint(normalizedPoint, views.view ? QRectF(views.view->rect()) : QRectF());
}

} // namespace

QPointF clampNormalizedPoint(QPointF point, const QRectF& rect)
{
    return QPointF(
        unitClamped(point.x()) * std::max(1.0, rect.width()), unitClamped(point.y()) * std::max(1.0, rect.height()));
}

QPointF moveTargetPoint(const KeyMappingItem& item, const KeyMappingDirections& directions)
{
    if (item.type != KeyMappingType::move || directions.empty())
        return item.normalizedPoint;
    const auto held = [&](KeyMappingDirection direction) { return directions.count(direction) ? 1.0 : 0.0; };
    const double dx = held(KeyMappingDirection::right) - held(KeyMappingDirection::left);
    const double dy = held(KeyMappingDirection::down) - held(KeyMappingDirection::up);
    const double length = std::max(1.0, std::hypot(dx, dy));
    const double radius = item.moveRadius.value_or(defaultMoveRadius);
    return QPointF(unitClamped(item.normalizedPoint.x() + radius * dx / length),
        unitClamped(item.normalizedPoint.y() + radius * dy / length));
}

namespace {

// The normalized point over the touch view, which lies on the picture, with y up.
std::optional<QPointF> touchPoint(QPointF normalizedPoint, const KeyMappingPlacementViews& views)
{
    if (!views.player)
        return std::nullopt;
    const CloudPhoneTouchView* touch = views.player->touchView();
    return touch->viewPoint(clampNormalizedPoint(normalizedPoint, QRectF(touch->rect())));
}

} // namespace

KeyMappingPointGeometry pointGeometry(QPointF normalizedPoint, const KeyMappingPlacementViews& views)
{
    KeyMappingPointGeometry geometry;
    geometry.overlayPoint = overlayPoint(normalizedPoint, views);
    geometry.overlayUnclampedPoint = geometry.overlayPoint;
    geometry.touchPoint = touchPoint(normalizedPoint, views);
    if (!geometry.touchPoint)
        return geometry;
    const CloudPhoneTouchView* touch = views.player->touchView();
    // The touch point's y counts from the bottom; the widgets' from the top.
    const QPointF inTouch(geometry.touchPoint->x(), touch->height() - geometry.touchPoint->y());
    geometry.playerPoint = mapBetween(touch, views.player, inTouch);
    if (views.mainView)
        geometry.mainViewPoint = mapBetween(views.player, views.mainView, *geometry.playerPoint);
    return geometry;
}

// Each key-mapped touch is placed here: the geometry's other points are for the markers' log
// line only.
QPointF touchPlacement(QPointF normalizedPoint, const KeyMappingPlacementViews& views)
{
    if (const std::optional<QPointF> touch = touchPoint(normalizedPoint, views))
        return *touch;
    return overlayPoint(normalizedPoint, views);
}

} // namespace qel
