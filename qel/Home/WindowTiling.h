#pragma once

#include "qel/Home/CloudPhoneWindowArrangement.h"

#include <QList>
#include <QRectF>
#include <QSizeF>

#include <optional>
#include <vector>

namespace qel {

// Tiling of a batch of stream windows in rows on one screen's available area, in rule frames
// (see WindowFrameConverter: convert QScreen::availableGeometry() with toRuleRect()).
struct TilingGrid {
    int columns = 0;
    int rows = 0;
    double cellWidth = 0;
    std::optional<double> cellHeight; // none: only the width limits a window
};

namespace WindowTiling {

// The area to tile on: the first screen with `showAtMainWindow`, else the first window's
// screen, else the main screen, else the first screen; none without screens.
std::optional<QRectF> area(bool showAtMainWindow, const QList<QRectF>& screenAreas,
    std::optional<QRectF> firstWindowScreenArea, std::optional<QRectF> mainScreenArea);

TilingGrid grid(const QRectF& area, int windowCount, const CloudPhoneWindowArrangement& arrangement);

// Frames for windows of the given sizes (each window's tilingFrameSize for the grid's cell),
// rows filled from the top of the area, left to right, without gaps.
std::vector<QRectF> frames(const QRectF& area, int columns, const std::vector<QSizeF>& frameSizes);

} // namespace WindowTiling

} // namespace qel
