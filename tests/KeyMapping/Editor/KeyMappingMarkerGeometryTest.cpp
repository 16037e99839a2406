/*
 * Checks the arithmetic and the log text of the key-mapping markers with plain numbers, without
 * building a window or widget. The functions form a chain: a mapping and its title's width give a
 * size, the size and a point give a frame, the frame is moved inside the overlay, and the close
 * button and hint are placed from it. Dragging and scrolling go the other way, from pointer and
 * wheel back to a normalized point and a radius. Most tests are tables whose label is printed on
 * failure, so a new rule is best added as a row.
 */
#include "qel/KeyMapping/Editor/KeyMappingMarkerGeometry.h"

#include "tests/KeyMapping/KeyMappingTestSupport.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

using namespace qel;
using namespace qel::test;
namespace G = KeyMappingMarkerGeometry;

TEST(KeyMappingMarkerGeometryTest, MarkerSizes)
{
    const KeyMappingItem tap(KeyMappingType::tap, { 0.5, 0.5 });
    const KeyMappingItem joystick(KeyMappingType::joystick, { 0.5, 0.5 });
    struct Case {
        const char* label;
        KeyMappingItem item;
        double titleWidth;
        QSizeF expected;
    };
    // A move marker is 200 × radius / 0.12 on each side, held between 96 and 260: 0.15 gives 250,
    // 0.03 would give 50 and becomes 96, 0.3 would give 500 and becomes 260. Its title width plays
    // no part. Other markers are 42 high and as wide as the title plus 18, rounded up and held
    // between 42 and 92: 30.2 gives 48.2, so 49, and 200 gives 218, so 92.
    const Case cases[] = {
        { "move at the default radius", moveAt({ 0.5, 0.5 }, 0.12), 0, { 200, 200 } },
        { "move without a radius", moveAt({ 0.5, 0.5 }, std::nullopt), 0, { 200, 200 } },
        { "move below the limit", moveAt({ 0.5, 0.5 }, 0.03), 0, { 96, 96 } },
        { "move from a plan below the scroll limit", moveAt({ 0.5, 0.5 }, 0.05), 0, { 96, 96 } },
        { "move above the limit", moveAt({ 0.5, 0.5 }, 0.3), 0, { 260, 260 } },
        { "move between", moveAt({ 0.5, 0.5 }, 0.15), 500, { 250, 250 } },
        { "one letter", tap, 10, { 42, 42 } },
        { "a title that just fits 42", tap, 24, { 42, 42 } },
        { "rounded up", tap, 30.2, { 49, 42 } },
        { "a long title", tap, 200, { 92, 42 } },
        { "a joystick is a tap", joystick, 40, { 58, 42 } },
    };
    for (const Case& c : cases)
        EXPECT_EQ(G::markerFrameSize(c.item, c.titleWidth), c.expected) << c.label;
}

TEST(KeyMappingMarkerGeometryTest, FramesOfTheMarkerAndItsParts)
{
    // Centred on its point, also at the overlay's corner and edge.
    EXPECT_EQ(G::markerFrame({ 0, 0 }, { 42, 42 }), QRectF(-21, -21, 42, 42));
    // The frame runs from 370 to 430 around x = 400; keeping it on the overlay is a separate step,
    // so nothing is limited here.
    EXPECT_EQ(G::markerFrame({ 400, 0 }, { 60, 42 }), QRectF(370, -21, 60, 42));
    const QRectF marker(100, 200, 60, 42);
    // 18 × 18, 3 beyond the top and right edges.
    EXPECT_EQ(G::closeButtonFrame(marker), QRectF(145, 197, 18, 18));
    // Bottom 18 below the marker's, centred, at least 64 (110 for a move marker) wide.
    EXPECT_EQ(G::hintFrame(marker, KeyMappingType::tap, 20), QRectF(98, 240, 64, 20));
    // The marker's middle is x = 130, so a hint 110 wide starts at 130 − 55 = 75.
    EXPECT_EQ(G::hintFrame(marker, KeyMappingType::move, 20), QRectF(75, 240, 110, 20));
    // A text wider than the minimum widens the hint, here to 163, and it stays centred: 130 − 81.5
    // = 48.5.
    EXPECT_EQ(G::hintFrame(marker, KeyMappingType::tap, 150.5), QRectF(48.5, 240, 163, 20));
    EXPECT_EQ(G::hintText(KeyMappingType::move), QStringLiteral("点击可编辑，滚轮可缩放"));
    EXPECT_EQ(G::hintText(KeyMappingType::joystick), QStringLiteral("点击可编辑"));
}

