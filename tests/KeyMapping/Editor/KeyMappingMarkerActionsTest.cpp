#include "tests/KeyMapping/Editor/KeyMappingEditorFixture.h"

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
    static bool closeShown(const EditorTestWindow* window, const KeyMappingItem& item)
    {
        const KeyMappingMarkerView* marker = window->markerOf(item);
        return marker && !marker->closeButton()->isHidden();
    }
};

} // namespace

// The marker stays under the pointer while it is dragged, and on the stream at its edge when the
// pointer goes past it, where the mapping's point is held too; on release it is redrawn there.
TEST_F(KeyMappingMarkerActionsTest, DraggingMovesTheMappingWithThePointer)
{
    EditorTestWindow* window = editThePlan(open(131));
    KeyMappingViewModel& model = window->model;
    const KeyMappingOverlayView* overlay = window->editor.keyMappingOverlayContainer();
    const KeyMappingItem j = model.keyMappings[0];
    const KeyMappingItem space = model.keyMappings[1];
    KeyMappingMarkerView* marker = window->markerOf(j);
    const QPoint start = middleInWindow(marker);

    mouse(window->window(), QEvent::MouseButtonPress, start);
    EXPECT_TRUE(closeShown(window, j));
    // The first step beyond the tolerance starts the drag; small steps then follow at once.
    for (const int dx : { 10, 13, 16, 19, 22 }) {
        mouse(window->window(), QEvent::MouseMove, start + QPoint(dx, -dx));
        ASSERT_EQ(window->markerOf(j), marker);
        EXPECT_EQ(middleInWindow(marker), start + QPoint(dx, -dx)) << dx;
    }
    const QPointF moved = model.keyMappings[0].normalizedPoint;
    EXPECT_NEAR(moved.x() * overlay->width(), overlay->mapFrom(window->window(), start).x() + 22, 1);
    EXPECT_NEAR(moved.y() * overlay->height(), overlay->mapFrom(window->window(), start).y() - 22, 1);
    EXPECT_FALSE(closeShown(window, space));

    const QPoint pastTheEdge = inWindow(overlay, QPoint(overlay->width() + 40, overlay->height() / 2));
    mouse(window->window(), QEvent::MouseMove, pastTheEdge);
    EXPECT_EQ(marker->geometry().right(), overlay->rect().right());
    EXPECT_EQ(middleInWindow(marker).y(), pastTheEdge.y());
    mouse(window->window(), QEvent::MouseButtonRelease, pastTheEdge, Qt::NoButton);
    EXPECT_DOUBLE_EQ(model.keyMappings[0].normalizedPoint.x(), 1);
    EXPECT_NEAR(model.keyMappings[0].normalizedPoint.y(), 0.5, 0.01);
    const KeyMappingMarkerView* redrawn = window->markerOf(j);
    ASSERT_NE(redrawn, nullptr);
    EXPECT_EQ(redrawn->geometry(), expectedFrame(model.keyMappings[0], *overlay));
    EXPECT_EQ(redrawn->geometry().right(), overlay->rect().right());
    // A drag is no click: no capture. Only the edited list changed.
    EXPECT_FALSE(model.pendingKeyCapture());
    EXPECT_EQ(model.appliedKeyMappings[0].normalizedPoint, j.normalizedPoint);
}

TEST_F(KeyMappingMarkerActionsTest, TheWheelOverAMoveMarkerChangesItsRadius)
{
    EditorTestWindow* window = editThePlan(open(132));
    KeyMappingViewModel& model = window->model;
    const KeyMappingItem move = model.keyMappings[2];
    const auto radius = [&] { return *model.keyMappings[2].moveRadius; };

    wheel(window->window(), centreInWindow(window->markerOf(move)), { 0, 120 });
    EXPECT_NEAR(radius(), 0.11, 1e-9);
    EXPECT_NEAR(window->markerOf(move)->width(), 200 * 0.11 / 0.12, 1);
    for (int notch = 0; notch < 10; ++notch)
        wheel(window->window(), centreInWindow(window->markerOf(move)), { 0, -120 });
    EXPECT_NEAR(radius(), 0.06, 1e-9);
    EXPECT_EQ(window->markerOf(move)->width(), 100);
    // Sideways to the left grows it.
    wheel(window->window(), centreInWindow(window->markerOf(move)), { -120, 0 });
    EXPECT_NEAR(radius(), 0.07, 1e-9);

    // A tap marker has no radius to change.
    const QList<KeyMappingItem> before = model.keyMappings;
    wheel(window->window(), centreInWindow(window->markerOf(model.keyMappings[0])), { 0, 120 });
    EXPECT_EQ(model.keyMappings, before);
}

// A click: a tap marker captures its key, a move marker opens its edit popover.
TEST_F(KeyMappingMarkerActionsTest, ClickingAMarker)
{
    EditorTestWindow* window = editThePlan(open(133));
    KeyMappingViewModel& model = window->model;
    const KeyMappingItem j = model.keyMappings[0];
    const KeyMappingItem move = model.keyMappings[2];

    const int activations = window->inputActivations;
    click(window->window(), centreInWindow(window->markerOf(j)));
    ASSERT_TRUE(model.pendingKeyCapture());
    EXPECT_EQ(model.pendingKeyCapture()->slot(), KeyMappingSlot::tap(j.id()));
    EXPECT_EQ(model.keyMappingStatusText, QStringLiteral("请按下键盘按键，最多支持 2 个组合键"));
    EXPECT_EQ(window->editor.keyMappingPanelView()->statusLabel()->text(), model.keyMappingStatusText);
    EXPECT_TRUE(closeShown(window, j));
    EXPECT_FALSE(closeShown(window, move));
    // The keys go to the capture.
    EXPECT_EQ(window->inputActivations, activations + 1);
    EXPECT_EQ(window->editor.keyMappingEditPopover(), nullptr);

    click(window->window(), centreInWindow(window->markerOf(move)));
    ASSERT_NE(window->editor.keyMappingEditPopover(), nullptr);
    EXPECT_TRUE(waitUntil([&] { return window->editor.keyMappingEditPopover()->isVisible(); }));
    EXPECT_FALSE(closeShown(window, j));
}

// The pointer on a marker shows its close button alone, for 3 s, or as long as that marker's key
// is being captured; leaving hides it at once.
TEST_F(KeyMappingMarkerActionsTest, CloseButtonsFollowThePointer)
{
    EditorTestWindow* window = editThePlan(open(134));
    KeyMappingViewModel& model = window->model;
    const KeyMappingItem j = model.keyMappings[0];
    const KeyMappingItem space = model.keyMappings[1];
    const QPoint nowhere = inWindow(window->editor.keyMappingOverlayContainer(), QPoint(150, 300));

    enter(window->markerOf(j));
    EXPECT_TRUE(closeShown(window, j));
    enter(window->markerOf(space));
    EXPECT_TRUE(closeShown(window, space));
    EXPECT_FALSE(closeShown(window, j));
    leave(window->markerOf(space), nowhere);
    EXPECT_FALSE(closeShown(window, space));

    enter(window->markerOf(j));
    spin(2500);
    EXPECT_TRUE(closeShown(window, j));
    EXPECT_TRUE(waitUntil([&] { return !closeShown(window, j); }, 1500));

    // J's key being captured: the pointer leaving and coming back shows it for good.
    click(window->window(), centreInWindow(window->markerOf(j)));
    ASSERT_TRUE(model.pendingKeyCapture());
    leave(window->markerOf(j), nowhere);
    enter(window->markerOf(j));
    spin(3300);
    EXPECT_TRUE(closeShown(window, j));
}
