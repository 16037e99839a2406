#include "qel/Platform/Diagnostics.h"
#include "tests/KeyMapping/Input/KeyMappingInputFixture.h"

using namespace qel;
using namespace qel::test;

namespace {

using D = KeyMappingDirection;

// Mappings are written with Windows key codes while the events carry Mac codes, so a match depends
// on the controller's translation: W arrives as Mac code 13 and has to find the mapping on 87.
constexpr int windowsW = 87, windowsE = 69, windowsQ = 81, windowsShift = 16;

class KeyMappingKeyInputTest : public KeyMappingInputFixture { };

} // namespace

// Pins the repeat interval at 0.12 seconds by reading just before and just at the tick.
TEST_F(KeyMappingKeyInputTest, HeldTapKeyTapsAtOnceThenEveryRepeatIntervalUntilReleased)
{
    model.appliedKeyMappings = { tapItem(windowsW, std::nullopt, { 0.25, 0.5 }) };
    const QStringList tap { "0:0.25,0.50", "end" };

    // The capture has to exist before the key event whose log line is checked below.
    Diagnostics::Capture lines;
    EXPECT_TRUE(input.handleKeyDown(keyDown(MacKey::w, "w")));
    EXPECT_EQ(takeTouches(), tap);
    EXPECT_TRUE(lines.contains("[KEYMAPPING] keyEvent type=10 characters=w eventKeyCode=13 eventWindowsKey=87 "
                               "matched=true mappingKey=W mappingMacKeyCode=13 mappingWindowsKey=87 "
                               "mappingSecondWindowsKey=nil"));

    // At 0.11 seconds the repeat is not yet due; the next 0.01 brings the clock to 0.12 and yields
    // exactly one tap.
    clock.advance(0.11);
    EXPECT_TRUE(takeTouches().isEmpty());
    clock.advance(0.01);
    EXPECT_EQ(takeTouches(), tap);
    // The system's auto-repeat adds no taps of its own.
    EXPECT_TRUE(input.handleKeyDown(keyRepeat(MacKey::w, "w")));
    EXPECT_TRUE(takeTouches().isEmpty());
    // Two whole intervals pass in one step, and both ticks must deliver: 0.24 / 0.12 gives two
    // taps, not one merged tap.
    clock.advance(0.24);
    EXPECT_EQ(takeTouches(), tap + tap);

    EXPECT_TRUE(input.handleKeyUp(keyUp(MacKey::w, "w")));
    // Release has to end the repeat itself, not just mute it: the mapping no longer counts as
    // repeating, and after another second no timer is left armed on the clock.
    EXPECT_FALSE(input.isTapRepeating(model.appliedKeyMappings[0].id()));
    clock.advance(1);
    EXPECT_TRUE(takeTouches().isEmpty());
    EXPECT_EQ(clock.armed(), 0);
}

// W goes down at 0 and E at 0.06, so their ticks fall at 0.12 and 0.18. A single timer shared by
// both keys would fire them together and fail here.
TEST_F(KeyMappingKeyInputTest, TwoHeldTapKeysRepeatIndependently)
{
    model.appliedKeyMappings
        = { tapItem(windowsW, std::nullopt, { 0.25, 0.5 }), tapItem(windowsE, std::nullopt, { 0.75, 0.5 }) };
    input.handleKeyDown(keyDown(MacKey::w, "w"));
    clock.advance(0.06);
    input.handleKeyDown(keyDown(MacKey::e, "e"));
    EXPECT_EQ(takeTouches(), QStringList({ "0:0.25,0.50", "end", "0:0.75,0.50", "end" }));
    EXPECT_EQ(input.activeTapCount(), 2);

    // The clock now stands at 0.12: W's first repeat is due, E's is not.
    clock.advance(0.06);
    EXPECT_EQ(takeTouches(), QStringList({ "0:0.25,0.50", "end" }));
    input.handleKeyUp(keyUp(MacKey::w, "w"));
    // At 0.18 E repeats on its own schedule. W's release did not shift or stop it, and the
    // following 0.12 brings one more tap of E alone.
    clock.advance(0.06);
    EXPECT_EQ(takeTouches(), QStringList({ "0:0.75,0.50", "end" }));
    clock.advance(0.12);
    EXPECT_EQ(takeTouches(), QStringList({ "0:0.75,0.50", "end" }));
}

