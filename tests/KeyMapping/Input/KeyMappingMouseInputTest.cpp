#include "tests/KeyMapping/Input/KeyMappingInputFixture.h"

using namespace qel;
using namespace qel::test;

namespace {

using D = KeyMappingDirection;
using Kind = KeyMappingMouseEvent::Kind;
using DragMode = ImportedMouseConfiguration::DragMode;

// The Mac key code of F, sent to start and stop the configuration from mouseLookOnF().
constexpr quint16 macF = 3;

// The position (200, 400) is the middle of the 400 by 800 stream area, so an event counts as
// inside the player unless a test moves it. Movement is passed separately because mouse look
// follows it and not the position.
KeyMappingMouseEvent mouse(Kind kind, int buttonNumber = 0, QPointF movement = {})
{
    KeyMappingMouseEvent event;
    event.kind = kind;
    event.buttonNumber = buttonNumber;
    event.windowPosition = QPointF(200, 400);
    event.movement = movement;
    return event;
}

// The inverted flag tells that the system has already turned the delta round for natural
// scrolling, so -120 with the flag means the same wheel direction as 120 without it.
KeyMappingMouseEvent wheel(double delta, bool inverted = false)
{
    KeyMappingMouseEvent event = mouse(Kind::scrollWheel);
    event.scrollingDeltaY = delta;
    event.isDirectionInvertedFromDevice = inverted;
    return event;
}

// Leaves one direction on one key and fixes the radius at 0.1, so the expected points are easy to
// work out: up from (0.3, 0.7) is (0.3, 0.6).
KeyMappingItem moveOn(int windowsKey, D direction, QPointF point = { 0.3, 0.7 })
{
    KeyMappingItem item = moveItem(point);
    item.moveRadius = 0.1;
    item.directionBindings = { { direction, bindingOn(windowsKey) } };
    return item;
}

class KeyMappingMouseInputTest : public KeyMappingInputFixture { };

} // namespace

// The right button, the side buttons and the wheel act as keys of their own; the left and
// middle buttons and further buttons do not.
TEST_F(KeyMappingMouseInputTest, ButtonsAndWheelAsKeys)
{
    // The consumed value is expected of each event in the list, a button's release included.
    struct Case {
        const char* label;
        KeyMappingItem mapping;
        std::vector<KeyMappingMouseEvent> events;
        bool consumed;
        QStringList touches;
    };
    // Button numbers count from 0 and map to key codes unevenly: 1 becomes key 2, 3 becomes 5 and
    // 4 becomes 6, while 2 and 5 map to nothing. That is why the middle and fifth buttons are
    // tried against a mapping on key 5, where a wrong offset would hit. A wheel notch has no
    // release of its own, so on a move direction one event must both press and lift.
    const Case cases[] = {
        { "the right button taps once, held or not", tapItem(2, std::nullopt, { 0.2, 0.2 }),
            { mouse(Kind::rightDown, 1), mouse(Kind::rightUp, 1) }, true, { "0:0.20,0.20", "end" } },
        { "the right button holds a move direction", moveOn(2, D::right),
            { mouse(Kind::rightDown, 1), mouse(Kind::rightUp, 1) }, true,
            { "1:0.30,0.70", "1:0.40,0.70", "1:0.30,0.70", "end" } },
        { "the first side button is key 5", tapItem(5, std::nullopt, { 0.2, 0.2 }), { mouse(Kind::otherDown, 3) }, true,
            { "0:0.20,0.20", "end" } },
        { "the second side button is key 6", tapItem(6, std::nullopt, { 0.2, 0.2 }), { mouse(Kind::otherDown, 4) },
            true, { "0:0.20,0.20", "end" } },
        { "the middle button", tapItem(5), { mouse(Kind::otherDown, 2) }, false, {} },
        { "a fifth button", tapItem(5), { mouse(Kind::otherDown, 5) }, false, {} },
        { "the left button outside mouse look", tapItem(1), { mouse(Kind::leftDown) }, false, {} },
        { "a wheel notch up taps once", tapItem(155, std::nullopt, { 0.2, 0.2 }), { wheel(120) }, true,
            { "0:0.20,0.20", "end" } },
        { "natural scrolling: the same physical direction", tapItem(155, std::nullopt, { 0.2, 0.2 }),
            { wheel(-120, true) }, true, { "0:0.20,0.20", "end" } },
        { "a wheel notch down is key 154", tapItem(155), { wheel(-120) }, false, {} },
        { "a notch on a move direction presses and releases it", moveOn(154, D::up), { wheel(-120) }, true,
            { "1:0.30,0.70", "1:0.30,0.60", "1:0.30,0.70", "end" } },
        { "a wheel event without vertical movement", tapItem(155), { wheel(0) }, false, {} },
    };
    for (const Case& c : cases) {
        model.appliedKeyMappings = { c.mapping };
        for (const KeyMappingMouseEvent& event : c.events)
            EXPECT_EQ(input.handleMouseEvent(event), c.consumed) << c.label;
        // A second is more than eight repeat intervals of 0.12. The side buttons are never
        // released in their cases, so a single tap in the list shows that a held button does not
        // repeat as a held key does.
        clock.advance(1);
        EXPECT_EQ(takeTouches(), c.touches) << c.label;
        EXPECT_FALSE(phoneIsTouched()) << c.label;
    }
}

