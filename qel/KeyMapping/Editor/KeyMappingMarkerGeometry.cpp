/*
 * Computes where a marker, its close button, hint and labels go, and how drags and scrolls change
 * a mapping. The functions keep no state: sizes come from the mapping item and the measured title,
 * a frame is built round a point, and the button and hint frames derive from that frame. Limits to
 * the overlay are applied separately through keptInside, so a frame may lie partly outside until
 * then. The log line gathers the same mapping's values as text.
 */
#include "qel/KeyMapping/Editor/KeyMappingMarkerGeometry.h"

#include <QStringList>

#include <algorithm>
#include <cmath>

namespace qel::KeyMappingMarkerGeometry {

namespace {

QString number(double value)
{
    return QString::asprintf("%.2f", value);
}

QString pointText(QPointF point)
{
    return QLatin1Char('(') + number(point.x()) + QLatin1Char(',') + number(point.y()) + QLatin1Char(')');
}

// An absent point is written as nil; the dereferenced one selects the overload above.
QString pointText(const std::optional<QPointF>& point)
{
    return point ? pointText(*point) : QStringLiteral("nil");
}

template <typename T> QString optionalText(const std::optional<T>& value)
{
    return value ? QString::number(*value) : QStringLiteral("nil");
}

QString directionsText(const KeyMappingItem& item)
{
    if (item.type != KeyMappingType::move)
        return QStringLiteral("-");
    QStringList parts;
    // Unbound directions are listed too, with nil for the name and both codes, so a missing
    // binding shows in the log.
    for (KeyMappingDirection direction : allKeyMappingDirections()) {
        const auto found = item.directionBindings.find(direction);
        const bool bound = found != item.directionBindings.end();
        parts.append(rawValue(direction) + QLatin1Char(':')
            + (bound ? found->second.displayName : QStringLiteral("nil")) + QStringLiteral("(mac:")
            + (bound ? optionalText(found->second.keyCode) : QStringLiteral("nil")) + QStringLiteral(",win:")
            + (bound ? optionalText(found->second.windowsKey) : QStringLiteral("nil")) + QLatin1Char(')'));
    }
    return parts.join(QLatin1Char(','));
}

} // namespace

double markerSize(const KeyMappingItem& item)
{
    if (item.type != KeyMappingType::move)
        return tapMarkerHeight;
    if (!item.moveRadius)
        return moveMarkerDefaultSize;
    // The side grows in proportion to the radius: half the default radius gives 100, 0.4 of it
    // gives 80, raised to 96, and 1.5 times it gives 300, cut to 260.
    return std::clamp(
        moveMarkerDefaultSize * *item.moveRadius / defaultMoveRadius, minimumMoveMarkerSize, maximumMoveMarkerSize);
}

double markerWidth(const KeyMappingItem& item, double displayTitleWidth)
{
    if (item.type == KeyMappingType::move)
        return markerSize(item);
    // A title 30.2 wide gives 48.2, rounded up to 49; one 10 wide gives 28, raised to 42; one 80
    // wide gives 98, cut to 92.
    return std::clamp(std::ceil(displayTitleWidth + tapTitlePadding), minimumTapMarkerWidth, maximumTapMarkerWidth);
}

QSizeF markerFrameSize(const KeyMappingItem& item, double displayTitleWidth)
{
    return { markerWidth(item, displayTitleWidth), markerSize(item) };
}

QRectF markerFrame(QPointF centre, QSizeF size)
{
    return { centre.x() - size.width() / 2, centre.y() - size.height() / 2, size.width(), size.height() };
}

QRectF keptInside(const QRectF& frame, const QRectF& bounds)
{
    const auto kept = [](double start, double length, double low, double high) {
        // This case must come first, because std::clamp needs its lower limit not to exceed its
        // upper one. A length of 120 within 0 to 100 starts at -10, reaching 10 past each end.
        if (length > high - low)
            return low + (high - low - length) / 2;
        // A length of 18 starting at 95 within 0 to 100 moves back to 82; one that already fits
        // keeps its start.
        return std::clamp(start, low, high - length);
    };
    return { kept(frame.left(), frame.width(), bounds.left(), bounds.right()),
        kept(frame.top(), frame.height(), bounds.top(), bounds.bottom()), frame.width(), frame.height() };
}

QPointF draggedNormalizedPoint(QPointF pointer, QSizeF overlaySize)
{
    const auto normalized = [](double value, double side) {
        // A pointer at 210 on a side of 840 gives 0.25. The test also keeps a side of 0, as before
        // the first layout, from being divided by.
        const double ratio = side > 1 ? value / side : value;
        return std::clamp(ratio, 0.0, 1.0);
    };
    return { normalized(pointer.x(), overlaySize.width()), normalized(pointer.y(), overlaySize.height()) };
}

QRectF draggedMarkerFrame(QPointF pointer, QSizeF markerSize)
{
    const double halfWidth = markerSize.width() > 0 ? markerSize.width() / 2 : tapMarkerHeight / 2;
    const double halfHeight = markerSize.height() > 0 ? markerSize.height() / 2 : tapMarkerHeight / 2;
    return { pointer.x() - halfWidth, pointer.y() - halfHeight, markerSize.width(), markerSize.height() };
}

std::optional<double> scrolledMoveRadius(
    const std::optional<double>& radius, double horizontalDelta, double verticalDelta)
{
    // The horizontal delta counts only when the vertical one is exactly 0, and with its sign
    // turned. After that just the sign matters: a large delta moves the radius by the same single
    // step as a small one.
    const double delta = verticalDelta != 0 ? verticalDelta : -horizontalDelta;
    if (delta == 0)
        return std::nullopt;
    const double step = delta > 0 ? moveRadiusStep : -moveRadiusStep;
    // At a limit the radius comes back unchanged rather than as nullopt: scrolling up from 0.2
    // returns 0.2, so a result does not prove a change.
    return std::min(maximumMoveRadius, std::max(minimumMoveRadius, radius.value_or(defaultMoveRadius) + step));
}

QRectF closeButtonFrame(const QRectF& markerFrame)
{
    // For a marker whose right edge is at 142 and top at 100, the button spans 127 to 145 across
    // and starts at 97.
    return { markerFrame.right() + closeButtonOverhang - closeButtonSize, markerFrame.top() - closeButtonOverhang,
        closeButtonSize, closeButtonSize };
}

QRectF hintFrame(const QRectF& markerFrame, KeyMappingType type, double hintTextWidth)
{
    const double minimum = type == KeyMappingType::move ? 110 : 64;
    const double width = std::max(minimum, std::ceil(hintTextWidth + hintTextPadding));
    // The hint is 20 high but ends only 18 below the marker, so it overlaps the marker's bottom
    // edge by 2: a marker ending at 142 has its hint from 140 to 160.
    const double bottom = markerFrame.bottom() + hintBelowMarker;
    return { markerFrame.center().x() - width / 2, bottom - hintHeight, width, hintHeight };
}

QRectF hintFrame(const QRectF& markerFrame, KeyMappingType type, double hintTextWidth, const QRectF& bounds)
{
    QRectF hint = hintFrame(markerFrame, type, hintTextWidth);
    // On bounds ending at 500, a marker from 450 to 492 would have its hint end at 510, so the
    // hint moves to 432 to 452, overlapping the marker's top by 2.
    if (hint.bottom() > bounds.bottom())
        hint.moveTop(markerFrame.top() - hintBelowMarker);
    // Still needed after the flip: it corrects the sides, and the top when the marker is near both
    // edges.
    return keptInside(hint, bounds);
}

QString hintText(KeyMappingType type)
{
    return type == KeyMappingType::move ? QStringLiteral("点击可编辑，滚轮可缩放") : QStringLiteral("点击可编辑");
}

QPointF directionLabelCentre(KeyMappingDirection direction, QSizeF markerSize)
{
    const double x = markerSize.width() / 2;
    const double y = markerSize.height() / 2;
    switch (direction) {
    case KeyMappingDirection::up:
        // The factors apply to half the side, so 0.36 is 18 % of the whole: in a marker of 200 the
        // labels are centred at 36 or 164 along their axis.
        return { x, 0.36 * y };
    case KeyMappingDirection::left:
        return { 0.36 * x, y };
    case KeyMappingDirection::down:
        return { x, 1.64 * y };
    case KeyMappingDirection::right:
        return { 1.64 * x, y };
    }
    return { x, y };
}

int fittedTitleFontSize(QSizeF markerSize, const std::function<QSizeF(int pixelSize)>& measure)
{
    // Room of at least 1 keeps the limits positive for a marker not yet laid out; one 42 wide
    // leaves 36.
    const double roomWidth = std::max(1.0, markerSize.width() - 2 * titleInset);
    const double roomHeight = std::max(1.0, markerSize.height() - 2 * titleInset);
    // Going down from 15, the first size that fits is the largest, and `measure` runs at most
    // seven times.
    for (int size = 15; size >= 9; --size) {
        const QSizeF text = measure(size);
        if (text.width() <= roomWidth && text.height() <= roomHeight)
            return size;
    }
    // This size is returned unmeasured, so a very long title can still exceed the room.
    return 8;
}

} // namespace qel::KeyMappingMarkerGeometry