// W held, then Shift: W's release ends W's own taps and those of Shift+W while Shift stays down.
TEST_F(KeyMappingKeyInputTest, ACombinationEndsWithTheKeyPressedBeforeIt)
{
    // The combination has Shift as its first key and W as its second, yet the test presses W
    // first, so the match must not depend on the order of pressing.
    model.appliedKeyMappings
        = { tapItem(windowsShift, windowsW, { 0.75, 0.5 }), tapItem(windowsW, std::nullopt, { 0.25, 0.5 }) };
    EXPECT_TRUE(input.handleKeyDown(keyDown(MacKey::w, "w")));
    // Shift arrives as a modifier change, not as a key down. It completes the combination, which
    // taps at once beside W's own repeat and so makes two active taps.
    EXPECT_TRUE(input.handleFlagsChanged(flagsChanged(MacKey::shift, KeyMappingModifierFlag::shift)));
    EXPECT_EQ(takeTouches(), QStringList({ "0:0.25,0.50", "end", "0:0.75,0.50", "end" }));
    EXPECT_EQ(input.activeTapCount(), 2);

    // Shift is still held, so the event carries the capital letter and the shift flag. It must
    // still be recognised as the release of the W that went down without them.
    EXPECT_TRUE(input.handleKeyUp(keyUp(MacKey::w, "W", KeyMappingModifierFlag::shift)));
    EXPECT_EQ(input.activeTapCount(), 0);
    // Half a second covers four intervals of 0.12, enough for a surviving repeat to show.
    clock.advance(0.5);
    EXPECT_TRUE(takeTouches().isEmpty());
}

TEST_F(KeyMappingKeyInputTest, RepeatEndsAtTheTickAfterTheWindowStoppedBeingTheActiveOne)
{
    model.appliedKeyMappings = { tapItem(windowsW) };
    input.handleKeyDown(keyDown(MacKey::w, "w"));
    // Drops the immediate tap of the key down, so that the read after the tick shows only what the
    // tick sent.
    takeTouches();
    // No key up follows, as when the window loses the keyboard while a key is held. The tick at
    // 0.12 has to notice the change itself, send no touch and end the repeat; otherwise the timer
    // would stay armed.
    active = false;
    clock.advance(0.12);
    EXPECT_TRUE(takeTouches().isEmpty());
    EXPECT_EQ(input.activeTapCount(), 0);
    EXPECT_EQ(clock.armed(), 0);
}

// The joystick finger (index 1) for a sequence of direction keys: down at the centre, slid
// towards the held directions, lifted at the centre with the last one.
TEST_F(KeyMappingKeyInputTest, MoveFingerFollowsTheHeldDirections)
{
    // The touches are those of this one event, since the loop reads them after every step.
    struct Step {
        KeyMappingKeyEvent event;
        QStringList touches;
    };
    struct Case {
        const char* label;
        KeyMappingItem item;
        std::vector<Step> steps;
    };
    // On a diagonal the finger keeps its distance from the centre: 0.1 / √2 is about 0.071 on each
    // axis, so up and left from 0.5 gives 0.43, not 0.40. At the edge 0.05 - 0.12 would be -0.07
    // and is held at 0.00. A second direction slides the finger that is already down, so the
    // centre is sent only for the first press, for opposite keys and before the lift.
    const Case cases[] = {
        { "one direction", moveAt({ 0.5, 0.5 }, 0.1),
            { { keyDown(MacKey::d, "d"), { "1:0.50,0.50", "1:0.60,0.50" } },
                { keyUp(MacKey::d, "d"), { "1:0.50,0.50", "end" } } } },
        { "a diagonal, then one released", moveAt({ 0.5, 0.5 }, 0.1),
            { { keyDown(MacKey::w, "w"), { "1:0.50,0.50", "1:0.50,0.40" } },
                { keyDown(MacKey::a, "a"), { "1:0.43,0.43" } }, { keyUp(MacKey::a, "a"), { "1:0.50,0.40" } },
                { keyUp(MacKey::w, "w"), { "1:0.50,0.50", "end" } } } },
        { "opposite directions cancel", moveAt({ 0.5, 0.5 }, 0.1),
            { { keyDown(MacKey::w, "w"), { "1:0.50,0.50", "1:0.50,0.40" } },
                { keyDown(MacKey::s, "s"), { "1:0.50,0.50" } }, { keyUp(MacKey::w, "w"), { "1:0.50,0.60" } },
                { keyUp(MacKey::s, "s"), { "1:0.50,0.50", "end" } } } },
        { "clamped at the edge", moveAt({ 0.05, 0.5 }, 0.12),
            { { keyDown(MacKey::a, "a"), { "1:0.05,0.50", "1:0.00,0.50" } } } },
        { "an absent radius is 0.12", moveAt({ 0.5, 0.5 }, std::nullopt),
            { { keyDown(MacKey::s, "s"), { "1:0.50,0.50", "1:0.50,0.62" } } } },
    };
    for (const Case& c : cases) {
        // The last two cases have no key up and leave their finger down. Lifting it here and
        // dropping the resulting calls lets the next case begin with a fresh touch at the centre.
        input.releaseAllMoveTouches();
        takeTouches();
        model.appliedKeyMappings = { c.item };
        for (const Step& step : c.steps) {
            EXPECT_TRUE(step.event.kind == KeyMappingKeyEvent::Kind::keyDown ? input.handleKeyDown(step.event)
                                                                             : input.handleKeyUp(step.event))
                << c.label;
            EXPECT_EQ(takeTouches(), step.touches) << c.label;
        }
    }
}

