/*
 * Converts sizes by adding or subtracting the chrome, and rectangles by mirroring them vertically
 * about flipY_. A resize runs through both: client geometry becomes a rule frame, its size is
 * replaced, and the result is turned back into client geometry.
 */
#include "qel/Home/WindowFrameConverter.h"

#include <cmath>

namespace qel {

WindowFrameConverter::WindowFrameConverter(WindowChrome chrome, double flipY)
    : chrome_(chrome)
    , flipY_(flipY)
{
}

double WindowFrameConverter::flipYForPrimaryScreen(const QRect& primaryScreenGeometry)
{
    // QRect::bottom() is y + height − 1, so the edge is computed instead: 0 + 1080 gives 1080, not
    // 1079.
    return double(primaryScreenGeometry.y()) + primaryScreenGeometry.height();
}

QSizeF WindowFrameConverter::frameSizeForContent(QSizeF content) const
{
    // With a title bar of 30, a toolbar of 40 and no bottom border, content 700 high needs a frame
    // of 770.
    return { content.width() + chrome_.leftBorder + chrome_.rightBorder,
        content.height() + chrome_.titleBarHeight + chrome_.toolbarHeight + chrome_.bottomBorder };
}

QSizeF WindowFrameConverter::contentSizeForFrame(QSizeF frame) const
{
    return { frame.width() - chrome_.leftBorder - chrome_.rightBorder,
        frame.height() - chrome_.titleBarHeight - chrome_.toolbarHeight - chrome_.bottomBorder };
}

QSizeF WindowFrameConverter::clientSizeForFrame(QSizeF frame) const
{
    // The toolbar is not subtracted, because it lies inside the client area.
    return { frame.width() - chrome_.leftBorder - chrome_.rightBorder,
        frame.height() - chrome_.titleBarHeight - chrome_.bottomBorder };
}

QSizeF WindowFrameConverter::frameSizeForClient(QSizeF client) const
{
    return { client.width() + chrome_.leftBorder + chrome_.rightBorder,
        client.height() + chrome_.titleBarHeight + chrome_.bottomBorder };
}

QSize WindowFrameConverter::minimumClientSize(QSizeF minimumFrame) const
{
    // A minimum frame smaller than the decorations gives a negative client size, which is raised
    // to 0.
    const QSizeF client = clientSizeForFrame(minimumFrame);
    // Rounded like every resize target, so that a target at the minimum is never clamped.
    return { std::max(0, int(std::lround(client.width()))), std::max(0, int(std::lround(client.height()))) };
}

QRectF WindowFrameConverter::toRuleRect(const QRectF& qtRect) const
{
    // The y of a rule rectangle is its lower edge: with flipY_ 1080, a Qt y of 100 and height 200
    // give 780. The same formula undoes itself, 1080 − (780 + 200) = 100.
    return { qtRect.x(), flipY_ - (qtRect.y() + qtRect.height()), qtRect.width(), qtRect.height() };
}

QRectF WindowFrameConverter::toQtRect(const QRectF& ruleRect) const
{
    return { ruleRect.x(), flipY_ - (ruleRect.y() + ruleRect.height()), ruleRect.width(), ruleRect.height() };
}

QRectF WindowFrameConverter::ruleFrameForClientGeometry(const QRect& clientGeometry) const
{
    const QSizeF frameSize = frameSizeForClient(QSizeF(clientGeometry.size()));
    // The client origin moves out by the left border and the title bar to reach the frame's
    // corner.
    const QRectF qtFrame(clientGeometry.x() - chrome_.leftBorder, clientGeometry.y() - chrome_.titleBarHeight,
        frameSize.width(), frameSize.height());
    return toRuleRect(qtFrame);
}

QRect WindowFrameConverter::clientGeometryForRuleFrame(const QRectF& ruleFrame) const
{
    const QRectF qtFrame = toQtRect(ruleFrame);
    const QSizeF client = clientSizeForFrame(ruleFrame.size());
    const double clientBottom = qtFrame.y() + qtFrame.height() - chrome_.bottomBorder;
    const long width = std::lround(client.width());
    const long height = std::lround(client.height());
    const long bottom = std::lround(clientBottom);
    const long left = std::lround(qtFrame.x() + chrome_.leftBorder);
    // The top is taken from the rounded bottom and height: bottom 900 and height 700.5 give 900 −
    // 701 = 199. Rounding the top separately could shift the bottom edge by a pixel.
    return QRect(int(left), int(bottom - height), int(width), int(height));
}

QRect WindowFrameConverter::resizedClientGeometry(const QRect& clientGeometry, QSizeF newFrameSize) const
{
    const QRectF frame = ruleFrameForClientGeometry(clientGeometry);
    // In rule space y grows upwards, so topLeft(), the corner with the smallest y, is the
    // bottom-left corner on screen.
    return clientGeometryForRuleFrame(QRectF(frame.topLeft(), newFrameSize));
}

} // namespace qel
