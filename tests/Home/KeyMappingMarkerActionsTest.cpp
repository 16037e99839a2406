#include "KeyMappingEditorFixture.h"

using namespace qel;
using namespace qel::test;

namespace {

// The markers of an open panel under the mouse and the wheel, as the window delivers them.
class KeyMappingMarkerActionsTest : public KeyMappingEditorFixture {
protected:
    // The exact middle of a widget of even size (QRect::center() lies half a pixel up and left).
    static QPoint middleInWindow(const QWidget* widget)
    {
        return inWindow(widget, QPoint(widget->width() / 2, widget->height() / 2));
    }
    static bool closeShown(AspectRatioWindowController* window, const KeyMappingItem& item)
    {
        const KeyMappingMarkerView* marker = markerOf(window, item);
        return marker && !marker->closeButton()->isHidden();
    }
};

} // namespace

// The marker stays under the pointer while it is dragged, and on the stream at its edge when the
// pointer goes past it, where the mapping's point is held too; on release it is redrawn there.
TEST_F(KeyMappingMarkerActionsTest, DraggingMovesTheMappingWithThePointer)
{
    AspectRatioWindowController* window = editThePlan(open(131));
    KeyMappingViewModel& model = window->keyMappingViewModel();
    const KeyMappingOverlayView* overlay = window->keyMappingOverlayContainer();
    const KeyMappingItem j = model.keyMappings[0];
    const KeyMappingItem space = model.keyMappings[1];
    KeyMappingMarkerView* marker = markerOf(window, j);
    const QPoint start = middleInWindow(marker);

    mouse(window, QEvent::MouseButtonPress, start);
    EXPECT_TRUE(closeShown(window, j));
    // The first step beyond the tolerance starts the drag; small steps then follow at once.
    for (const int dx : { 10, 13, 16, 19, 22 }) {
        mouse(window, QEvent::MouseMove, start + QPoint(dx, -dx));
        ASSERT_EQ(markerOf(window, j), marker);
        EXPECT_EQ(middleInWindow(marker), start + QPoint(dx, -dx)) << dx;
    }
    const QPointF moved = model.keyMappings[0].normalizedPoint;
    EXPECT_NEAR(moved.x() * overlay->width(), overlay->mapFrom(window->window(), start).x() + 22, 1);
    EXPECT_NEAR(moved.y() * overlay->height(), overlay->mapFrom(window->window(), start).y() - 22, 1);
    EXPECT_FALSE(closeShown(window, space));

    const QPoint pastTheEdge = inWindow(overlay, QPoint(overlay->width() + 40, overlay->height() / 2));
    mouse(window, QEvent::MouseMove, pastTheEdge);
    EXPECT_EQ(marker->geometry().right(), overlay->rect().right());
    EXPECT_EQ(middleInWindow(marker).y(), pastTheEdge.y());
    mouse(window, QEvent::MouseButtonRelease, pastTheEdge, Qt::NoButton);
    EXPECT_DOUBLE_EQ(model.keyMappings[0].normalizedPoint.x(), 1);
    EXPECT_NEAR(model.keyMappings[0].normalizedPoint.y(), 0.5, 0.01);
    const KeyMappingMarkerView* redrawn = markerOf(window, j);
    ASSERT_NE(redrawn, nullptr);
    EXPECT_EQ(redrawn->geometry(), expectedFrame(model.keyMappings[0], *overlay));
    EXPECT_EQ(redrawn->geometry().right(), overlay->rect().right());
    // A drag is no click: no capture. Only the edited list changed.
    EXPECT_FALSE(model.pendingKeyCapture());
    EXPECT_EQ(model.appliedKeyMappings[0].normalizedPoint, j.normalizedPoint);
}

