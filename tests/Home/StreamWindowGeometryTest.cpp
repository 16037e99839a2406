/*
 * Checks the arithmetic that turns video sizes, ratios, pointer positions and rotations into
 * window sizes and decisions, without opening a window. Sizes are built from the inside out: the
 * video plus 40 × 30 for the bars, and 280 more in width with the panel, is the content; the
 * content plus the chrome is the frame. Expected values are mostly given for the video or the
 * content, and frame results are converted back before they are compared. Each case builds its own
 * geometry from the same chrome, so no state passes from one case to the next.
 */
#include "qel/Home/StreamWindowGeometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace qel;

namespace {

// Quotients such as 375 / 0.5625 have no exact double value, so sizes are compared with this
// absolute margin.
constexpr double tolerance = 1e-9;
// The long side that belongs to the shortest allowed side of 175 at the default portrait ratio. It
// is the minimum video height in portrait and the minimum video width in landscape.
constexpr double minLong = 175 / 0.5625; // 311.111...

// A window with a 28-point title bar, a 38-point toolbar and 10-point side borders.
WindowChrome chrome()
{
    // Both tens count towards the frame's width, and the final 4 towards its height.
    return WindowChrome { 28, 38, 10, 10, 4 };
}

WindowFrameConverter converter()
{
    return WindowFrameConverter(chrome(), 1080);
}

StreamWindowGeometry geometry(double ratio, bool landscape, bool panel = false)
{
    // The ratio is passed on as it is, so a test can hand in zero, a negative value or NaN.
    return StreamWindowGeometry(converter(), ratio, landscape, panel);
}

// What the chrome adds to a content size.
constexpr double extraWidth = 20;
// 70 in all, so a content of 415 × 696.67 has a frame of 435 × 766.67.
constexpr double extraHeight = 28 + 38 + 4;

// A failure is reported at the lines in here, not at the caller, which is why the loops add a
// trace naming their case. A NaN size fails too, since it is near nothing.
void expectSize(QSizeF actual, double width, double height)
{
    EXPECT_NEAR(actual.width(), width, tolerance);
    EXPECT_NEAR(actual.height(), height, tolerance);
}

} // namespace

// A new window holds a video of 375 × 666.67, which with the bars gives a content of 415 × 696.67.
TEST(StreamWindowGeometryTest, FreshWindowSizesAndMinimums)
{
    const QRectF initial = StreamWindowGeometry::initialContentRect();
    EXPECT_EQ(initial.topLeft(), QPointF(100, 100));
    expectSize(initial.size(), 415, 696.6666666666666);
    expectSize(StreamWindowGeometry::defaultVideoSize(), 375, 666.6666666666666);

    struct Case {
        bool landscape;
        bool panel;
        double width;
        double height;
    };
    // Portrait needs a video of 175 × 311.11, so a content of 215 × 341.11; landscape swaps the
    // two sides before the bars are added, giving 351.11 × 205. The panel adds 280 to the width
    // only: 215 becomes 495.
    const Case cases[] = {
        { false, false, 215, 341.1111111111111 },
        { false, true, 495, 341.1111111111111 },
        { true, false, 351.1111111111111, 205 },
        { true, true, 631.1111111111111, 205 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "landscape " << c.landscape << " panel " << c.panel);
        // The portrait ratio is used for the landscape cases too, because the minimum follows the
        // orientation and not the ratio.
        const StreamWindowGeometry g = geometry(0.5625, c.landscape, c.panel);
        expectSize(g.minimumContentSize(), c.width, c.height);
        expectSize(g.minimumFrameSize(), c.width + extraWidth, c.height + extraHeight);
    }
}