// Markers and their parts are drawn wholly on the overlay: moved inside by the least, centred
// where they are larger than it; the hint goes above a marker with no room below it.
TEST(KeyMappingMarkerGeometryTest, KeptInsideTheOverlay)
{
    const QRectF overlay(0, 0, 300, 500);
    struct Case {
        const char* label;
        QRectF frame;
        QRectF expected;
    };
    // The axes are treated separately. A frame at 280 and 42 wide would end at 322, so it moves
    // back to 300 − 42 = 258. One 400 wide cannot fit in 300 and starts at (300 − 400) / 2 = −50,
    // while its y of 10 stays as it is.
    const Case cases[] = {
        { "inside: as it is", { 100, 200, 60, 42 }, { 100, 200, 60, 42 } },
        { "a joystick half beyond the left edge", { -50, 300, 250, 250 }, { 0, 250, 250, 250 } },
        { "beyond the right and the top", { 280, -21, 42, 42 }, { 258, 0, 42, 42 } },
        { "at the bottom-right corner", { 279, 479, 42, 42 }, { 258, 458, 42, 42 } },
        { "wider than the overlay: centred", { 10, 10, 400, 42 }, { -50, 10, 400, 42 } },
    };
    for (const Case& c : cases)
        EXPECT_EQ(G::keptInside(c.frame, overlay), c.expected) << c.label;

    // The hint: under the marker, moved in from the right edge; above the marker at the bottom.
    EXPECT_EQ(G::hintFrame({ 100, 200, 60, 42 }, KeyMappingType::tap, 20, overlay), QRectF(98, 240, 64, 20));
    // Centred on x = 279 the hint would end at 360.5, so it moves left until it ends at 300: 300 −
    // 163 = 137.
    EXPECT_EQ(G::hintFrame({ 258, 200, 42, 42 }, KeyMappingType::tap, 150.5, overlay), QRectF(137, 240, 163, 20));
    // Below the marker the hint would reach 500 + 18 = 518, past the overlay's 500. Above, it
    // starts 18 over the marker's top, 458 − 18 = 440, and overlaps the marker by 2 just as it
    // does below.
    EXPECT_EQ(G::hintFrame({ 100, 458, 60, 42 }, KeyMappingType::tap, 20, overlay), QRectF(98, 440, 64, 20));
}

TEST(KeyMappingMarkerGeometryTest, DirectionLabelsSitEighteenPercentIn)
{
    // The sides differ so that a mix-up of the axes shows: 18% is 36 across and 18 down, and the
    // far labels lie at 200 − 36 = 164 and 100 − 18 = 82.
    const QSizeF size(200, 100);
    EXPECT_EQ(G::directionLabelCentre(KeyMappingDirection::up, size), QPointF(100, 18));
    EXPECT_EQ(G::directionLabelCentre(KeyMappingDirection::left, size), QPointF(36, 50));
    EXPECT_EQ(G::directionLabelCentre(KeyMappingDirection::down, size), QPointF(100, 82));
    EXPECT_EQ(G::directionLabelCentre(KeyMappingDirection::right, size), QPointF(164, 50));
}

