/*
 * Checks how view points become touches scaled to the view's size, and which calls a gesture sends
 * to the delegate. The geometry test calls TouchGeometry directly. The others drive a touch view
 * by its mouse and simulate methods or by Qt mouse events, while a TouchRecorder turns the calls
 * into text. Since take() empties the recorder, each comparison covers only what was sent since
 * the last take().
 */
#include "TouchRecorder.h"
#include "qel/Streaming/CloudPhoneTouchView.h"
#include "qel/Streaming/TouchGeometry.h"

#include <QCoreApplication>
#include <QMouseEvent>

#include <gtest/gtest.h>

namespace qel {
namespace {

using test::TouchRecorder;

struct CoordinateCase {
    double degrees;
    QPointF point; // view coordinates, y up
    float x, y;
};

// Bounds 400 x 800 throughout; the point (100, 600) lies a quarter in from the left and top.
TEST(TouchGeometry, NormalisesThroughTheRotation)
{
    const QSizeF bounds(400, 800);
    const QPointF p(100, 600);
    // Whole turns make no difference: 450 gives the result of 90, and -450 that of -90 and 270. At
    // 89.999 the flipped point, (-100, -200) from the centre, turns to about (-200, 100), which is
    // (0, 500) in the view and so (0, 0.625).
    const CoordinateCase cases[] = {
        { 0, p, 0.25f, 0.25f },
        { 90, p, 0.75f, 0.25f },
        { -90, p, 0.25f, 0.75f },
        { 270, p, 0.25f, 0.75f },
        { 180, p, 0.75f, 0.75f },
        { 360, p, 0.25f, 0.25f },
        { 450, p, 0.75f, 0.25f },
        { -450, p, 0.25f, 0.75f },
        // Turned by -45 degrees about the centre: the flipped (100, 200) goes to (-12.13, 329.29).
        { 45, p, -0.030330f, 0.411612f },
        // Just off a right angle: the general rotation, and the size is not swapped.
        { 89.999, p, 0.0f, 0.625f },
        // Not clamped outside the bounds.
        { 0, QPointF(-40, 880), -0.1f, -0.1f },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.degrees);
        // The index 7 has no part in the geometry and must come back unchanged.
        const QJTouchObc touch = TouchGeometry::touch(c.point, bounds, c.degrees, true, 7);
        EXPECT_NEAR(touch.x(), c.x, 1e-4);
        EXPECT_NEAR(touch.y(), c.y, 1e-4);
        EXPECT_EQ(touch.index(), 7);
    }
    // Only y is flipped, against the height: 800 - 200 = 600.
    EXPECT_EQ(TouchGeometry::fromWidget(QPointF(100, 200), 800), QPointF(100, 600));
}

class TouchViewTest : public ::testing::Test {
protected:
    TouchViewTest()
    {
        view.resize(400, 800);
        // The members are initialised before this body runs, so the recorder already exists.
        view.delegate = recorder;
    }
    CloudPhoneTouchView view;
    std::shared_ptr<TouchRecorder> recorder = std::make_shared<TouchRecorder>();
};

TEST_F(TouchViewTest, GestureSequences)
{
    const QPointF a(100, 600); // 0.25, 0.25
    const QPointF b(300, 200); // 0.75, 0.75
    // Every move lists all touches held, the mouse as index 0. The first touch sends begin and a
    // move. Lifting one sends a move with its release point, then either a move without it or, if
    // it was the last, end. A tap and a cancel leave out that release move.
    const struct {
        const char* name;
        std::function<void()> gesture;
        QStringList expected;
    } cases[] = {
        { "tap alone", [&] { view.simulateTap(a); }, { "begin", "move 0:0.25,0.25", "end" } },
        { "tap while the mouse is held",
            [&] {
                view.mouseDown(b);
                // Drops the begin and the move of the mouse press, leaving only the tap's calls to
                // compare.
                recorder->take();
                // The mouse holds index 0, so the tap takes 1; as the mouse stays down, the tap
                // finishes with a move and not with end.
                view.simulateTap(a);
            },
            { "move 0:0.75,0.75 1:0.25,0.25", "move 0:0.75,0.75" } },
        { "simulated touches sorted by index",
            [&] {
                view.simulateTouchDown(3, b);
                view.simulateTouchDown(1, a);
                view.simulateTouchMove(1, b);
                view.simulateTouchMove(5, a); // not held: ignored
                view.simulateTouchUp(1, a);
                view.simulateTouchUp(3, b);
            },
            { "begin", "move 3:0.75,0.75", "move 1:0.25,0.25 3:0.75,0.75", "move 1:0.75,0.75 3:0.75,0.75",
                "move 1:0.25,0.25 3:0.75,0.75", "move 3:0.75,0.75", "move 3:0.75,0.75", "end" } },
        { "mouse up while a simulated touch is held",
            [&] {
                view.simulateTouchDown(2, a);
                view.mouseDown(b);
                view.mouseUp(a);
            },
            { "begin", "move 2:0.25,0.25", "move 0:0.75,0.75 2:0.25,0.25", "move 0:0.25,0.25 2:0.25,0.25",
                "move 2:0.25,0.25" } },
        { "cancel with the mouse up and down",
            [&] {
                view.cancelSimulatedTouches(); // nothing simulated: nothing sent
                view.simulateTouchDown(4, a);
                view.cancelSimulatedTouches();
                // With the mouse held, the second cancel sends the remaining touch as a move,
                // where the first one, leaving nothing held, sent end.
                view.mouseDown(a);
                view.simulateTouchDown(4, b);
                view.cancelSimulatedTouches();
            },
            { "begin", "move 4:0.25,0.25", "end", "begin", "move 0:0.25,0.25", "move 0:0.25,0.25 4:0.75,0.75",
                "move 0:0.25,0.25" } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // All cases share one view, and some leave touches held: the second leaves the mouse down.
        // These are released first and the recorder is emptied last, because releasing sends calls
        // too.
        view.cancelSimulatedTouches();
        if (view.isLeftDown())
            view.mouseUp(a);
        recorder->take();
        c.gesture();
        EXPECT_EQ(recorder->take(), c.expected);
    }
}

TEST_F(TouchViewTest, TapWithEverySimulatedFingerDownKeepsThemHeld)
{
    // Leaves only index 0, the mouse's own, for the tap to use.
    for (int index = 1; index <= 9; ++index)
        view.simulateTouchDown(index, QPointF(300, 200));
    recorder->take();
    view.simulateTap(QPointF(100, 600));
    const QStringList calls = recorder->take();
    ASSERT_EQ(calls.size(), 2);
    EXPECT_TRUE(calls[0].startsWith(QStringLiteral("move 0:0.25,0.25 1:0.75,0.75")));
    // The leading space ties the match to an index, since every touch is written after a space.
    EXPECT_FALSE(calls[1].contains(QStringLiteral(" 0:")));
    EXPECT_TRUE(calls[1].contains(QStringLiteral(" 9:")));
    EXPECT_FALSE(calls.contains(QStringLiteral("end")));

    // Ten fingers down: no index is left, the tap is dropped.
    view.mouseDown(QPointF(100, 600));
    recorder->take();
    view.simulateTap(QPointF(200, 400));
    EXPECT_TRUE(recorder->take().isEmpty());
}

void sendMouse(QWidget& widget, QEvent::Type type, const QPoint& position)
{
    // In a Qt release event the button just let go is no longer among those held, though it is
    // still named as the event's cause.
    const Qt::MouseButtons buttons = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, QPointF(position), widget.mapToGlobal(QPointF(position)), Qt::LeftButton, buttons, {});
    // sendEvent delivers before it returns, so the recorder can be read straight away.
    QCoreApplication::sendEvent(&widget, &event);
}

TEST_F(TouchViewTest, MouseEventsFollowTheWidgetEdgeAndTheRotation)
{
    view.show();
    view.setRotationDegrees(90);
    // Qt's y grows downwards: widget (100, 200) is view (100, 600).
    sendMouse(view, QEvent::MouseButtonPress, QPoint(100, 200));
    // Leaving the widget does not end the touch: the next move inside continues it without a new
    // begin.
    sendMouse(view, QEvent::MouseMove, QPoint(-50, 200)); // outside: not sent
    sendMouse(view, QEvent::MouseMove, QPoint(300, 600)); // back inside
    sendMouse(view, QEvent::MouseButtonRelease, QPoint(300, 600));
    // The last position stands twice because the release sends its point again before end.
    EXPECT_EQ(
        recorder->take(), (QStringList { "begin", "move 0:0.75,0.25", "move 0:0.25,0.75", "move 0:0.25,0.75", "end" }));
    EXPECT_FALSE(view.mouseTouchPoint());

    // Without a delegate the state still changes.
    view.delegate.reset();
    view.simulateTouchDown(1, QPointF(1, 1));
    EXPECT_EQ(view.currentTouches().size(), 1);
}

} // namespace
} // namespace qel