// The content height is kept and the width is worked out from it, so the width passed in has no
// influence. The minimum video area comes before the ratio where the two conflict.
TEST(StreamWindowGeometryTest, ApplyingTheAspectRatio)
{
    struct Case {
        double ratio;
        bool landscape;
        bool panel;
        std::optional<QSizeF> content;
        double contentWidth;
        double contentHeight;
        double keptRatio;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // With ratio 2 and a content height of 330, the video is 300 high and 600 wide, so the content
    // is 640 wide. With ratio 1 the video would be 300 wide, below the landscape minimum of
    // 311.11; the width is raised to that and the height stays, so the picture area no longer has
    // the ratio.
    const Case cases[] = {
        // Video 470 × 470 beside the bars.
        { 1.0, false, false, QSizeF(600, 500), 510, 500, 1.0 },
        { 1.0, false, true, QSizeF(600, 500), 790, 500, 1.0 },
        // Video 141 wide would fall below 175: the narrowest content, the height kept.
        { 0.3, false, false, QSizeF(600, 500), 215, 500, 0.3 },
        // A short window is raised to the minimum video height.
        { 0.5625, false, false, QSizeF(300, 200), 175 + 40, minLong + 30, 0.5625 },
        // Unusable ratios fall back to the orientation's default.
        { 0, false, false, QSizeF(600, 500), 0.5625 * 470 + 40, 500, 0.5625 },
        { nan, false, false, QSizeF(600, 500), 0.5625 * 470 + 40, 500, 0.5625 },
        { -2, false, false, QSizeF(600, 500), 0.5625 * 470 + 40, 500, 0.5625 },
        { inf, false, false, QSizeF(600, 500), 0.5625 * 470 + 40, 500, 0.5625 },
        { 0, true, false, QSizeF(800, 400), 16.0 / 9.0 * 370 + 40, 400, 16.0 / 9.0 },
        { nan, true, false, QSizeF(800, 400), 16.0 / 9.0 * 370 + 40, 400, 16.0 / 9.0 },
        // Landscape: at least 175 high, at least 351.11 wide.
        { 16.0 / 9.0, true, false, QSizeF(800, 100), 351.1111111111111, 205, 16.0 / 9.0 },
        { 1.0, true, false, QSizeF(800, 330), 351.1111111111111, 330, 1.0 },
        { 2.0, true, false, QSizeF(800, 330), 640, 330, 2.0 },
        // No content view: the default video height of the orientation.
        { 0.5625, false, false, std::nullopt, 415, 696.6666666666666, 0.5625 },
        { 16.0 / 9.0, true, false, std::nullopt, 16.0 / 9.0 * 375 + 40, 405, 16.0 / 9.0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "ratio " << c.ratio << " landscape " << c.landscape);
        const StreamWindowResize r = geometry(c.ratio, c.landscape, c.panel).aspectRatioResize(c.content);
        expectSize(r.contentSize, c.contentWidth, c.contentHeight);
        expectSize(r.frameSize, c.contentWidth + extraWidth, c.contentHeight + extraHeight);
        // The result carries the minimum of the same geometry, so a caller can set the size and
        // its lower limit together.
        expectSize(r.minimumFrameSize, geometry(c.ratio, c.landscape, c.panel).minimumFrameSize().width(),
            geometry(c.ratio, c.landscape, c.panel).minimumFrameSize().height());
        // The ratio reported is the one asked for, even when the minimum made the video area
        // differ from it: 0.3 stays 0.3 for a video of 175 × 470. Only an unusable ratio is
        // replaced.
        EXPECT_NEAR(r.aspectRatio, c.keptRatio, tolerance);
    }
}

// The size is taken from the player view if that has an area, otherwise from the content less the
// bars and the panel, and otherwise from the default.
TEST(StreamWindowGeometryTest, CurrentVideoSize)
{
    const StreamWindowGeometry plain = geometry(0.5625, false);
    const StreamWindowGeometry withPanel = geometry(0.5625, false, true);
    // The content of 1 × 1 shows that the player's size wins without being checked against it.
    expectSize(plain.currentVideoSize(QSizeF(300, 500), QSizeF(1, 1)), 300, 500);
    // A player view without an area does not count.
    expectSize(plain.currentVideoSize(QSizeF(0, 500), QSizeF(415, 530)), 375, 500);
    // 695 less 40 for the bars and 280 for the panel leaves 375; 530 less 30 leaves 500.
    expectSize(withPanel.currentVideoSize(std::nullopt, QSizeF(695, 530)), 375, 500);
    // A content smaller than the bars gives zero, not a negative size.
    expectSize(plain.currentVideoSize(std::nullopt, QSizeF(20, 10)), 0, 0);
    expectSize(plain.currentVideoSize(std::nullopt, std::nullopt), 375, 666.6666666666666);
}

// A pointer near a side edge drags the width, and one near the top or bottom edge drags the
// height. Near both, as in a corner, or near neither, the axis stays open and is decided later
// from the proposed size.
TEST(StreamWindowGeometryTest, DragAxisFromThePointerAtTheStart)
{
    const QSizeF frame(435, 766);
    struct Case {
        QPointF pointer;
        std::optional<LiveResizeAxis> axis;
    };
    // The edge zone is 24 points deep and includes its limit: x = 24 still counts as the side, 25
    // does not. From the far edge, 742 is 766 - 24 and so counts as well.
    const Case cases[] = {
        { { 10, 100 }, LiveResizeAxis::width },
        { { 430, 400 }, LiveResizeAxis::width },
        { { 200, 5 }, LiveResizeAxis::height },
        { { 200, 760 }, LiveResizeAxis::height },
        { { 24, 400 }, LiveResizeAxis::width },
        { { 200, 742 }, LiveResizeAxis::height },
        { { 10, 10 }, std::nullopt },
        { { 430, 760 }, std::nullopt },
        { { 24, 24 }, std::nullopt },
        { { 200, 400 }, std::nullopt },
        { { 25, 25 }, std::nullopt },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.pointer.x() << "," << c.pointer.y());
        EXPECT_EQ(StreamWindowGeometry::liveResizeAxisAtPoint(c.pointer, frame), c.axis);
    }
}