TEST_F(KeyMappingMouseInputTest, MouseEventsPassOutsideThePlayerAndWhileThePanelIsOpen)
{
    model.appliedKeyMappings = { tapItem(2) };
    KeyMappingMouseEvent outside = mouse(Kind::rightDown, 1);
    // x = 420 lies beyond the 400 wide stream area but still inside the 440 wide window.
    outside.windowPosition = QPointF(420, 400);
    EXPECT_FALSE(input.handleMouseEvent(outside));
    panel = true;
    EXPECT_FALSE(input.handleMouseEvent(mouse(Kind::rightDown, 1)));
    // Closed again before the input method is switched on, so that each condition is tested by
    // itself.
    panel = false;
    ime = true;
    EXPECT_FALSE(input.handleMouseEvent(mouse(Kind::rightDown, 1)));
    EXPECT_TRUE(takeTouches().isEmpty());
}

TEST_F(KeyMappingMouseInputTest, MouseLookWhileTheKeyIsHeld)
{
    model.appliedMouseConfiguration = mouseLookOnF(DragMode::view);
    EXPECT_TRUE(input.handleKeyDown(keyDown(macF, "f")));
    EXPECT_TRUE(input.isMouseLookActive());
    // Index 0 belongs to taps, so with no move finger down mouse look gets 1.
    EXPECT_EQ(input.activeMouseLookTouchIndex(), 1);
    EXPECT_EQ(pointerCaptures, QList<bool> { true });
    EXPECT_EQ(takeTouches(), QStringList { "1:0.50,0.50" });

    // The picture is 400 by 712: 40 points across with sensitivity 1 are 0.1, and 71.2 down
    // are 0.1. The finger follows the pointer on both axes.
    EXPECT_TRUE(input.handleMouseEvent(mouse(Kind::moved, 0, { 40, 0 })));
    // Movement counts in the same way when it arrives as a drag with the right button held.
    EXPECT_TRUE(input.handleMouseEvent(mouse(Kind::rightDragged, 0, { 0, 71.2 })));
    EXPECT_EQ(takeTouches(), QStringList({ "1:0.60,0.50", "1:0.60,0.60" }));
    // Movement adds up from the last point: -35.6 / 712 is -0.05, which takes y from 0.60 to 0.55.
    EXPECT_TRUE(input.handleMouseEvent(mouse(Kind::moved, 0, { 0, -35.6 })));
    EXPECT_EQ(takeTouches(), QStringList({ "1:0.60,0.55" }));
    EXPECT_TRUE(input.handleMouseEvent(mouse(Kind::moved, 0, { 0, 35.6 })));
    EXPECT_EQ(takeTouches(), QStringList({ "1:0.60,0.60" }));
    // Outside the player too: the pointer is held anyway.
    KeyMappingMouseEvent outside = mouse(Kind::moved, 0, { -40, 0 });
    outside.windowPosition = QPointF(-10, -10);
    EXPECT_TRUE(input.handleMouseEvent(outside));
    EXPECT_EQ(takeTouches(), QStringList { "1:0.50,0.60" });

    // Stopping sends the finger once more at its last point before the end, and it gives the
    // pointer back.
    EXPECT_TRUE(input.handleKeyUp(keyUp(macF, "f")));
    EXPECT_FALSE(input.isMouseLookActive());
    EXPECT_EQ(pointerCaptures, QList<bool>({ true, false }));
    EXPECT_EQ(takeTouches(), QStringList({ "1:0.50,0.60", "end" }));
    EXPECT_FALSE(input.handleMouseEvent(mouse(Kind::moved, 0, { 40, 0 })));
}

