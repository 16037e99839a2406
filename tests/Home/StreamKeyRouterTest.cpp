/*
 * Tests key routing mostly as a decision table. Each row gives a key press, the state of the
 * window, key mapping and clipboard, and the step, actions and clipboard reads that must follow.
 * One loop sends the rows through StreamKeyRouter::keyDown with hooks that count their calls, so
 * the order in which the router asks is tested along with its answer. Separate tests cover key
 * releases with modifier changes, and how typed keys appear in the diagnostics.
 */
#include "qel/Home/StreamKeyRouter.h"
#include "qel/Platform/Diagnostics.h"

#include <gtest/gtest.h>

using namespace qel;

namespace {

using Step = StreamKeyRouter::Step;
using Action = StreamTextInputAction;
using Key = StreamFunctionKey;

// One row of the table, filled by position, so adding or moving a member means changing the rows
// too. `mapped` is the answer the key mapping hook gives, and an empty `pasteboard` means the
// clipboard has no text to paste.
struct Case {
    const char* name;
    StreamKeyPress press;
    bool active;
    bool mapped;
    std::optional<QString> pasteboard;
    Step step;
    StreamTextInputActions actions;
    // How often the clipboard hook must be called. An unmapped Ctrl+V reads it once even if
    // nothing comes back; the other rows expect 0, so reading the clipboard on an ordinary key
    // fails the test.
    int pasteboardReads;
};

} // namespace