TEST(KeyMappingMarkerGeometryTest, TitleFontFitsTheMarkerLessThreeEachSide)
{
    // A title whose width grows 4 per size and whose height is the size.
    const auto measure
        = [](double widthAt15) { return [widthAt15](int size) { return QSizeF(widthAt15 - 4 * (15 - size), size); }; };
    struct Case {
        const char* label;
        QSizeF marker;
        double widthAt15;
        int expected;
    };
    // A marker of 42 leaves 36 for the title. A width of 40 at size 15 is 36 at 14, which fits; 60
    // comes down to 36 only at 9; 61 is still 37 there, so the answer is the floor of 8. A height
    // of 19 leaves 13, which limits the size although the title is narrow. An empty marker leaves
    // less than nothing and also gets 8.
    const Case cases[] = {
        { "fits at 15", { 42, 42 }, 36, 15 },
        { "one size down", { 42, 42 }, 40, 14 },
        { "down to 9", { 42, 42 }, 60, 9 },
        { "nothing fits: 8", { 42, 42 }, 61, 8 },
        { "too low for 15", { 92, 19 }, 10, 13 },
        { "an empty marker", { 0, 0 }, 0, 8 },
    };
    for (const Case& c : cases)
        EXPECT_EQ(G::fittedTitleFontSize(c.marker, measure(c.widthAt15)), c.expected) << c.label;
}

TEST(KeyMappingMarkerGeometryTest, LogLineOfATapAndAMoveMarker)
{
    KeyMappingItem tap(KeyMappingType::tap, { 0.5, 0.25 });
    tap.keyCode = 13;
    tap.windowsKey = 87;
    tap.keyDisplayName = QStringLiteral("W");
    tap.actionDescription = QStringLiteral("攻击");
    KeyMappingPointGeometry placed;
    // Both overlay points are equal, which is why the line says clamped=false.
    placed.overlayPoint = placed.overlayUnclampedPoint = { 180, 160 };
    placed.touchPoint = QPointF(180, 480);
    placed.playerPoint = QPointF(180, 160);
    placed.mainViewPoint = QPointF(180, 160);
    EXPECT_EQ(G::markerLogLine(tap, placed, { 360, 640 }),
        QStringLiteral("[KEYMAPPING] id=") + tap.idText()
            + QStringLiteral(" type=tap key=W macKeyCode=13 windowsKey=87 secondWindowsKey=nil directions=- "
                             "viewNormalizedLeftTop=(0.50,0.25) rawTouch=(180.00,480.00) playerPoint=(180.00,160.00) "
                             "mainViewPoint=(180.00,160.00) overlayUnclamped=(180.00,160.00) "
                             "overlayFinal=(180.00,160.00) overlayBounds=360.00x640.00 clamped=false "
                             "description=攻击"));

    // This point lies outside 0 to 1 and is logged as it is. The clamped flag still reads false,
    // since it follows the two overlay points given below and not the mapping's own point.
    KeyMappingItem walk(KeyMappingType::move, { 1.5, -0.2 });
    // A direction without a binding keeps its place in the log as nil, so the order up, left,
    // down, right does not shift.
    walk.directionBindings.erase(KeyMappingDirection::left);
    // The touch, player and main view points are left unset and must be logged as nil, not as
    // zeros.
    KeyMappingPointGeometry clampedOnly;
    clampedOnly.overlayPoint = clampedOnly.overlayUnclampedPoint = { 360, 0 };
    EXPECT_EQ(G::markerLogLine(walk, clampedOnly, { 360, 640 }),
        QStringLiteral("[KEYMAPPING] id=") + walk.idText()
            + QStringLiteral(" type=move key=WASD macKeyCode=nil windowsKey=nil secondWindowsKey=nil "
                             "directions=up:W(mac:13,win:87),left:nil(mac:nil,win:nil),down:S(mac:1,win:83),"
                             "right:D(mac:2,win:68) viewNormalizedLeftTop=(1.50,-0.20) rawTouch=nil playerPoint=nil "
                             "mainViewPoint=nil overlayUnclamped=(360.00,0.00) overlayFinal=(360.00,0.00) "
                             "overlayBounds=360.00x640.00 clamped=false description=-"));
}

