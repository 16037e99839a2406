/*
 * Lays out a batch of windows in rows. The caller picks an area, derives the grid's cell limits
 * from the window count, and passes the resulting window sizes to frames(). In these rectangles y
 * grows upwards, so rows go from high y to low.
 */
#include "qel/Home/WindowTiling.h"

#include <algorithm>

namespace qel::WindowTiling {

std::optional<QRectF> area(bool showAtMainWindow, const QList<QRectF>& screenAreas,
    std::optional<QRectF> firstWindowScreenArea, std::optional<QRectF> mainScreenArea)
{
    if (showAtMainWindow) {
        if (screenAreas.isEmpty())
            return std::nullopt;
        return screenAreas.first();
    }
    if (firstWindowScreenArea)
        return firstWindowScreenArea;
    if (mainScreenArea)
        return mainScreenArea;
    if (screenAreas.isEmpty())
        return std::nullopt;
    return screenAreas.first();
}

TilingGrid grid(const QRectF& area, int windowCount, const CloudPhoneWindowArrangement& arrangement)
{
    TilingGrid grid;
    if (windowCount <= 0)
        return grid;
    // A row size below 1 counts as 1, so the divisions below never meet zero.
    grid.columns = int(std::min<qint64>(windowCount, std::max<qint64>(arrangement.eachRowSize, 1)));
    // Rounds up: 5 windows in 2 columns need (5 + 2 - 1) / 2 = 3 rows.
    grid.rows = (windowCount + grid.columns - 1) / grid.columns;
    grid.cellWidth = area.width() / grid.columns;
    if (arrangement.notAllowExceScreen)
        grid.cellHeight = area.height() / grid.rows;
    return grid;
}

std::vector<QRectF> frames(const QRectF& area, int columns, const std::vector<QSizeF>& frameSizes)
{
    std::vector<QRectF> result;
    result.reserve(frameSizes.size());
    const size_t perRow = size_t(std::max(columns, 1));
    double rowTop = area.y() + area.height();
    for (size_t start = 0; start < frameSizes.size(); start += perRow) {
        const size_t end = std::min(frameSizes.size(), start + perRow);
        double x = area.x();
        double rowHeight = 0;
        for (size_t i = start; i < end; ++i) {
            const QSizeF size = frameSizes[i];
            // The y is the lower edge, so windows of unequal height line up along their upper
            // edges.
            result.emplace_back(x, rowTop - size.height(), size.width(), size.height());
            x += size.width();
            rowHeight = std::max(rowHeight, size.height());
        }
        // The tallest window sets the step to the next row, so rows never overlap.
        rowTop -= rowHeight;
    }
    return result;
}

} // namespace qel::WindowTiling
