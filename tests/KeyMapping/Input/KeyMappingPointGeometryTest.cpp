/*
 * Checks the arithmetic that turns normalized points, from 0 to 1 with y down, into places on
 * views and on the phone. The first two tests cover pure functions: clamping a point into a
 * rectangle's size, and moving a centre towards the held directions. The other two lay out real
 * widgets and compare one point in several coordinate systems: overlay, player, main view and
 * touch view, the last with y up. Without a player only the overlay point remains, and
 * touchPlacement() falls back to it.
 */
#include "qel/KeyMapping/Input/KeyMappingPointGeometry.h"
#include "qel/Streaming/CloudPhonePlayerView.h"
#include "qel/Streaming/CloudPhoneTouchView.h"
#include "tests/KeyMapping/KeyMappingTestSupport.h"

#include <gtest/gtest.h>

#include <QWidget>

#include <algorithm>
#include <cmath>

using namespace qel;
using namespace qel::test;

namespace {

using D = KeyMappingDirection;

// The tolerance absorbs rounding, for instance in the diagonal cases, and the label tells which
// table row failed.
void expectNear(QPointF actual, QPointF expected, const std::string& label)
{
    EXPECT_NEAR(actual.x(), expected.x(), 1e-4) << label;
    EXPECT_NEAR(actual.y(), expected.y(), 1e-4) << label;
}

} // namespace

TEST(KeyMappingPointGeometryTest, ClampNormalizedPoint)
{
    struct Case {
        const char* label;
        QPointF point;
        QRectF rect;
        QPointF expected;
    };
    // Clamping comes before scaling: 1.3 becomes 1 and then 800. The result is relative to the
    // rectangle, so (1, 1) in the one at (50, 60) gives its size, (200, 100). In the last row the
    // width is 0 and the height only 0.5; both count as 1, so the point comes back unchanged.
    const Case cases[] = {
        { "inside", { 0.25, 0.5 }, { 0, 0, 400, 800 }, { 100, 400 } },
        { "below 0 and above 1", { -0.2, 1.3 }, { 0, 0, 400, 800 }, { 0, 800 } },
        { "the origin of the rectangle does not count", { 1, 1 }, { 50, 60, 200, 100 }, { 200, 100 } },
        { "an empty rectangle counts as 1 by 1", { 0.5, 0.75 }, { 0, 0, 0, 0.5 }, { 0.5, 0.75 } },
    };
    for (const Case& c : cases)
        expectNear(clampNormalizedPoint(c.point, c.rect), c.expected, c.label);
}

TEST(KeyMappingPointGeometryTest, MoveTargetPoint)
{
    // About 0.0707 on each axis, so that a diagonal reaches no further from the centre than a
    // straight direction.
    const double diagonal = 0.1 / std::sqrt(2.0);
    struct Case {
        const char* label;
        KeyMappingItem item;
        KeyMappingDirections directions;
        QPointF expected;
    };
    // Directions add up before the radius is applied. With up, down and left the vertical parts
    // cancel and left keeps the full radius: 0.5 - 0.1 = 0.4. Clamping comes last, so 0.95 + 0.12
    // ends at 1.
    const Case cases[] = {
        { "no direction: the centre", moveAt({ 0.5, 0.5 }, 0.1), {}, { 0.5, 0.5 } },
        { "up", moveAt({ 0.5, 0.5 }, 0.1), { D::up }, { 0.5, 0.4 } },
        { "right", moveAt({ 0.5, 0.5 }, 0.1), { D::right }, { 0.6, 0.5 } },
        { "up and left: the radius along the diagonal", moveAt({ 0.5, 0.5 }, 0.1), { D::up, D::left },
            { 0.5 - diagonal, 0.5 - diagonal } },
        { "down and right", moveAt({ 0.5, 0.5 }, 0.1), { D::down, D::right }, { 0.5 + diagonal, 0.5 + diagonal } },
        { "opposite directions cancel", moveAt({ 0.5, 0.5 }, 0.1), { D::up, D::down }, { 0.5, 0.5 } },
        { "three directions: two cancel", moveAt({ 0.5, 0.5 }, 0.1), { D::up, D::down, D::left }, { 0.4, 0.5 } },
        { "clamped at the edge", moveAt({ 0.05, 0.5 }, 0.12), { D::left }, { 0, 0.5 } },
        { "clamped at the far edge", moveAt({ 0.5, 0.95 }, 0.12), { D::down }, { 0.5, 1 } },
        { "an absent radius is 0.12", moveAt({ 0.5, 0.5 }, std::nullopt), { D::down }, { 0.5, 0.62 } },
        { "a tap mapping keeps its point", KeyMappingItem(KeyMappingType::tap, { 0.3, 0.2 }), { D::up }, { 0.3, 0.2 } },
    };
    for (const Case& c : cases)
        expectNear(moveTargetPoint(c.item, c.directions), c.expected, c.label);
}