// The expected order shows in rows that share a press. Ctrl+V with a mapping stops at keyMapping
// and reads no clipboard; without one it stops at shortcut after one read. Ctrl+C is also claimed
// by the application hook below, yet must end at shortcut, which proves that text shortcuts are
// tried before application shortcuts.
TEST(StreamKeyRouterTest, KeyMappingThenShortcutsThenApplicationShortcutsThenEditingKeysThenText)
{
    const Qt::KeyboardModifiers none = Qt::NoModifier;
    const Qt::KeyboardModifiers ctrl = Qt::ControlModifier;
    const QString clip = QStringLiteral("clip");
    // The text of a press is what the key event would carry, which for Ctrl combinations is a
    // control character: "\x16" for Ctrl+V. It must never come out as a sendText action.
    const Case cases[] = {
        { "other window, even when mapped", { Qt::Key_A, none, "a" }, false, true, clip, Step::otherWindow, {}, 0 },
        { "mapped key never types", { Qt::Key_A, none, "a" }, true, true, clip, Step::keyMapping, {}, 0 },
        { "mapped Ctrl+V does not paste", { Qt::Key_V, ctrl, "\x16" }, true, true, clip, Step::keyMapping, {}, 0 },
        { "letter", { Qt::Key_A, none, "a" }, true, false, clip, Step::text, { Action::sendText("a") }, 0 },
        { "shifted letter", { Qt::Key_A, Qt::ShiftModifier, "A" }, true, false, clip, Step::text,
            { Action::sendText("A") }, 0 },
        { "space", { Qt::Key_Space, none, " " }, true, false, clip, Step::text, { Action::sendText(" ") }, 0 },
        { "Ctrl+V pastes", { Qt::Key_V, ctrl, "\x16" }, true, false, clip, Step::shortcut,
            { Action::copyToDevicePasteboard(clip), Action::sendText(clip) }, 1 },
        { "Ctrl+Shift+V pastes", { Qt::Key_V, ctrl | Qt::ShiftModifier, "\x16" }, true, false, clip, Step::shortcut,
            { Action::copyToDevicePasteboard(clip), Action::sendText(clip) }, 1 },
        { "Ctrl+V, empty clipboard", { Qt::Key_V, ctrl, "\x16" }, true, false, std::nullopt, Step::shortcut, {}, 1 },
        { "Ctrl+C", { Qt::Key_C, ctrl, "\x03" }, true, false, clip, Step::shortcut, {}, 0 },
        { "Ctrl+A", { Qt::Key_A, ctrl, "\x01" }, true, false, clip, Step::shortcut, {}, 0 },
        { "Ctrl+X", { Qt::Key_X, ctrl, "\x18" }, true, false, clip, Step::shortcut, {}, 0 },
        // The application has Ctrl+Q, Ctrl+N and Ctrl+C; text input and key mapping come first.
        { "Ctrl+Q", { Qt::Key_Q, ctrl, "\x11" }, true, false, clip, Step::applicationShortcut, {}, 0 },
        { "Ctrl+N", { Qt::Key_N, ctrl, "\x0e" }, true, false, clip, Step::applicationShortcut, {}, 0 },
        { "mapped Ctrl+Q", { Qt::Key_Q, ctrl, "\x11" }, true, true, clip, Step::keyMapping, {}, 0 },
        // Not a shortcut, and its control character is not text.
        { "Ctrl+Z", { Qt::Key_Z, ctrl, "\x1a" }, true, false, clip, Step::swallowed, {}, 0 },
        { "Ctrl+Return", { Qt::Key_Return, ctrl, "\r" }, true, false, clip, Step::swallowed, {}, 0 },
        { "Meta+letter", { Qt::Key_B, Qt::MetaModifier, "b" }, true, false, clip, Step::swallowed, {}, 0 },
        { "Tab", { Qt::Key_Tab, none, "\t" }, true, false, clip, Step::swallowed, {}, 0 },
        { "Backtab", { Qt::Key_Backtab, Qt::ShiftModifier, "\x19" }, true, false, clip, Step::swallowed, {}, 0 },
        { "F5", { Qt::Key_F5, none, "" }, true, false, clip, Step::swallowed, {}, 0 },
        { "Backspace", { Qt::Key_Backspace, none, "\b" }, true, false, clip, Step::editingCommand,
            { Action::sendFunctionKey(Key::keyboardBackSpace) }, 0 },
        { "Delete", { Qt::Key_Delete, none, "\x7f" }, true, false, clip, Step::editingCommand,
            { Action::sendFunctionKey(Key::keyboardDelete) }, 0 },
        { "Return", { Qt::Key_Return, none, "\r" }, true, false, clip, Step::editingCommand,
            { Action::sendFunctionKey(Key::keyboardEnter) }, 0 },
        { "keypad Enter", { Qt::Key_Enter, Qt::KeypadModifier, "\r" }, true, false, clip, Step::editingCommand,
            { Action::sendFunctionKey(Key::keyboardEnter) }, 0 },
        { "Esc", { Qt::Key_Escape, none, "\x1b" }, true, false, clip, Step::editingCommand, {}, 0 },
        { "Up", { Qt::Key_Up, Qt::KeypadModifier, "" }, true, false, clip, Step::editingCommand,
            { Action::sendFunctionKey(Key::keyboardUp) }, 0 },
        { "Down", { Qt::Key_Down, none, "" }, true, false, clip, Step::editingCommand,
            { Action::sendFunctionKey(Key::keyboardDown) }, 0 },
        { "Left", { Qt::Key_Left, none, "" }, true, false, clip, Step::editingCommand,
            { Action::sendFunctionKey(Key::keyboardLeft) }, 0 },
        { "Right", { Qt::Key_Right, none, "" }, true, false, clip, Step::editingCommand,
            { Action::sendFunctionKey(Key::keyboardRight) }, 0 },
        { "Alt+Backspace is no editing key", { Qt::Key_Backspace, Qt::AltModifier, "\b" }, true, false, clip,
            Step::swallowed, {}, 0 },
        // Shift+arrow extends a selection: no plain move, nothing for the device.
        { "Shift+Up", { Qt::Key_Up, Qt::ShiftModifier, "" }, true, false, clip, Step::swallowed, {}, 0 },
        { "Shift+Down", { Qt::Key_Down, Qt::ShiftModifier, "" }, true, false, clip, Step::swallowed, {}, 0 },
        { "Shift+Left", { Qt::Key_Left, Qt::ShiftModifier, "" }, true, false, clip, Step::swallowed, {}, 0 },
        { "Shift+Right on the keypad", { Qt::Key_Right, Qt::ShiftModifier | Qt::KeypadModifier, "" }, true, false, clip,
            Step::swallowed, {}, 0 },
        { "Shift+Backspace still deletes", { Qt::Key_Backspace, Qt::ShiftModifier, "\b" }, true, false, clip,
            Step::editingCommand, { Action::sendFunctionKey(Key::keyboardBackSpace) }, 0 },
    };
    for (const Case& c : cases) {
        // The rows share the expectations below, so a failure could not be told apart without the
        // row's name.
        SCOPED_TRACE(c.name);
        // A new state for each row keeps text or a composition from one row out of the next, so
        // rows can be reordered freely.
        StreamTextInputState state;
        int mappingCalls = 0;
        int reads = 0;
        // Set by position: key mapping, clipboard, application shortcut. The first two answer from
        // the row and count their calls.
        const StreamKeyRouter::Hooks hooks {
            [&] {
                ++mappingCalls;
                return c.mapped;
            },
            [&] {
                ++reads;
                return c.pasteboard;
            },
            [](const StreamKeyPress& press) {
                // The modifiers must equal Ctrl exactly, so Ctrl+Shift+Q would not be claimed.
                // Testing only for the Ctrl bit would claim more combinations.
                return press.modifiers == Qt::ControlModifier
                    && (press.key == Qt::Key_Q || press.key == Qt::Key_N || press.key == Qt::Key_C);
            },
        };
        const StreamKeyRouter::Outcome outcome = StreamKeyRouter::keyDown(c.press, c.active, state, hooks);
        EXPECT_EQ(outcome.step, c.step);
        // Consumed does not mean that something was sent: Tab and Ctrl+Z end as swallowed with no
        // actions, but still must not travel on. Only a press for another window is left alone.
        EXPECT_EQ(outcome.consumed(), c.step != Step::otherWindow);
        EXPECT_EQ(outcome.actions, c.actions);
        EXPECT_EQ(reads, c.pasteboardReads);
        // Key mapping is asked first, and only in the active window.
        EXPECT_EQ(mappingCalls, c.active ? 1 : 0);
    }
}