// Move fingers use the indices 1 to 9. A tenth press finds none free, yet its key is still
// consumed.
TEST_F(KeyMappingKeyInputTest, NineFingersAtMostAndAFreedIndexIsReusedLowestFirst)
{
    // Ten move mappings, each pushed up by its own key.
    const quint16 keys[] = { 12, 13, 14, 15, 17, 16, 32, 34, 31, 35 }; // Q W E R T Y U I O P
    // Runs parallel to keys: entry i is the Windows code of the same letter, and both arrays must
    // keep the same order.
    const int windowsKeys[] = { 81, 87, 69, 82, 84, 89, 85, 73, 79, 80 };
    for (int i = 0; i < 10; ++i) {
        KeyMappingItem item = moveItem({ 0.1 * (i + 0.5), 0.5 });
        // Replaces the item's bindings with a single direction, so that one key drives one finger
        // and no two mappings share a key.
        item.directionBindings = { { D::up, bindingOn(windowsKeys[i]) } };
        model.appliedKeyMappings.append(item);
    }
    for (int i = 0; i < 10; ++i)
        EXPECT_TRUE(input.handleKeyDown(keyDown(keys[i])));
    EXPECT_EQ(input.activeMoveKeyMappingTouches().size(), 9);
    EXPECT_FALSE(input.activeMoveKeyMappingTouches().contains(model.appliedKeyMappings[9].id()));
    EXPECT_EQ(input.nextFreeTouchIndex(), std::nullopt);

    // The third finger lifts; the tenth mapping's next press takes its index.
    input.handleKeyUp(keyUp(keys[2]));
    // The tenth key is still held from its refused press. It goes up first so that the key down
    // below counts as a new press.
    input.handleKeyUp(keyUp(keys[9]));
    // Indices were handed out in order of pressing, so the third key had index 3, and its release
    // makes that the only free one.
    EXPECT_EQ(input.nextFreeTouchIndex(), 3);
    input.handleKeyDown(keyDown(keys[9]));
    EXPECT_EQ(input.activeMoveKeyMappingTouches().value(model.appliedKeyMappings[9].id()), 3);

    input.releaseAllMoveTouches();
    EXPECT_TRUE(input.activeMoveKeyMappingTouches().isEmpty());
    EXPECT_FALSE(phoneIsTouched());
}

// With no finger down not even an "end" may go out, because no touch began that it could close.
TEST_F(KeyMappingKeyInputTest, ReleasingMoveFingersWithNoneDownSendsNothing)
{
    model.appliedKeyMappings = { moveItem() };
    takeTouches();
    input.releaseAllMoveTouches();
    EXPECT_TRUE(takeTouches().isEmpty());
}

// A modifier mapped alone that also starts a combination is held back; released alone it taps
// once. Held alone it would repeat like any tap key.
TEST_F(KeyMappingKeyInputTest, ModifierChanges)
{
    model.appliedKeyMappings
        = { tapItem(windowsShift, std::nullopt, { 0.25, 0.25 }), tapItem(windowsShift, windowsQ, { 0.75, 0.75 }) };
    // The key down of Shift is not consumed, since Q may still follow and make it the combination.
    EXPECT_FALSE(input.handleFlagsChanged(flagsChanged(MacKey::shift, KeyMappingModifierFlag::shift)));
    EXPECT_TRUE(takeTouches().isEmpty());
    EXPECT_TRUE(input.handleFlagsChanged(flagsChanged(MacKey::shift, 0)));
    EXPECT_EQ(takeTouches(), QStringList({ "0:0.25,0.25", "end" }));
    // The lone tap came from the release, so it must not have started a repeat.
    clock.advance(1);
    EXPECT_TRUE(takeTouches().isEmpty());

    // Shift then Q: the combination, repeating until Shift goes up.
    input.handleFlagsChanged(flagsChanged(MacKey::shift, KeyMappingModifierFlag::shift));
    EXPECT_TRUE(input.handleKeyDown(keyDown(MacKey::q, "Q", KeyMappingModifierFlag::shift)));
    EXPECT_EQ(takeTouches(), QStringList({ "0:0.75,0.75", "end" }));
    clock.advance(0.12);
    EXPECT_EQ(takeTouches(), QStringList({ "0:0.75,0.75", "end" }));
    // Q is still down here. Releasing Shift alone ends the combination, and it must not add the
    // lone Shift tap either, because the combination has used this press.
    EXPECT_TRUE(input.handleFlagsChanged(flagsChanged(MacKey::shift, 0)));
    clock.advance(1);
    EXPECT_TRUE(takeTouches().isEmpty());
    EXPECT_EQ(input.activeTapCount(), 0);
}