TEST_F(KeyMappingMouseInputTest, MouseLookTogglesWithEachPressInSightMode)
{
    model.appliedMouseConfiguration = mouseLookOnF(DragMode::sight);
    EXPECT_TRUE(input.handleKeyDown(keyDown(macF, "f")));
    // The auto-repeat is consumed but must not count as a press, or holding the key would switch
    // mouse look on and off.
    EXPECT_TRUE(input.handleKeyDown(keyRepeat(macF, "f")));
    EXPECT_TRUE(input.handleKeyUp(keyUp(macF, "f")));
    EXPECT_TRUE(input.isMouseLookActive());
    // In this mode the key's state and the look's state differ: the key is up while looking goes
    // on.
    EXPECT_FALSE(input.isMouseLookKeyPressed());
    EXPECT_TRUE(input.handleMouseEvent(mouse(Kind::moved, 0, { 40, 0 })));

    // The second press stops it. The list below has the start, the move to 0.60, then that point
    // again and the end.
    EXPECT_TRUE(input.handleKeyDown(keyDown(macF, "f")));
    EXPECT_FALSE(input.isMouseLookActive());
    EXPECT_EQ(pointerCaptures, QList<bool>({ true, false }));
    EXPECT_EQ(takeTouches(), QStringList({ "1:0.50,0.50", "1:0.60,0.50", "1:0.60,0.50", "end" }));
}

// Near the edge of the player the finger starts again from the centre: lifted where it is and
// put down at the centre, so that it does not slide back across the camera area.
TEST_F(KeyMappingMouseInputTest, MouseLookStartsAgainFromTheCentreAtTheEdge)
{
    model.appliedMouseConfiguration = mouseLookOnF(DragMode::view);
    input.handleKeyDown(keyDown(macF, "f"));
    // 160 / 400 is 0.4, which takes the finger to x = 0.90, still inside the limit.
    input.handleMouseEvent(mouse(Kind::moved, 0, { 160, 0 }));
    takeTouches();
    // To x = 0.96, beyond 0.95.
    EXPECT_TRUE(input.handleMouseEvent(mouse(Kind::moved, 0, { 24, 0 })));
    // The stored point returns to the centre as well, and the movement that crossed the limit is
    // dropped: the finger lifts at 0.90, not at 0.96. The next -40 counts from 0.5 and gives 0.40.
    EXPECT_EQ(input.mouseLookPoint(), QPointF(0.5, 0.5));
    EXPECT_EQ(takeTouches(), QStringList({ "1:0.90,0.50", "end", "1:0.50,0.50" }));
    EXPECT_TRUE(input.handleMouseEvent(mouse(Kind::moved, 0, { -40, 0 })));
    EXPECT_EQ(takeTouches(), QStringList { "1:0.40,0.50" });
}

TEST_F(KeyMappingMouseInputTest, LeftButtonPressesTheTriggerFingerDuringMouseLook)
{
    model.appliedMouseConfiguration = mouseLookOnF(DragMode::view);
    model.appliedKeyMappings = { moveOn(87, D::up) };
    // W goes first and takes index 1, which leaves 2 for mouse look and 3 for the trigger.
    input.handleKeyDown(keyDown(MacKey::w, "w"));
    input.handleKeyDown(keyDown(macF, "f"));
    EXPECT_EQ(input.activeMouseLookTouchIndex(), 2);
    takeTouches();

    EXPECT_TRUE(input.handleMouseEvent(mouse(Kind::leftDown)));
    EXPECT_EQ(input.activeMouseTriggerTouchIndex(), 3);
    // A second press without a release is consumed but adds no finger and sends nothing, as the
    // two calls below show: one for the first press and one for the drag.
    EXPECT_TRUE(input.handleMouseEvent(mouse(Kind::leftDown)));
    EXPECT_TRUE(input.handleMouseEvent(mouse(Kind::leftDragged, 0, { 40, 0 })));
    // A move call lists all the fingers that are down, so the held W finger appears in both
    // although it has not moved.
    EXPECT_EQ(
        takeTouches(), QStringList({ "1:0.30,0.60 2:0.50,0.50 3:0.80,0.80", "1:0.30,0.60 2:0.60,0.50 3:0.80,0.80" }));
    EXPECT_TRUE(input.handleMouseEvent(mouse(Kind::leftUp)));
    EXPECT_EQ(input.activeMouseTriggerTouchIndex(), std::nullopt);
    // The trigger finger lifts by dropping out of the list after one last call with all three.
    // There is no "end", because that would close the touch for the two fingers still down.
    EXPECT_EQ(takeTouches(), QStringList({ "1:0.30,0.60 2:0.60,0.50 3:0.80,0.80", "1:0.30,0.60 2:0.60,0.50" }));

    // Without a trigger point the left button is the touch view's.
    model.appliedMouseConfiguration.triggerPoint.reset();
    EXPECT_FALSE(input.handleMouseEvent(mouse(Kind::leftDown)));
}