namespace qel::KeyMappingMarkerGeometry {

QString markerLogLine(const KeyMappingItem& item, const KeyMappingPointGeometry& geometry, QSizeF overlaySize)
{
    const QPointF shift = geometry.overlayUnclampedPoint - geometry.overlayPoint;
    // The final point counts as clamped only when it lies more than half a pixel from the
    // unclamped one: a shift of (0.3, 0.3) is about 0.42 and does not, (0.4, 0.4) is about 0.57
    // and does.
    const bool clamped = std::hypot(shift.x(), shift.y()) > 0.5;
    const QStringList fields {
        QStringLiteral("[KEYMAPPING] id=") + item.idText(),
        QStringLiteral("type=") + rawValue(item.type),
        QStringLiteral("key=") + item.displayTitle(),
        QStringLiteral("macKeyCode=") + optionalText(item.keyCode),
        QStringLiteral("windowsKey=") + optionalText(item.windowsKey),
        QStringLiteral("secondWindowsKey=") + optionalText(item.secondWindowsKey),
        QStringLiteral("directions=") + directionsText(item),
        QStringLiteral("viewNormalizedLeftTop=") + pointText(item.normalizedPoint),
        QStringLiteral("rawTouch=") + pointText(geometry.touchPoint),
        QStringLiteral("playerPoint=") + pointText(geometry.playerPoint),
        QStringLiteral("mainViewPoint=") + pointText(geometry.mainViewPoint),
        QStringLiteral("overlayUnclamped=") + pointText(geometry.overlayUnclampedPoint),
        QStringLiteral("overlayFinal=") + pointText(geometry.overlayPoint),
        QStringLiteral("overlayBounds=") + number(overlaySize.width()) + QLatin1Char('x')
            + number(overlaySize.height()),
        QStringLiteral("clamped=") + (clamped ? QStringLiteral("true") : QStringLiteral("false")),
        QStringLiteral("description=") + item.actionDescription.value_or(QStringLiteral("-")),
    };
    return fields.join(QLatin1Char(' '));
}

} // namespace qel::KeyMappingMarkerGeometry