// In the active window the result is the mapping hook's own answer; in any other window it is
// false and the hook is not asked.
TEST(StreamKeyRouterTest, KeyUpAndModifiersReachOnlyKeyMappingOfTheActiveWindow)
{
    int calls = 0;
    // Builds a hook with a chosen answer. `taken` is copied because the parameter is gone when the
    // inner lambda runs, while `calls` is a reference so that all the hooks share one count.
    const auto mapping = [&](bool taken) {
        return [&calls, taken] {
            ++calls;
            return taken;
        };
    };
    EXPECT_TRUE(StreamKeyRouter::keyUpOrModifierChange(true, mapping(true)));
    EXPECT_FALSE(StreamKeyRouter::keyUpOrModifierChange(true, mapping(false)));
    // The hook would answer true here, so a false result shows that the inactive window decided
    // it.
    EXPECT_FALSE(StreamKeyRouter::keyUpOrModifierChange(false, mapping(true)));
    // Three calls were made but only the two for the active window reach the hook: 1 + 1 + 0 = 2.
    EXPECT_EQ(calls, 2);
    for (const int key : { Qt::Key_Shift, Qt::Key_Control, Qt::Key_Alt, Qt::Key_Meta, Qt::Key_CapsLock })
        EXPECT_TRUE(StreamKeyRouter::isModifierKey(key));
    EXPECT_FALSE(StreamKeyRouter::isModifierKey(Qt::Key_A));
}

// A key that types text is logged with its code redacted, while an arrow key keeps its code, since
// it reveals nothing typed.
TEST(StreamKeyRouterTest, TypingKeysLeaveNoKeyCodeInDiagnostics)
{
    Diagnostics::Capture capture;
    StreamTextInputState state;
    // The hooks stay at their defaults and the outcome is ignored, as only the log matters in this
    // test.
    StreamKeyRouter::keyDown({ Qt::Key_Q, Qt::NoModifier, "q" }, true, state, {});
    StreamKeyRouter::keyDown({ Qt::Key_Left, Qt::NoModifier, "" }, true, state, {});
    EXPECT_TRUE(capture.contains(QStringLiteral("⌨️ keyDown 被调用 - keyCode: <redacted>")));
    EXPECT_TRUE(capture.contains(QStringLiteral("⌨️ keyDown 被调用 - keyCode: 0x1000012")));
    // Key_Q is 0x51, so the digits "51" may appear nowhere in the captured log. A new log line
    // that holds them for another reason would fail here too.
    EXPECT_FALSE(capture.contains(QString::number(Qt::Key_Q, 16)));
}