TEST(KeyMappingMarkerGeometryTest, DraggingPlacesThePointAndTheMarker)
{
    struct Case {
        const char* label;
        QPointF pointer;
        QSizeF overlay;
        QPointF point;
    };
    // The pointer is divided by the overlay's size and held to 0 to 1: 90 / 360 = 0.25, and 500 /
    // 360 becomes 1. A side below one pixel counts as 1, so a height of 0 gives 3 / 1, held to 1,
    // instead of a division by zero.
    const Case cases[] = {
        { "inside", { 90, 160 }, { 360, 640 }, { 0.25, 0.25 } },
        { "past the right edge", { 500, 320 }, { 360, 640 }, { 1, 0.5 } },
        { "above and left of the overlay", { -20, -1 }, { 360, 640 }, { 0, 0 } },
        { "on the bottom-right corner", { 360, 640 }, { 360, 640 }, { 1, 1 } },
        { "an overlay of one pixel does not divide", { 0.4, 3 }, { 1, 0 }, { 0.4, 1 } },
    };
    for (const Case& c : cases)
        EXPECT_EQ(G::draggedNormalizedPoint(c.pointer, c.overlay), c.point) << c.label;

    // The marker follows the pointer without limits; an empty marker counts half of 42.
    EXPECT_EQ(G::draggedMarkerFrame({ 500, 320 }, { 60, 42 }), QRectF(470, 299, 60, 42));
    // The frame keeps its size of 0 while its corner moves by 21 each way, 100 − 21 = 79.
    EXPECT_EQ(G::draggedMarkerFrame({ 100, 100 }, { 0, 0 }), QRectF(79, 79, 0, 0));
}

TEST(KeyMappingMarkerGeometryTest, ScrollingChangesTheRadiusWithinItsLimits)
{
    struct Case {
        const char* label;
        std::optional<double> radius;
        QPointF delta; // horizontal, vertical
        std::optional<double> expected;
    };
    // Only the direction of the movement counts: −1 and −120 are both one step of 0.01. The result
    // is held between 0.06 and 0.2, so 0.03 + 0.01 = 0.04 comes up to 0.06. No movement gives no
    // value, which differs from a step that ends on the same radius.
    const Case cases[] = {
        { "up one step", 0.12, { 0, 1 }, 0.13 },
        { "down one step", 0.12, { 0, -120 }, 0.11 },
        { "held at the top", 0.2, { 0, 1 }, 0.2 },
        { "held at the bottom", 0.06, { 0, -1 }, 0.06 },
        { "a plan's radius below the limit comes up to it", 0.03, { 0, 1 }, 0.06 },
        { "horizontal only, to the left, grows", 0.12, { -1, 0 }, 0.13 },
        { "horizontal only, to the right, shrinks", 0.12, { 1, 0 }, 0.11 },
        { "vertical wins over horizontal", 0.12, { 1, 1 }, 0.13 },
        { "no radius counts as 0.12", std::nullopt, { 0, 1 }, 0.13 },
        { "no movement changes nothing", 0.12, { 0, 0 }, std::nullopt },
    };
    for (const Case& c : cases) {
        const std::optional<double> radius = G::scrolledMoveRadius(c.radius, c.delta.x(), c.delta.y());
        // Must stop the test on a mismatch, because the comparison below reads the expected value,
        // which may be absent.
        ASSERT_EQ(radius.has_value(), c.expected.has_value()) << c.label;
        if (radius) {
            // Compared with a tolerance because sums such as 0.12 + 0.01 are not exact in floating
            // point.
            EXPECT_NEAR(*radius, *c.expected, 1e-9) << c.label;
        }
    }
}