// The axis is passed by reference and is both input and output: an empty one is decided by the
// first call and then has to be handed back unchanged for the rest of the drag.
TEST(StreamWindowGeometryTest, LiveResizeKeepsTheRatioOnTheDecidedAxis)
{
    const StreamWindowGeometry g = geometry(0.5625, false);
    const QSizeF current = converter().frameSizeForContent({ 415, 696.6666666666666 });

    // A width drag: the height follows the width.
    std::optional<LiveResizeAxis> axis = LiveResizeAxis::width;
    // The proposed content is 460 wide, so the video is 420 wide and 746.67 high. The 3 points of
    // proposed height are ignored.
    QSizeF result = g.liveResizeSize(current + QSizeF(45, 3), current, axis);
    expectSize(converter().contentSizeForFrame(result), 420 + 40, 420 / 0.5625 + 30);
    EXPECT_EQ(axis, LiveResizeAxis::width);

    // A corner drag decides from the first proposal (the larger change) and keeps it.
    axis.reset();
    // A change of 90 in height outweighs 5 in width, so the height decides: the video becomes
    // 756.67 high and 425.63 wide.
    result = g.liveResizeSize(current + QSizeF(5, 90), current, axis);
    EXPECT_EQ(axis, LiveResizeAxis::height);
    expectSize(
        converter().contentSizeForFrame(result), (666.6666666666666 + 90) * 0.5625 + 40, 666.6666666666666 + 90 + 30);
    // The height proposed here is the current one, so the size returns to 415 × 696.67 however far
    // the width moved. Deciding the axis anew at this point would make the window jump during the
    // drag.
    result = g.liveResizeSize(current + QSizeF(200, 0), current, axis);
    EXPECT_EQ(axis, LiveResizeAxis::height);
    expectSize(converter().contentSizeForFrame(result), 375 + 40, 666.6666666666666 + 30);

    // A tie goes to width.
    axis.reset();
    // The changes are compared by their amount without the sign, so -30 and 30 are equal. Only the
    // axis matters here, and the returned size is ignored.
    g.liveResizeSize(current + QSizeF(-30, 30), current, axis);
    EXPECT_EQ(axis, LiveResizeAxis::width);

    // The panel stays beside the video.
    const StreamWindowGeometry panel = geometry(0.5625, false, true);
    axis = LiveResizeAxis::width;
    // 700 less the bars and the panel leaves a video 380 wide; the proposed height of 100 plays no
    // part on this axis.
    result = panel.liveResizeSize(converter().frameSizeForContent({ 700, 100 }), current, axis);
    expectSize(converter().contentSizeForFrame(result), 380 + 40 + 280, 380 / 0.5625 + 30);
}