// Not the active window, the phone's input method, or the panel open without a capture: the
// key goes on, and nothing reaches the phone. A capture takes keys while the panel is open.
TEST_F(KeyMappingKeyInputTest, KeysPassWhereKeyMappingDoesNotAct)
{
    struct Case {
        const char* label;
        bool active, ime, panel, capture;
        bool consumed;
    };
    const Case cases[] = {
        { "another window is active", false, false, false, false, false },
        { "the phone's input method", true, true, false, false, false },
        { "the panel is open", true, false, true, false, false },
        { "the panel is open and a capture waits", true, false, true, true, true },
    };
    for (const Case& c : cases) {
        model.appliedKeyMappings = { tapItem(windowsW), moveItem() };
        // The capture below names an item of keyMappings, while key handling works on
        // appliedKeyMappings; both hold the same items here.
        model.keyMappings = model.appliedKeyMappings;
        model.resetInputState();
        if (c.capture)
            model.beginKeyCapture(model.keyMappings[0].id(), std::nullopt);
        active = c.active;
        ime = c.ime;
        panel = c.panel;
        EXPECT_EQ(input.handleKeyDown(keyDown(MacKey::w, "w")), c.consumed) << c.label;
        EXPECT_EQ(input.handleKeyDown(keyDown(MacKey::a, "a")), c.consumed) << c.label;
        // The key up has to get the same answer as the key down, so that one receiver sees both
        // halves of the press.
        EXPECT_EQ(input.handleKeyUp(keyUp(MacKey::a, "a")), c.consumed) << c.label;
        EXPECT_TRUE(takeTouches().isEmpty()) << c.label;
        EXPECT_EQ(input.activeTapCount(), 0) << c.label;
    }
}

// What no mapping took is what the user types: its characters never reach the log, and its key
// codes only when it types no text.
TEST_F(KeyMappingKeyInputTest, UnmappedKeysAreRedactedInTheDiagnosticLine)
{
    model.appliedKeyMappings = { tapItem(windowsW) };
    struct Case {
        const char* label;
        KeyMappingKeyEvent event;
        bool consumed;
        const char* line;
    };
    // The function key's character lies in the range the Mac uses for keys without text, so its
    // codes may be logged while the character itself stays redacted. Type 10 is a key down and
    // type 12 a modifier change.
    const Case cases[] = {
        { "a typed letter", keyDown(MacKey::q, "q"), false,
            "[KEYMAPPING] keyEvent type=10 characters=<redacted> eventKeyCode=<redacted> eventWindowsKey=<redacted> "
            "matched=false" },
        { "a function key", keyDown(122, QString(QChar(0xF704))), false,
            "[KEYMAPPING] keyEvent type=10 characters=<redacted> eventKeyCode=122 eventWindowsKey=112 matched=false" },
        { "an unmapped modifier", flagsChanged(MacKey::control, KeyMappingModifierFlag::control), false,
            "[KEYMAPPING] keyEvent type=12 characters= eventKeyCode=59 eventWindowsKey=nil matched=false" },
    };
    for (const Case& c : cases) {
        // A new capture per case keeps the lines of earlier cases out of the comparison.
        Diagnostics::Capture lines;
        const bool consumed = c.event.kind == KeyMappingKeyEvent::Kind::flagsChanged ? input.handleFlagsChanged(c.event)
                                                                                     : input.handleKeyDown(c.event);
        EXPECT_EQ(consumed, c.consumed) << c.label;
        // Comparing the whole filtered list proves that exactly one line was written and that
        // nothing follows "matched=false".
        EXPECT_EQ(lines.lines().filter("[KEYMAPPING]"), QStringList { c.line }) << c.label;
    }
}
