/*
 * Works out where the launch screen's views go from their sizes alone, without touching a widget.
 * The version line is placed first, because its top sets the lower limit for the column. The
 * column's overflow past that limit is then worked off in turn by raising it, closing gaps and
 * shrinking the logo, and the rectangles are stacked downwards from the result.
 */
#include "qel/Shell/LaunchLayout.h"

#include <algorithm>
#include <array>

namespace qel {

namespace {

// Below the logo: title, subtitle, spinner, progress bar, status.
constexpr std::array<int, 5> designedGaps { 20, 8, 40, 20, 12 };

QRect centred(int centreX, int top, QSize size)
{
    return { centreX - size.width() / 2, top, size.width(), size.height() };
}

} // namespace

LaunchLayout LaunchLayout::arrange(const Sizes& sizes)
{
    LaunchLayout layout;
    const int centreX = sizes.view.width() / 2;
    layout.version = centred(centreX, sizes.view.height() - margin - sizes.version.height(), sizes.version);

    const int texts = sizes.title.height() + sizes.subtitle.height() + sizes.spinner.height()
        + sizes.progressBar.height() + sizes.status.height();
    std::array<int, 5> gaps = designedGaps;
    const auto sum = [](const std::array<int, 5>& values) {
        int total = 0;
        for (int value : values)
            total += value;
        return total;
    };
    const int designedTotal = sum(designedGaps);
    const int bottom = layout.version.top() - gapAboveVersion;
    int logo = sizes.logo;
    // In a 400 high view with a 120 logo, top is 200 - 60 - 60 = 80, so raising can absorb at most
    // 60 before the margin.
    int top = sizes.view.height() / 2 - logoAboveCentre - logo / 2;
    int excess = top + logo + designedTotal + texts - bottom;
    if (excess > 0) {
        const int raised = std::min(excess, std::max(0, top - margin));
        top -= raised;
        excess -= raised;
    }
    if (excess > 0) {
        // Gaps are truncated, so they close at least as much as needed: an excess of 34 gives
        // scale 0.66 and gaps 13, 5, 26, 13, 7.
        const double scale = std::max(0.0, double(designedTotal - excess) / designedTotal);
        for (size_t i = 0; i < gaps.size(); ++i)
            gaps[i] = int(designedGaps[i] * scale);
        excess -= designedTotal - sum(gaps);
    }
    if (excess > 0)
        logo = std::max(minimumLogo, logo - excess);

    layout.logo = QRect(centreX - logo / 2, top, logo, logo);
    // QRect::bottom() is the last row inside the rectangle, so the next free row is one below.
    int y = layout.logo.bottom() + 1;
    const auto next = [&](size_t gap, QSize size) {
        const QRect placed = centred(centreX, y + gaps[gap], size);
        y = placed.bottom() + 1;
        return placed;
    };
    layout.title = next(0, sizes.title);
    layout.subtitle = next(1, sizes.subtitle);
    layout.spinner = next(2, sizes.spinner);
    layout.progressBar = next(3, sizes.progressBar);
    layout.status = next(4, sizes.status);
    return layout;
}

} // namespace qel