// The minimum is applied to the side that drives the drag, and then again to the side derived from
// it. Sizes too small or even negative end at the minimum.
TEST(StreamWindowGeometryTest, LiveResizeNeverGoesBelowTheMinimumVideoArea)
{
    struct Case {
        bool landscape;
        double ratio;
        QSizeF proposedContent;
        LiveResizeAxis axis;
        double videoWidth;
        double videoHeight;
    };
    // In portrait with ratio 2, a width drag to 100 leaves 60 for the video, raised to 175. The
    // height would be 87.5 and is raised to 311.11 without widening the video again, so the ratio
    // gives way. On the height axis the video is 311.11 high and 622.22 wide, which meets both
    // limits. Ratio 0 uses 16:9: a height of 220 gives a width of 391.11.
    const Case cases[] = {
        { false, 0.5625, { 50, 50 }, LiveResizeAxis::width, 175, minLong },
        { false, 0.5625, { 50, 50 }, LiveResizeAxis::height, 175, minLong },
        { false, 0.5625, { -500, -500 }, LiveResizeAxis::width, 175, minLong },
        { false, 2.0, { 100, 900 }, LiveResizeAxis::width, 175, minLong },
        { false, 2.0, { 100, 100 }, LiveResizeAxis::height, 2 * minLong, minLong },
        { true, 16.0 / 9.0, { 50, 50 }, LiveResizeAxis::width, minLong, 175 },
        { true, 16.0 / 9.0, { 50, 50 }, LiveResizeAxis::height, minLong, 175 },
        { true, 16.0 / 9.0, { 900, 100 }, LiveResizeAxis::width, 860, 860 / (16.0 / 9.0) },
        { true, 0, { 50, 250 }, LiveResizeAxis::height, 220 * 16.0 / 9.0, 220 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "landscape " << c.landscape << " ratio " << c.ratio << " proposed "
                                        << c.proposedContent.width() << "x" << c.proposedContent.height());
        std::optional<LiveResizeAxis> axis = c.axis;
        // The axis is given in each case and the results are usable, so this size does not affect
        // them.
        const QSizeF current(600, 600);
        const QSizeF result = geometry(c.ratio, c.landscape)
                                  .liveResizeSize(converter().frameSizeForContent(c.proposedContent), current, axis);
        const QSizeF content = converter().contentSizeForFrame(result);
        expectSize(content, c.videoWidth + 40, c.videoHeight + 30);
        // States the rule apart from the table, so a wrong expected value in a row cannot hide a
        // breach of the minimum.
        EXPECT_GE(content.width() - 40 + tolerance, c.landscape ? minLong : 175);
        EXPECT_GE(content.height() - 30 + tolerance, c.landscape ? 175 : minLong);
    }
}

// An infinite side on the deciding axis cannot give a usable size. The current frame is then
// returned unchanged, so it is compared exactly.
TEST(StreamWindowGeometryTest, LiveResizeKeepsTheCurrentSizeForAnUnusableResult)
{
    const QSizeF current(435, 766);
    std::optional<LiveResizeAxis> axis = LiveResizeAxis::width;
    const double inf = std::numeric_limits<double>::infinity();
    EXPECT_EQ(geometry(0.5625, false).liveResizeSize(QSizeF(inf, 700), current, axis), current);
    axis = LiveResizeAxis::height;
    EXPECT_EQ(geometry(0.5625, false).liveResizeSize(QSizeF(500, inf), current, axis), current);
}

// Whether a window manager held the ratio during a drag: the video area keeps it to a pixel.
// What it holds besides the video area: the bars, the panel column and the toolbar.
TEST(StreamWindowGeometryTest, ARatioHeldToThePixelAndWhatSurroundsTheVideo)
{
    // Builds the frame from the video outwards, so the cases can be written as video sizes.
    const auto frameFor = [](double videoWidth, double videoHeight, bool panel) {
        return QSizeF(videoWidth + 40 + (panel ? 280 : 0) + extraWidth, videoHeight + 30 + extraHeight);
    };
    // The exact height for a width of 375 is 666.67, so 666 and 667 are both within a pixel, while
    // 664.5 is more than two short. A video 655 wide would need a height of 1164.44, so a panel
    // column counted as video is noticed. In landscape, 675 high calls for a width of 1200, and
    // 1201 is still accepted.
    const struct {
        const char* name;
        double ratio;
        bool panel;
        double videoWidth;
        double videoHeight;
        bool keeps;
    } cases[] = {
        { "exact", 0.5625, false, 375, 375 / 0.5625, true },
        { "the height rounded down", 0.5625, false, 375, 666, true },
        { "the height rounded up", 0.5625, false, 375, 667, true },
        { "two pixels short", 0.5625, false, 375, 664.5, false },
        { "with the panel", 0.5625, true, 375, 666, true },
        { "the panel taken for video", 0.5625, false, 375 + 280, 666, false },
        { "landscape, the width off by a pixel", 16.0 / 9.0, false, 1201, 675, true },
        { "a drag that took any shape", 0.5625, false, 455, 667, false },
    };
    for (const auto& c : cases)
        EXPECT_EQ(
            geometry(c.ratio, c.ratio > 1, c.panel).keepsRatio(frameFor(c.videoWidth, c.videoHeight, c.panel)), c.keeps)
            << c.name;

    // The bars and the 38-point toolbar count, giving 40 × 68. The title bar, the side borders and
    // the 4 points at the bottom are left out.
    expectSize(geometry(0.5625, false).baseClientSize(), 40, 30 + 38);
    expectSize(geometry(0.5625, false, true).baseClientSize(), 40 + 280, 30 + 38);
}