// A plan without mouse look applied while its fingers are down: stopping mouse look still lifts
// both where they were last sent.
TEST_F(KeyMappingMouseInputTest, StoppingLiftsTheFingersOfARemovedConfiguration)
{
    model.appliedMouseConfiguration = mouseLookOnF(DragMode::sight);
    input.handleKeyDown(keyDown(macF, "f"));
    input.handleMouseEvent(mouse(Kind::moved, 0, { 40, 0 }));
    input.handleMouseEvent(mouse(Kind::leftDown));
    // The configuration that knew the trigger point and the key is gone while fingers 1 and 2 are
    // down, so the lift has to work from what the controller itself remembers.
    model.appliedMouseConfiguration = {};
    EXPECT_FALSE(input.handleMouseEvent(mouse(Kind::moved, 0, { 40, 0 })));
    EXPECT_FALSE(input.handleKeyDown(keyDown(macF, "f")));
    // Leaves only the calls of stopMouseLook() for the check below.
    takeTouches();

    input.stopMouseLook();
    // The trigger finger goes first, by dropping out of the second call. The look finger is then
    // sent once more and ended, which closes the touch.
    EXPECT_EQ(takeTouches(), QStringList({ "1:0.60,0.50 2:0.80,0.80", "1:0.60,0.50", "1:0.60,0.50", "end" }));
    EXPECT_FALSE(phoneIsTouched());
    EXPECT_EQ(pointerCaptures, QList<bool>({ true, false }));
}

// The mouse-look key as a modifier: Option held looks, released stops.
TEST_F(KeyMappingMouseInputTest, ModifierAsTheMouseLookKey)
{
    model.appliedMouseConfiguration = mouseLookOnF(DragMode::view);
    // 18 is the Windows code that Option translates to. As a modifier it arrives only through
    // handleFlagsChanged(), where a set flag means pressed and 0 means released.
    model.appliedMouseConfiguration.drag->windowsKey = 18;
    EXPECT_TRUE(input.handleFlagsChanged(flagsChanged(MacKey::option, KeyMappingModifierFlag::option)));
    EXPECT_TRUE(input.isMouseLookActive());
    EXPECT_TRUE(input.handleFlagsChanged(flagsChanged(MacKey::option, 0)));
    EXPECT_FALSE(input.isMouseLookActive());
    EXPECT_EQ(takeTouches(), QStringList({ "1:0.50,0.50", "1:0.50,0.50", "end" }));
}

TEST_F(KeyMappingMouseInputTest, MouseLookStaysOffWithoutAFreeIndex)
{
    model.appliedMouseConfiguration = mouseLookOnF(DragMode::view);
    // Presses the directions directly, without key events or entries in the model, to use up the
    // indices 1 to 9.
    for (int i = 0; i < 9; ++i)
        input.pressMoveDirection(moveItem({ 0.1 * i, 0.5 }), D::up);
    // The key is consumed and remembered as pressed even though no finger could be placed. The
    // pointer must stay free, since there is nothing it could steer.
    EXPECT_TRUE(input.handleKeyDown(keyDown(macF, "f")));
    EXPECT_FALSE(input.isMouseLookActive());
    EXPECT_TRUE(input.isMouseLookKeyPressed());
    EXPECT_TRUE(pointerCaptures.isEmpty());
}
