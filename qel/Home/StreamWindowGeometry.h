#pragma once

#include "qel/Home/WindowFrameConverter.h"

#include <QPointF>
#include <QSizeF>

#include <optional>

namespace qel {

// The dimension that drives an aspect-locked live resize.
enum class LiveResizeAxis { width, height };

// What a change of the phone's rotation asks of the window.
enum class RotationChange {
    none, // same orientation and degrees: nothing to do
    rotateKeepingSize, // a turn within one orientation (0↔180, 90↔−90): turn the player view, keep the size
    rotateAndRefit, // the orientation flips: turn the player view and refit (rotationFit)
};

// A new window size with the minimum that goes with it. Qt clamps a resize to the minimum
// size, and raising the minimum above the current size grows the window from its top-left
// corner. So: target = converter.resizedClientGeometry(geometry(), frameSize) first, then
// setMinimumSize(converter.minimumClientSize(minimumFrameSize)), then setGeometry(target).
struct StreamWindowResize {
    QSizeF contentSize;
    QSizeF frameSize;
    QSizeF minimumFrameSize;
    double aspectRatio = 0; // the ratio the window keeps from now on
};

// The sizing rules of a stream window, in rule frames (see WindowFrameConverter): the video
// area keeps the phone's aspect ratio beside a right bar, above a bottom bar and left of the
// optional key-mapping panel. Build one from the window's current state for each computation.
class StreamWindowGeometry {
public:
    static constexpr double rightBarWidth = 40;
    static constexpr double bottomBarHeight = 30;
    static constexpr double keyMappingPanelWidth = 280;
    static constexpr double portraitRatio = 0.5625;
    static constexpr double landscapeRatio = 16.0 / 9.0;
    static constexpr double minimumVideoShortSide = 175;
    static constexpr double minimumVideoLongSide = 175 / 0.5625;
    static constexpr double liveResizeEdgeBand = 24;
    // The video area before any window exists, and the window's first content rectangle (rule frame).
    static QSizeF defaultVideoSize();
    static QRectF initialContentRect();

    StreamWindowGeometry(
        WindowFrameConverter converter, double aspectRatio, bool isLandscape, bool keyMappingPanelVisible);

    double panelWidth() const { return panelVisible_ ? keyMappingPanelWidth : 0; }
    // The ratio in use: the given one when above zero and finite, else the orientation's default.
    double usableRatio() const;

    // The video area: the player view's size when it has one, else derived from the content
    // size, else the default.
    QSizeF currentVideoSize(std::optional<QSizeF> mainViewSize, std::optional<QSizeF> contentSize) const;
    QSizeF minimumContentSize() const;
    QSizeF minimumFrameSize() const;

    // Resizes to the current aspect ratio, keeping the video height (raised to the minimum).
    StreamWindowResize aspectRatioResize(std::optional<QSizeF> contentSize) const;

    // The axis a drag decides at its start, from the pointer in window coordinates
    // (x from the left edge, y from the bottom edge: frame height − Qt's y); none in a corner or
    // away from the edges.
    static std::optional<LiveResizeAxis> liveResizeAxisAtPoint(QPointF pointer, QSizeF frameSize);
    // The frame size for a size proposed by a drag (`current`: the frame size before it). An undecided axis is decided
    // here (the larger change wins, ties go to width) and stored into `axis` for the rest of the drag.
    QSizeF liveResizeSize(QSizeF proposed, QSizeF current, std::optional<LiveResizeAxis>& axis) const;
    // Whether the video area of a frame size has the ratio, to the pixel a window manager rounds
    // to when it holds the ratio during a drag.
    bool keepsRatio(QSizeF frameSize) const;
    // What the client window holds besides the video area: the bars, the panel column and the
    // toolbar. A window manager that keeps the ratio subtracts it first.
    QSizeF baseClientSize() const;

    // The frame size that keeps the ratio within a grid cell (frame width, optional frame height).
    // No minimum applies: while tiled, lower the window's minimum to minimumFrameSizeAllowing().
    QSizeF tilingFrameSize(double cellWidth, std::optional<double> cellHeight) const;
    // The minimum size lowered, where needed, so that `frameSize` is not clamped.
    QSizeF minimumFrameSizeAllowing(QSizeF frameSize) const;

    // The phone's rotation value (1: 90, 2: 180, 3: −90, else 0) in degrees.
    static double degreesForRotationValue(int rotationValue);
    static bool isLandscapeRotation(double degrees);
    static RotationChange rotationChange(
        bool currentLandscape, double currentDegrees, bool newLandscape, double newDegrees);
    // The fit after the orientation flipped to this geometry's orientation: the short side keeps
    // the previous video area's short side. The ratio becomes the orientation's default.
    StreamWindowResize rotationFit(QSizeF previousVideoSize) const;

private:
    QSizeF frameForVideo(double videoWidth, double videoHeight) const;
    StreamWindowResize resizeForContent(QSizeF content, double ratio) const;

    WindowFrameConverter converter_;
    double aspectRatio_;
    bool isLandscape_;
    bool panelVisible_;
};

} // namespace qel