// The video takes the cell's width less everything around it, unless the height that follows is
// too large for the cell; then the height decides and the width follows.
TEST(StreamWindowGeometryTest, TilingSizeWithinACell)
{
    // The chrome's side borders make the frame 20 points wider than the content.
    struct Case {
        double ratio;
        bool landscape;
        bool panel;
        double cellWidth;
        // Without a cell height the width alone decides.
        std::optional<double> cellHeight;
        double videoWidth;
        double videoHeight;
    };
    // A cell of 300 leaves 300 - 20 - 40 = 240 for the video, which makes it 426.67 high. If the
    // cell is 400 high, 300 remains after the bars and the chrome, so the height limits and the
    // width becomes 168.75. With the panel, 600 leaves 260. Where nothing would remain, the
    // limiting side is held at one point, which keeps the size positive.
    const Case cases[] = {
        { 0.5625, false, false, 300, std::nullopt, 240, 426.6666666666667 },
        // Available video height 300: the height limits.
        { 0.5625, false, false, 300, 300 + 30 + extraHeight, 168.75, 300 },
        // A roomy cell height leaves the width-driven size.
        { 0.5625, false, false, 300, 1000, 240, 426.6666666666667 },
        { 0.5625, false, true, 600, std::nullopt, 260, 260 / 0.5625 },
        { 16.0 / 9.0, true, false, 400, std::nullopt, 340, 340 / (16.0 / 9.0) },
        { 0, true, false, 400, std::nullopt, 340, 340 / (16.0 / 9.0) },
        // No minimum applies; a cell narrower than the chrome still leaves one point.
        { 0.5625, false, false, 30, std::nullopt, 1, 1 / 0.5625 },
        { 0.5625, false, false, 300, 10, 0.5625, 1 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "cell " << c.cellWidth << " ratio " << c.ratio);
        const QSizeF frame = geometry(c.ratio, c.landscape, c.panel).tilingFrameSize(c.cellWidth, c.cellHeight);
        expectSize(converter().contentSizeForFrame(frame), c.videoWidth + 40 + (c.panel ? 280 : 0), c.videoHeight + 30);
    }
}

// Each side of the minimum is lowered on its own to the tiled size, and never raised. The normal
// minimum is 235 × 411.11, so a tile of 100 × 900 gives 100 × 411.11. Without this, a window could
// not take a tile smaller than its usual minimum.
TEST(StreamWindowGeometryTest, MinimumLoweredForATiledSize)
{
    const StreamWindowGeometry g = geometry(0.5625, false);
    const QSizeF minimum = g.minimumFrameSize();
    expectSize(g.minimumFrameSizeAllowing(QSizeF(100, 900)), 100, minimum.height());
    expectSize(g.minimumFrameSizeAllowing(QSizeF(900, 100)), minimum.width(), 100);
    expectSize(g.minimumFrameSizeAllowing(QSizeF(900, 900)), minimum.width(), minimum.height());
}

TEST(StreamWindowGeometryTest, RotationValuesAndOrientation)
{
    // Value 3 gives -90 and not 270. Values outside 0 to 3 count as no rotation.
    const std::pair<int, double> values[] = { { 0, 0 }, { 1, 90 }, { 2, 180 }, { 3, -90 }, { 4, 0 }, { -1, 0 } };
    for (const auto& [value, degrees] : values)
        EXPECT_EQ(StreamWindowGeometry::degreesForRotationValue(value), degrees) << value;

    // Whole turns and the sign do not matter: 450 is 360 + 90, and -270 is a quarter turn as well.
    // The fraction is cut off, not rounded, so 89.9 counts as 89 and 90.7 as 90. NaN and 1e300 do
    // not fit an integer and have to come out as portrait.
    const std::pair<double, bool> degrees[] = {
        { 0, false },
        { 90, true },
        { 180, false },
        { -90, true },
        { 270, true },
        { -270, true },
        { 360, false },
        { 450, true },
        { -450, true },
        { 89.9, false },
        { 90.7, true },
        { -180, false },
        { 630, true },
        { 1e300, false },
        { std::nan(""), false },
    };
    for (const auto& [value, landscape] : degrees)
        EXPECT_EQ(StreamWindowGeometry::isLandscapeRotation(value), landscape) << value;
}

