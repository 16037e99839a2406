/*
 * Computes where a key marker and its parts go, from the mapping, its marker's centre and text
 * widths measured by the caller. The marker's size comes first and gives its frame, and the close
 * button and hint are then placed from that frame. Nothing is stored or drawn here, so equal input
 * gives equal geometry. Rectangles have y down.
 */
#include "qel/KeyMapping/KeyMappingMarkerGeometry.h"

#include <algorithm>
#include <cmath>

namespace qel::KeyMappingMarkerGeometry {

double markerSize(const KeyMappingItem& item)
{
    if (item.type != KeyMappingType::move)
        return tapMarkerHeight;
    if (!item.moveRadius)
        return moveMarkerDefaultSize;
    // Proportional to the radius: the default radius gives the default size and twice that radius
    // twice the size, until a limit cuts it off.
    return std::clamp(
        moveMarkerDefaultSize * *item.moveRadius / defaultMoveRadius, minimumMoveMarkerSize, maximumMoveMarkerSize);
}

double markerWidth(const KeyMappingItem& item, double displayTitleWidth)
{
    if (item.type == KeyMappingType::move)
        return markerSize(item);
    // Rounded up so that a fractional text width doesn't lose its last pixel, then held between
    // the limits; a very long title can thus be wider than its marker.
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

QRectF closeButtonFrame(const QRectF& markerFrame)
{
    // The button's right edge ends up the overhang beyond the marker's right edge, and its top the
    // same distance above the marker's top.
    return { markerFrame.right() + closeButtonOverhang - closeButtonSize, markerFrame.top() - closeButtonOverhang,
        closeButtonSize, closeButtonSize };
}

QRectF hintFrame(const QRectF& markerFrame, KeyMappingType type, double hintTextWidth)
{
    const double minimum = type == KeyMappingType::move ? 110 : 64;
    const double width = std::max(minimum, std::ceil(hintTextWidth + hintTextPadding));
    // The hint is fixed by its bottom edge, so a greater height extends it upwards over the
    // marker, not further down.
    const double bottom = markerFrame.bottom() + hintBelowMarker;
    return { markerFrame.center().x() - width / 2, bottom - hintHeight, width, hintHeight };
}

QString hintText(KeyMappingType type)
{
    return type == KeyMappingType::move ? QStringLiteral("点击可编辑，滚轮可缩放") : QStringLiteral("点击可编辑");
}

// The factors 0.36 and 1.64 lie equally far from 1, so opposite labels mirror each other about the
// centre: in a marker 100 high, up sits at 18 and down at 82.
QPointF directionLabelCentre(KeyMappingDirection direction, QSizeF markerSize)
{
    const double x = markerSize.width() / 2;
    const double y = markerSize.height() / 2;
    switch (direction) {
    case KeyMappingDirection::up:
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
    const double roomWidth = std::max(1.0, markerSize.width() - 2 * titleInset);
    const double roomHeight = std::max(1.0, markerSize.height() - 2 * titleInset);
    // Tries the largest size first and takes the first that fits both ways. The 8 below is
    // returned unmeasured, so text at that size may still exceed the room.
    for (int size = 15; size >= 9; --size) {
        const QSizeF text = measure(size);
        if (text.width() <= roomWidth && text.height() <= roomHeight)
            return size;
    }
    return 8;
}

} // namespace qel::KeyMappingMarkerGeometry
