/*
 * Works out window sizes from the video's aspect ratio, the orientation and the key mapping panel.
 * Three sizes are nested: the video; the content, which adds the right bar, the panel and the
 * bottom bar; and the frame, which the converter derives from the content. The fitting methods
 * strip a given size down to the video, apply ratio and limits there, and add the layers back. No
 * method changes the object; liveResizeSize alone writes something back, to the axis its caller
 * passes in.
 */
#include "qel/Home/StreamWindowGeometry.h"

#include <algorithm>
#include <cmath>

namespace qel {

namespace {

double raisedToZero(double value)
{
    // The order of the arguments matters for NaN: the comparison 0.0 < NaN is false, so std::max
    // returns its first argument and NaN also becomes 0.
    return std::max(0.0, value);
}

} // namespace

QSizeF StreamWindowGeometry::defaultVideoSize()
{
    return { 375, 375 / portraitRatio };
}

QRectF StreamWindowGeometry::initialContentRect()
{
    const QSizeF video = defaultVideoSize();
    return { 100, 100, video.width() + rightBarWidth, video.height() + bottomBarHeight };
}

StreamWindowGeometry::StreamWindowGeometry(
    WindowFrameConverter converter, double aspectRatio, bool isLandscape, bool keyMappingPanelVisible)
    : converter_(converter)
    , aspectRatio_(aspectRatio)
    , isLandscape_(isLandscape)
    , panelVisible_(keyMappingPanelVisible)
{
}

// A ratio that is zero, negative, infinite or NaN would spoil the divisions by it, so the standard
// ratio of the orientation takes its place.
double StreamWindowGeometry::usableRatio() const
{
    if (aspectRatio_ > 0 && std::isfinite(aspectRatio_))
        return aspectRatio_;
    return isLandscape_ ? landscapeRatio : portraitRatio;
}

QSizeF StreamWindowGeometry::currentVideoSize(
    std::optional<QSizeF> mainViewSize, std::optional<QSizeF> contentSize) const
{
    // A view with an empty side says nothing useful about the video, so the content size is tried
    // next and the default comes last.
    if (mainViewSize && mainViewSize->width() > 0 && mainViewSize->height() > 0)
        return *mainViewSize;
    if (contentSize)
        return { raisedToZero(contentSize->width() - rightBarWidth - panelWidth()),
            raisedToZero(contentSize->height() - bottomBarHeight) };
    return defaultVideoSize();
}

// The long side of the video lies across in landscape and upright in portrait; the bars and the
// panel are added to the same edges in both.
QSizeF StreamWindowGeometry::minimumContentSize() const
{
    if (isLandscape_)
        return { minimumVideoLongSide + rightBarWidth + panelWidth(), minimumVideoShortSide + bottomBarHeight };
    return { minimumVideoShortSide + rightBarWidth + panelWidth(), minimumVideoLongSide + bottomBarHeight };
}

QSizeF StreamWindowGeometry::minimumFrameSize() const
{
    return converter_.frameSizeForContent(minimumContentSize());
}

QSizeF StreamWindowGeometry::frameForVideo(double videoWidth, double videoHeight) const
{
    return converter_.frameSizeForContent({ videoWidth + rightBarWidth + panelWidth(), videoHeight + bottomBarHeight });
}

StreamWindowResize StreamWindowGeometry::resizeForContent(QSizeF content, double ratio) const
{
    return { content, converter_.frameSizeForContent(content), minimumFrameSize(), ratio };
}

// Keeps the height and derives the width from it. With ratio 0.5 and a video height of 800 above
// the minimum, the video becomes 400 wide. If that falls below the minimum width, the minimum wins
// and the video area is wider than the ratio asks for.
StreamWindowResize StreamWindowGeometry::aspectRatioResize(std::optional<QSizeF> contentSize) const
{
    const double ratio = usableRatio();
    double h0 = isLandscape_ ? 375 : defaultVideoSize().height();
    if (contentSize)
        h0 = raisedToZero(contentSize->height() - bottomBarHeight);
    // The narrowest content keeps the bars beside the minimum video side.
    const double narrowSide = isLandscape_ ? minimumVideoLongSide : minimumVideoShortSide;
    const double h = std::max(isLandscape_ ? minimumVideoShortSide : minimumVideoLongSide, h0);
    const double w = ratio * h;
    const double contentWidth = w <= narrowSide ? narrowSide + rightBarWidth : w + rightBarWidth;
    return resizeForContent({ contentWidth + panelWidth(), h + bottomBarHeight }, ratio);
}

// A corner touches both bands and the interior neither; both give no axis, which leaves the choice
// to liveResizeSize.
std::optional<LiveResizeAxis> StreamWindowGeometry::liveResizeAxisAtPoint(QPointF pointer, QSizeF frameSize)
{
    const bool side = pointer.x() <= liveResizeEdgeBand || pointer.x() >= frameSize.width() - liveResizeEdgeBand;
    const bool topOrBottom
        = pointer.y() <= liveResizeEdgeBand || pointer.y() >= frameSize.height() - liveResizeEdgeBand;
    if (side && !topOrBottom)
        return LiveResizeAxis::width;
    if (topOrBottom && !side)
        return LiveResizeAxis::height;
    return std::nullopt;
}

QSizeF StreamWindowGeometry::liveResizeSize(QSizeF proposed, QSizeF current, std::optional<LiveResizeAxis>& axis) const
{
    const double ratio = usableRatio();
    const double minWidth = isLandscape_ ? minimumVideoLongSide : minimumVideoShortSide;
    const double minHeight = isLandscape_ ? minimumVideoShortSide : minimumVideoLongSide;
    const QSizeF content = converter_.contentSizeForFrame(proposed);
    const double proposedWidth = content.width() - rightBarWidth - panelWidth();
    const double proposedHeight = content.height() - bottomBarHeight;
    // The side that changed more leads, and a tie goes to the width: from 480 × 800 to 500 × 810
    // the changes are 20 and 10, so the width leads. The choice is written back, so a caller that
    // passes the same variable through a drag keeps one axis and the window does not jump between
    // the two.
    if (!axis)
        axis = std::abs(proposed.width() - current.width()) >= std::abs(proposed.height() - current.height())
            ? LiveResizeAxis::width
            : LiveResizeAxis::height;
    double videoWidth = 0;
    double videoHeight = 0;
    if (*axis == LiveResizeAxis::width) {
        // The leading side is raised to its minimum before the other is derived. The second
        // minimum can then lift the derived side above what the ratio gives.
        videoWidth = std::max(raisedToZero(proposedWidth), minWidth);
        videoHeight = std::max(videoWidth / ratio, minHeight);
    } else {
        videoHeight = std::max(raisedToZero(proposedHeight), minHeight);
        videoWidth = std::max(videoHeight * ratio, minWidth);
    }
    const QSizeF result = frameForVideo(videoWidth, videoHeight);
    // A size that is not finite or not positive cannot be applied, so the window stays as it is.
    if (!std::isfinite(result.width()) || !std::isfinite(result.height()) || !(result.width() > 0)
        || !(result.height() > 0))
        return current;
    return result;
}

bool StreamWindowGeometry::keepsRatio(QSizeF frameSize) const
{
    const double ratio = usableRatio();
    const QSizeF content = converter_.contentSizeForFrame(frameSize);
    const double videoWidth = content.width() - rightBarWidth - panelWidth();
    const double videoHeight = content.height() - bottomBarHeight;
    // One unit of deviation on either side is enough, which allows for rounding. With ratio 0.5, a
    // video of 400 × 801.5 is 1.5 off in height but only 0.75 off in width, and passes.
    return std::abs(videoWidth / ratio - videoHeight) <= 1 || std::abs(videoHeight * ratio - videoWidth) <= 1;
}

QSizeF StreamWindowGeometry::baseClientSize() const
{
    return { rightBarWidth + panelWidth(), bottomBarHeight + converter_.chrome().toolbarHeight };
}

QSizeF StreamWindowGeometry::tilingFrameSize(double cellWidth, std::optional<double> cellHeight) const
{
    const double ratio = usableRatio();
    // The frame around empty content is what the window's own decoration takes from the cell.
    const QSizeF border = converter_.frameSizeForContent({ 0, 0 });
    double videoWidth = std::max(1.0, cellWidth - raisedToZero(border.width()) - rightBarWidth - panelWidth());
    double videoHeight = videoWidth / ratio;
    if (cellHeight) {
        const double available = std::max(1.0, *cellHeight - raisedToZero(border.height()) - bottomBarHeight);
        // Fits the width first and falls back to the height. With ratio 0.5 and room for 400 ×
        // 600, the width asks for a height of 800, so the video becomes 300 × 600. The width only
        // shrinks here, so it still fits the cell. The minimum video sides are not applied.
        if (videoHeight > available) {
            videoHeight = available;
            videoWidth = ratio * available;
        }
    }
    return frameForVideo(videoWidth, videoHeight);
}

// Lowers the minimum side by side so that a small tile is allowed: a minimum of 350 × 700 and a
// frame of 300 × 900 give 300 × 700.
QSizeF StreamWindowGeometry::minimumFrameSizeAllowing(QSizeF frameSize) const
{
    const QSizeF minimum = minimumFrameSize();
    return { std::min(minimum.width(), frameSize.width()), std::min(minimum.height(), frameSize.height()) };
}

double StreamWindowGeometry::degreesForRotationValue(int rotationValue)
{
    switch (rotationValue) {
    case 1:
        return 90;
    case 2:
        return 180;
    case 3:
        return -90;
    default:
        return 0;
    }
}

bool StreamWindowGeometry::isLandscapeRotation(double degrees)
{
    if (!std::isfinite(degrees))
        return false;
    // Whole degrees; the remainder keeps the sign of the input.
    const double turned = std::fmod(std::trunc(degrees), 360.0);
    return turned == 90 || turned == 270 || turned == -90 || turned == -270;
}

RotationChange StreamWindowGeometry::rotationChange(
    bool currentLandscape, double currentDegrees, bool newLandscape, double newDegrees)
{
    // A change of orientation outranks the angle: from 0 to 90 degrees the window is refitted,
    // while from 0 to 180 it turns and keeps its size.
    if (currentLandscape != newLandscape)
        return RotationChange::rotateAndRefit;
    if (currentDegrees != newDegrees)
        return RotationChange::rotateKeepingSize;
    return RotationChange::none;
}

// Expects the object to hold the new orientation already, and the argument to be the video size
// before the turn. It uses the standard ratios, not aspectRatio_.
StreamWindowResize StreamWindowGeometry::rotationFit(QSizeF previousVideoSize) const
{
    const double w0 = previousVideoSize.width();
    const double h0 = previousVideoSize.height();
    double videoWidth = 0;
    double videoHeight = 0;
    if (isLandscape_) {
        // The old width becomes the new height: a portrait video 375 wide asks for a landscape
        // height of 375, unless the minimum is larger.
        videoHeight = std::max(minimumVideoShortSide, w0);
        videoWidth = std::max(minimumVideoLongSide, landscapeRatio * videoHeight);
    } else if (h0 <= minimumVideoShortSide) {
        videoWidth = minimumVideoShortSide;
        videoHeight = minimumVideoLongSide;
    } else {
        // The old height becomes the new width in the same way, and the height follows from the
        // portrait ratio.
        videoWidth = h0;
        videoHeight = std::max(minimumVideoLongSide, h0 / portraitRatio);
    }
    return resizeForContent({ videoWidth + rightBarWidth + panelWidth(), videoHeight + bottomBarHeight },
        isLandscape_ ? landscapeRatio : portraitRatio);
}

} // namespace qel