TEST_F(KeyMappingMarkerActionsTest, TheWheelOverAMoveMarkerChangesItsRadius)
{
    AspectRatioWindowController* window = editThePlan(open(132));
    KeyMappingViewModel& model = window->keyMappingViewModel();
    const KeyMappingItem move = model.keyMappings[2];
    const auto radius = [&] { return *model.keyMappings[2].moveRadius; };

    wheel(window, centreInWindow(markerOf(window, move)), { 0, 120 });
    EXPECT_NEAR(radius(), 0.11, 1e-9);
    EXPECT_NEAR(markerOf(window, move)->width(), 200 * 0.11 / 0.12, 1);
    for (int notch = 0; notch < 10; ++notch)
        wheel(window, centreInWindow(markerOf(window, move)), { 0, -120 });
    EXPECT_NEAR(radius(), 0.06, 1e-9);
    EXPECT_EQ(markerOf(window, move)->width(), 100);
    // Sideways to the left grows it.
    wheel(window, centreInWindow(markerOf(window, move)), { -120, 0 });
    EXPECT_NEAR(radius(), 0.07, 1e-9);

    // A tap marker has no radius to change.
    const QList<KeyMappingItem> before = model.keyMappings;
    wheel(window, centreInWindow(markerOf(window, model.keyMappings[0])), { 0, 120 });
    EXPECT_EQ(model.keyMappings, before);
}

// A click: a tap marker captures its key, a move marker opens its edit popover.
TEST_F(KeyMappingMarkerActionsTest, ClickingAMarker)
{
    AspectRatioWindowController* window = editThePlan(open(133));
    KeyMappingViewModel& model = window->keyMappingViewModel();
    const KeyMappingItem j = model.keyMappings[0];
    const KeyMappingItem move = model.keyMappings[2];

    click(window, centreInWindow(markerOf(window, j)));
    ASSERT_TRUE(model.pendingKeyCapture());
    EXPECT_EQ(model.pendingKeyCapture()->slot(), KeyMappingSlot::tap(j.id()));
    EXPECT_EQ(model.keyMappingStatusText, QStringLiteral("请按下键盘按键，最多支持 2 个组合键"));
    EXPECT_EQ(window->keyMappingPanelView()->statusLabel()->text(), model.keyMappingStatusText);
    EXPECT_TRUE(closeShown(window, j));
    EXPECT_FALSE(closeShown(window, move));
    EXPECT_TRUE(window->mainView()->hasFocus());
    EXPECT_EQ(window->keyMappingEditPopover(), nullptr);

    click(window, centreInWindow(markerOf(window, move)));
    ASSERT_NE(window->keyMappingEditPopover(), nullptr);
    EXPECT_TRUE(waitUntil([&] { return window->keyMappingEditPopover()->isVisible(); }));
    EXPECT_FALSE(closeShown(window, j));
}

// The pointer on a marker shows its close button alone, for 3 s, or as long as that marker's key
// is being captured; leaving hides it at once.
TEST_F(KeyMappingMarkerActionsTest, CloseButtonsFollowThePointer)
{
    AspectRatioWindowController* window = editThePlan(open(134));
    KeyMappingViewModel& model = window->keyMappingViewModel();
    const KeyMappingItem j = model.keyMappings[0];
    const KeyMappingItem space = model.keyMappings[1];
    const QPoint nowhere = inWindow(window->keyMappingOverlayContainer(), QPoint(150, 300));

    enter(markerOf(window, j));
    EXPECT_TRUE(closeShown(window, j));
    enter(markerOf(window, space));
    EXPECT_TRUE(closeShown(window, space));
    EXPECT_FALSE(closeShown(window, j));
    leave(markerOf(window, space), nowhere);
    EXPECT_FALSE(closeShown(window, space));

    enter(markerOf(window, j));
    spin(2500);
    EXPECT_TRUE(closeShown(window, j));
    EXPECT_TRUE(waitUntil([&] { return !closeShown(window, j); }, 1500));

    // J's key being captured: the pointer leaving and coming back shows it for good.
    click(window, centreInWindow(markerOf(window, j)));
    ASSERT_TRUE(model.pendingKeyCapture());
    leave(markerOf(window, j), nowhere);
    enter(markerOf(window, j));
    spin(3300);
    EXPECT_TRUE(closeShown(window, j));
}