// A change of orientation calls for a new fit. Within the same orientation, different degrees only
// turn the picture, and equal degrees mean there is nothing to do.
TEST(StreamWindowGeometryTest, RotationChangeDecision)
{
    struct Case {
        bool currentLandscape;
        double currentDegrees;
        int rotationValue;
        RotationChange change;
    };
    const Case cases[] = {
        { false, 0, 0, RotationChange::none },
        { false, 0, 1, RotationChange::rotateAndRefit },
        { false, 0, 3, RotationChange::rotateAndRefit },
        { true, 90, 0, RotationChange::rotateAndRefit },
        { true, 90, 2, RotationChange::rotateAndRefit },
        // A turn within one orientation turns the picture and keeps the size.
        { false, 0, 2, RotationChange::rotateKeepingSize },
        { false, 180, 0, RotationChange::rotateKeepingSize },
        { true, 90, 3, RotationChange::rotateKeepingSize },
        { true, -90, 1, RotationChange::rotateKeepingSize },
        { true, -90, 3, RotationChange::none },
    };
    for (const Case& c : cases) {
        // The new orientation is derived from the degrees, so the two arguments passed below
        // cannot contradict each other.
        const double degrees = StreamWindowGeometry::degreesForRotationValue(c.rotationValue);
        EXPECT_EQ(StreamWindowGeometry::rotationChange(c.currentLandscape, c.currentDegrees,
                      StreamWindowGeometry::isLandscapeRotation(degrees), degrees),
            c.change)
            << c.currentLandscape << " " << c.currentDegrees << " → " << c.rotationValue;
    }
}

// The short side of the video survives the turn and the long side is worked out from the default
// ratio of the new orientation. The window therefore returns to its old size after turning there
// and back, unless the minimum had to raise it.
TEST(StreamWindowGeometryTest, RotationFitKeepsTheShortSide)
{
    struct Case {
        bool toLandscape;
        bool panel;
        QSizeF previousVideo;
        double videoWidth;
        double videoHeight;
    };
    // To landscape, the old width of 375 becomes the height and 375 × 16 / 9 = 666.67 the width.
    // With the panel, an old width of 200 gives a video of 355.56 × 200. Back to portrait, an old
    // height of 150 is raised to 175, which gives the same result as exactly 175.
    const Case cases[] = {
        // Portrait 375 × 666.67 to landscape: the height takes the old width.
        { true, false, { 375, 666.6666666666666 }, 666.6666666666666, 375 },
        // And back: the width takes the old height.
        { false, false, { 666.6666666666666, 375 }, 375, 666.6666666666666 },
        // An old width below 175 is raised; the width is at least 311.11.
        { true, false, { 100, 300 }, minLong, 175 },
        { true, true, { 200, 400 }, 200 * 16.0 / 9.0, 200 },
        // Portrait after landscape with an old video height of 150 (or exactly 175).
        { false, false, { 400, 150 }, 175, minLong },
        { false, false, { 400, 175 }, 175, minLong },
        { false, true, { 600, 300 }, 300, 300 / 0.5625 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "to landscape " << c.toLandscape << " from " << c.previousVideo.width()
                                        << "x" << c.previousVideo.height());
        // A ratio applied earlier is dropped.
        const StreamWindowGeometry g = geometry(1.3, c.toLandscape, c.panel);
        const StreamWindowResize r = g.rotationFit(c.previousVideo);
        const double panel = c.panel ? 280 : 0;
        expectSize(r.contentSize, c.videoWidth + 40 + panel, c.videoHeight + 30);
        expectSize(r.frameSize, c.videoWidth + 40 + panel + extraWidth, c.videoHeight + 30 + extraHeight);
        expectSize(r.minimumFrameSize, g.minimumFrameSize().width(), g.minimumFrameSize().height());
        // The ratio returned is the default one and not the 1.3 the geometry was built with, so it
        // matches the size returned beside it.
        EXPECT_NEAR(r.aspectRatio, c.toLandscape ? 16.0 / 9.0 : 0.5625, tolerance);
        // The fitted frame is never below its own minimum; otherwise applying the minimum would
        // force the window to another size.
        EXPECT_LE(r.minimumFrameSize.width(), r.frameSize.width() + tolerance);
        EXPECT_LE(r.minimumFrameSize.height(), r.frameSize.height() + tolerance);
    }
}