// The stream area as the window lays it out: a player inside mainView at an offset (as while
// the window is being fitted), its touch view on the picture, and the overlay laid on it.
// Touches are measured across the touch view, whatever view the overlay points are in.
TEST(KeyMappingPointGeometryTest, PlacesPointsOnTheTouchView)
{
    QWidget window;
    window.resize(600, 900);
    QWidget mainView(&window);
    mainView.setGeometry(20, 30, 400, 800);
    QWidget overlay(&window);
    // Lies 100 below the top of mainView, exactly over the player created next, so overlay and
    // player coordinates agree in the rows that use it.
    overlay.setGeometry(20, 130, 400, 600);
    CloudPhonePlayerView player(QStringLiteral("7"), QRect(0, 100, 400, 600), &mainView);
    const CloudPhoneTouchView* touch = player.touchView();
    // The touch view fills the whole player here. The expected touch points rely on that height of
    // 600, so the test stops if it differs.
    ASSERT_EQ(touch->size(), QSize(400, 600));

    struct Case {
        const char* label;
        const QWidget* view;
        QPointF normalized;
        QPointF overlay;
        QPointF touch; // y up
        QPointF mainView;
    };
    // In the last row the overlay point spans mainView's full height, 0.75 × 800 = 600, while the
    // touch spans the picture: 0.75 × 600 = 450 from the top, which is 150 with y up and 100 + 450
    // = 550 in mainView.
    const Case cases[] = {
        { "centre, placed in the overlay", &overlay, { 0.5, 0.5 }, { 200, 300 }, { 200, 300 }, { 200, 400 } },
        { "top-left of the picture", &overlay, { 0, 0 }, { 0, 0 }, { 0, 600 }, { 0, 100 } },
        { "clamped before it is placed", &overlay, { 1.5, -1 }, { 400, 0 }, { 400, 600 }, { 400, 100 } },
        { "overlay points in mainView, touches on the picture", &mainView, { 0.25, 0.75 }, { 100, 600 }, { 100, 150 },
            { 100, 550 } },
    };
    for (const Case& c : cases) {
        const KeyMappingPlacementViews views { c.view, &mainView, &player };
        const KeyMappingPointGeometry geometry = pointGeometry(c.normalized, views);
        expectNear(geometry.overlayPoint, c.overlay, c.label);
        // Holds even for the row at (1.5, -1), so this field does not carry the point as it was
        // before clamping.
        EXPECT_EQ(geometry.overlayUnclampedPoint, geometry.overlayPoint) << c.label;
        // An assertion that ends the test, because the optional is dereferenced right after it.
        ASSERT_TRUE(geometry.touchPoint) << c.label;
        expectNear(*geometry.touchPoint, c.touch, c.label);
        ASSERT_TRUE(geometry.playerPoint && geometry.mainViewPoint) << c.label;
        // The player starts 100 below mainView's top, so its own coordinates are smaller by that
        // in y.
        expectNear(*geometry.playerPoint, c.mainView - QPointF(0, 100), c.label);
        expectNear(*geometry.mainViewPoint, c.mainView, c.label);
        // With a player present the shortcut has to return the touch point and not the overlay
        // point.
        expectNear(touchPlacement(c.normalized, views), c.touch, c.label);
        // The touch view turns the point into the device's picture: the same normalized place.
        const QJTouchObc onDevice = touch->makeTouch(*geometry.touchPoint, 1);
        // The device counts y downwards again: 150 of 600 from the bottom comes back as 0.75. The
        // expected value is clamped because (1.5, -1) arrives as (1, 0).
        EXPECT_NEAR(onDevice.x(), std::clamp(c.normalized.x(), 0.0, 1.0), 1e-4) << c.label;
        EXPECT_NEAR(onDevice.y(), std::clamp(c.normalized.y(), 0.0, 1.0), 1e-4) << c.label;
    }
}

TEST(KeyMappingPointGeometryTest, WithoutAPlayerOnlyTheOverlayPoint)
{
    QWidget mainView;
    mainView.resize(300, 500);
    const KeyMappingPlacementViews views { &mainView, &mainView, nullptr };
    const KeyMappingPointGeometry geometry = pointGeometry({ 0.5, 2 }, views);
    // y = 2 is clamped to 1 and gives the full height of 500.
    EXPECT_EQ(geometry.overlayPoint, QPointF(150, 500));
    EXPECT_FALSE(geometry.touchPoint || geometry.playerPoint || geometry.mainViewPoint);
    // Falls back to the overlay point with y still counted downwards, since there is no touch view
    // to turn it round for.
    EXPECT_EQ(touchPlacement({ 0.5, 2 }, views), QPointF(150, 500));
}
