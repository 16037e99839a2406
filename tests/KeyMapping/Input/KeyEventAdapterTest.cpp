/*
 * Checks how Qt key events, numbered as X11 does, become key-mapping records with Mac key codes.
 * The physical position decides the key: the keycode gives a Mac key code, which the Windows key
 * table turns into a Windows key, and the Qt key is consulted only when the keycode is unknown.
 * One table lists the known positions and is checked in both directions. Another replays a
 * sequence of events through a single adapter, which remembers held modifiers, so the order of its
 * steps matters.
 */
#include "qel/KeyMapping/Input/KeyEventAdapter.h"
#include "qel/KeyMapping/Input/WindowsKeyTable.h"

#include <QKeyEvent>
#include <QSet>

#include <gtest/gtest.h>

#include <optional>
#include <vector>

using namespace qel;

namespace {

using Kind = KeyMappingKeyEvent::Kind;
constexpr quint32 shift = KeyMappingModifierFlag::shift;
constexpr quint32 control = KeyMappingModifierFlag::control;
constexpr quint32 option = KeyMappingModifierFlag::option;
constexpr quint32 command = KeyMappingModifierFlag::command;

// Every X11 keycode the edge knows: a key of the Windows key table by its name there, any
// other key by its Mac key code.
struct PositionRow {
    // The X11 keycode, which on Linux is the kernel's key code plus 8: W is 17 there and 25 here.
    quint32 scanCode;
    // Null when the Windows key table has no such key; the row is then checked by macKeyCode.
    const char* tableName;
    // Set only in rows without a table name; the other rows leave it empty and are checked through
    // the Windows key table.
    std::optional<quint16> macKeyCode;
};

// The full list, not a sample: the test compares its length with the number of keycodes the
// adapter accepts, so a key added to the adapter needs a row here too.
const std::vector<PositionRow>& positions()
{
    static const std::vector<PositionRow> rows = {
        { 9, "Esc", {} },
        { 10, "1", {} },
        { 11, "2", {} },
        { 12, "3", {} },
        { 13, "4", {} },
        { 14, "5", {} },
        { 15, "6", {} },
        { 16, "7", {} },
        { 17, "8", {} },
        { 18, "9", {} },
        { 19, "0", {} },
        { 20, "-", {} },
        { 21, "=", {} },
        { 22, "Backspace", {} },
        { 23, "Tab", {} },
        { 24, "Q", {} },
        { 25, "W", {} },
        { 26, "E", {} },
        { 27, "R", {} },
        { 28, "T", {} },
        { 29, "Y", {} },
        { 30, "U", {} },
        { 31, "I", {} },
        { 32, "O", {} },
        { 33, "P", {} },
        { 34, "[", {} },
        { 35, "]", {} },
        { 36, "Enter", {} },
        { 37, "Ctrl", {} },
        { 38, "A", {} },
        { 39, "S", {} },
        { 40, "D", {} },
        { 41, "F", {} },
        { 42, "G", {} },
        { 43, "H", {} },
        { 44, "J", {} },
        { 45, "K", {} },
        { 46, "L", {} },
        { 47, ";", {} },
        { 48, "'", {} },
        { 49, "`", {} },
        { 50, "Shift", {} },
        { 51, "\\", {} },
        { 52, "Z", {} },
        { 53, "X", {} },
        { 54, "C", {} },
        { 55, "V", {} },
        { 56, "B", {} },
        { 57, "N", {} },
        { 58, "M", {} },
        { 59, ",", {} },
        { 60, ".", {} },
        { 61, "/", {} },
        { 64, "Alt", {} },
        { 65, "␣", {} },
        { 66, "Caps", {} },
        { 67, "F1", {} },
        { 68, "F2", {} },
        { 69, "F3", {} },
        { 70, "F4", {} },
        { 71, "F5", {} },
        { 72, "F6", {} },
        { 73, "F7", {} },
        { 74, "F8", {} },
        { 75, "F9", {} },
        { 76, "F10", {} },
        { 95, "F11", {} },
        { 96, "F12", {} },
        { 110, "Home", {} },
        { 111, "↑", {} },
        { 112, "PageUp", {} },
        { 113, "←", {} },
        { 114, "→", {} },
        { 115, "End", {} },
        { 116, "↓", {} },
        { 117, "PageDown", {} },
        { 119, "Delete", {} },
        { 133, "Cmd", {} },
        // Not in the table: right-hand modifiers, Insert (the Mac's Help key), the ISO key, the keypad.
        { 62, nullptr, 60 },
        { 105, nullptr, 62 },
        { 108, nullptr, 61 },
        { 134, nullptr, 54 },
        { 118, nullptr, 114 },
        { 94, nullptr, 10 },
        { 77, nullptr, 71 },
        { 106, nullptr, 75 },
        { 63, nullptr, 67 },
        { 82, nullptr, 78 },
        { 86, nullptr, 69 },
        { 104, nullptr, 76 },
        { 125, nullptr, 81 },
        { 90, nullptr, 82 },
        { 87, nullptr, 83 },
        { 88, nullptr, 84 },
        { 89, nullptr, 85 },
        { 83, nullptr, 86 },
        { 84, nullptr, 87 },
        { 85, nullptr, 88 },
        { 79, nullptr, 89 },
        { 80, nullptr, 91 },
        { 81, nullptr, 92 },
        { 91, nullptr, 65 },
    };
    return rows;
}

// First follows every row forwards, then scans the keycodes to show that nothing is missing, extra
// or mapped twice.
TEST(KeyEventAdapterTest, KeysAreNamedByPosition)
{
    for (const PositionRow& row : positions()) {
        const std::optional<quint16> macKeyCode = KeyEventAdapter::macKeyCodeForScanCode(row.scanCode);
        ASSERT_TRUE(macKeyCode) << row.scanCode;
        if (row.tableName) {
            // Goes through both lookups, so an error in either shows up: keycode 25 gives Mac code
            // 13, then Windows key 87, whose display name is W.
            const std::optional<int> windowsKey = windowsKeyCode(*macKeyCode);
            ASSERT_TRUE(windowsKey) << row.scanCode;
            EXPECT_EQ(windowsKeyDisplayName(*windowsKey).toStdString(), row.tableName) << row.scanCode;
        } else {
            EXPECT_EQ(macKeyCode, row.macKeyCode) << row.scanCode;
        }
    }
    // Nothing beyond these keys, and every keyboard key of the Windows key table has its place.
    int known = 0;
    // Collects the distinct Mac key codes, to be compared with the number of keycodes that
    // produced them.
    QSet<quint16> reached;
    // Runs well past 134, the highest keycode in the table, so that a stray mapping above the
    // listed keys is noticed.
    for (quint32 scanCode = 0; scanCode < 512; ++scanCode) {
        if (const std::optional<quint16> macKeyCode = KeyEventAdapter::macKeyCodeForScanCode(scanCode)) {
            ++known;
            reached.insert(*macKeyCode);
        }
    }
    // Every listed keycode was found above and no keycode is listed twice, so equal counts mean
    // that no unlisted one is accepted.
    EXPECT_EQ(known, static_cast<int>(positions().size()));
    // Were two keycodes to share a Mac key code, the set would be smaller than the count.
    EXPECT_EQ(reached.size(), known);
    for (const auto& [windowsKey, info] : windowsKeyTable()) {
        // Entries without a Mac key code have no place on the keyboard to look for.
        if (info.macKeyCode) {
            EXPECT_TRUE(reached.contains(*info.macKeyCode)) << windowsKey;
        }
    }
}

// For events that must yield a record. It returns a value, where googletest's ASSERT macros cannot
// be used, so it records the failure and goes on with an empty record.
KeyMappingKeyEvent translated(KeyEventAdapter& adapter, const QKeyEvent& event)
{
    const std::optional<KeyMappingKeyEvent> record = adapter.keyEvent(event);
    EXPECT_TRUE(record);
    return record.value_or(KeyMappingKeyEvent {});
}

// The key in W's place is W for key mapping on every layout, whatever it types.
TEST(KeyEventAdapterTest, SameKeyUnderTwoLayouts)
{
    KeyEventAdapter adapter;
    // Both events carry keycode 25 and differ in Qt key, X11 key symbol (0x77 is w, 0x7a is z) and
    // text, as the same key does under two layouts.
    const QKeyEvent us(QEvent::KeyPress, Qt::Key_W, Qt::NoModifier, 25, 0x77, 0, QStringLiteral("w"));
    const QKeyEvent azerty(QEvent::KeyPress, Qt::Key_Z, Qt::NoModifier, 25, 0x7a, 0, QStringLiteral("z"));
    const KeyMappingKeyEvent onUS = translated(adapter, us);
    const KeyMappingKeyEvent onAZERTY = translated(adapter, azerty);
    EXPECT_EQ(onUS.keyCode, 13);
    EXPECT_EQ(onAZERTY.keyCode, 13);
    EXPECT_EQ(eventWindowsKey(onUS), 87);
    EXPECT_EQ(eventWindowsKey(onAZERTY), 87);
    // The characters still follow the layout, although the key code and the Windows key do not.
    EXPECT_EQ(onUS.charactersIgnoringModifiers.toStdString(), "w");
    EXPECT_EQ(onAZERTY.charactersIgnoringModifiers.toStdString(), "z");
}

TEST(KeyEventAdapterTest, QtKeyStandsInWhereTheKeycodeIsUnknown)
{
    // Keycode 0 stands for an event without a usable position, and 300 lies outside the known
    // ones, so both fall back to the Qt key. Key_A gives Mac code 0, a valid result, which is why
    // the absence of a key is an empty optional and not zero. In the last row keycode 25 gives 13
    // although the Qt key says A.
    const struct {
        quint32 scanCode;
        int key;
        std::optional<quint16> macKeyCode;
    } table[] = {
        { 0, Qt::Key_W, 13 }, { 0, Qt::Key_5, 23 }, { 0, Qt::Key_Left, 123 }, { 0, Qt::Key_F5, 96 },
        { 0, Qt::Key_Slash, 44 }, { 0, Qt::Key_Super_R, 54 }, { 0, Qt::Key_MediaPlay, std::nullopt },
        { 300, Qt::Key_A, 0 }, { 25, Qt::Key_A, 13 }, // a known keycode wins
    };
    for (const auto& row : table)
        EXPECT_EQ(KeyEventAdapter::macKeyCode(row.scanCode, row.key), row.macKeyCode) << row.key;

    KeyEventAdapter adapter;
    // Neither the keycode nor the Qt key gives a Mac key code, so there is no record.
    EXPECT_FALSE(adapter.keyEvent(QKeyEvent(QEvent::KeyPress, Qt::Key_MediaPlay, Qt::NoModifier, 0, 0, 0)));
    // The position is known here; it is the event type that is turned away.
    EXPECT_FALSE(adapter.keyEvent(QKeyEvent(QEvent::ShortcutOverride, Qt::Key_W, Qt::NoModifier, 25, 0, 0)));
}

// One event as Qt delivers it, and the record the adapter must make of it after all the steps
// before.
struct EdgeStep {
    QEvent::Type type;
    int key;
    quint32 scanCode;
    Qt::KeyboardModifiers modifiers; // as X11 reports them: held before this key's change
    // UTF-8. With Control held, W arrives as 0x17, which is 0x77 (w) with only its low five bits
    // kept, and the record is expected to say w again.
    const char* text;
    // An auto-repeated press of W is passed on marked as a repeat, but an auto-repeated release,
    // and a repeated press of Caps Lock, give nothing.
    bool autoRepeat;
    // Empty when the event must be swallowed.
    std::optional<KeyMappingKeyEvent> expected;
};

// Builds an expected record; the defaults suit modifier keys, which carry no characters and do not
// repeat.
KeyMappingKeyEvent record(Kind kind, quint16 keyCode, quint32 flags, const char* characters = "", bool repeat = false)
{
    return { kind, keyCode, QString::fromUtf8(characters), flags, repeat };
}

TEST(KeyEventAdapterTest, ModifiersBecomeFlagChangesAndRepeatedReleasesAreDropped)
{
    const Qt::KeyboardModifiers none = Qt::NoModifier;
    const auto press = QEvent::KeyPress;
    const auto release = QEvent::KeyRelease;
    // The flags expected are those after the change, while X11 reports those before it. Releasing
    // keycode 62 keeps shift because 50 is still down; releasing 50 then gives 0 although the
    // event still says Shift. In the last group, Q arrives without Shift, so the adapter forgets
    // 50. The final press and release of 62 prove it: had 50 merely been hidden, the flag would
    // remain set after the release.
    const std::vector<EdgeStep> steps = {
        // Both Shift keys: releasing one leaves Shift held.
        { press, Qt::Key_Shift, 50, none, "", false, record(Kind::flagsChanged, 56, shift) },
        { press, Qt::Key_Shift, 62, Qt::ShiftModifier, "", false, record(Kind::flagsChanged, 60, shift) },
        { release, Qt::Key_Shift, 62, Qt::ShiftModifier, "", false, record(Kind::flagsChanged, 60, shift) },
        { press, Qt::Key_W, 25, Qt::ShiftModifier, "W", false, record(Kind::keyDown, 13, shift, "W") },
        { release, Qt::Key_W, 25, Qt::ShiftModifier, "W", false, record(Kind::keyUp, 13, shift, "W") },
        { release, Qt::Key_Shift, 50, Qt::ShiftModifier, "", false, record(Kind::flagsChanged, 56, 0) },
        // Control turns W into a control character; the key still types w.
        { press, Qt::Key_Control, 37, none, "", false, record(Kind::flagsChanged, 59, control) },
        { press, Qt::Key_W, 25, Qt::ControlModifier, "\x17", false, record(Kind::keyDown, 13, control, "w") },
        { release, Qt::Key_W, 25, Qt::ControlModifier, "\x17", true, std::nullopt },
        { press, Qt::Key_W, 25, Qt::ControlModifier, "\x17", true, record(Kind::keyDown, 13, control, "w", true) },
        { release, Qt::Key_W, 25, Qt::ControlModifier, "\x17", false, record(Kind::keyUp, 13, control, "w") },
        { press, Qt::Key_Super_L, 133, Qt::ControlModifier, "", false,
            record(Kind::flagsChanged, 55, control | command) },
        { release, Qt::Key_Control, 37, Qt::ControlModifier | Qt::MetaModifier, "", false,
            record(Kind::flagsChanged, 59, command) },
        { release, Qt::Key_Super_L, 133, Qt::MetaModifier, "", false, record(Kind::flagsChanged, 55, 0) },
        // AltGr is the right Option key; Caps Lock is a flag change without a flag here.
        { press, Qt::Key_AltGr, 108, none, "", false, record(Kind::flagsChanged, 61, option) },
        { press, Qt::Key_E, 26, Qt::GroupSwitchModifier, "€", false, record(Kind::keyDown, 14, option, "€") },
        { release, Qt::Key_AltGr, 108, Qt::GroupSwitchModifier, "", false, record(Kind::flagsChanged, 61, 0) },
        { press, Qt::Key_CapsLock, 66, none, "", false, record(Kind::flagsChanged, 57, 0) },
        { press, Qt::Key_CapsLock, 66, none, "", true, std::nullopt },
        // A Shift released while another window had the keyboard is forgotten at the next key.
        { press, Qt::Key_Shift, 50, none, "", false, record(Kind::flagsChanged, 56, shift) },
        { press, Qt::Key_Q, 24, none, "q", false, record(Kind::keyDown, 12, 0, "q") },
        { press, Qt::Key_Shift, 62, none, "", false, record(Kind::flagsChanged, 60, shift) },
        { release, Qt::Key_Shift, 62, Qt::ShiftModifier, "", false, record(Kind::flagsChanged, 60, 0) },
    };
    // One adapter for the whole sequence; a new one for each step would not know which modifiers
    // are already down.
    KeyEventAdapter adapter;
    for (size_t i = 0; i < steps.size(); ++i) {
        const EdgeStep& step = steps[i];
        // The two zeros are the native key symbol and native modifiers, so the expected records
        // are reached without them.
        const QKeyEvent event(
            step.type, step.key, step.modifiers, step.scanCode, 0, 0, QString::fromUtf8(step.text), step.autoRepeat);
        const std::optional<KeyMappingKeyEvent> result = adapter.keyEvent(event);
        // Stops at the first mismatch, since the code below reads both optionals and later steps
        // build on the state left by this one.
        ASSERT_EQ(result.has_value(), step.expected.has_value()) << "step " << i;
        if (!result)
            continue;
        // Compared as integers, so that a failure prints readable numbers.
        EXPECT_EQ(static_cast<int>(result->kind), static_cast<int>(step.expected->kind)) << "step " << i;
        EXPECT_EQ(result->keyCode, step.expected->keyCode) << "step " << i;
        EXPECT_EQ(result->modifierFlags, step.expected->modifierFlags) << "step " << i;
        // Converted to standard strings, so that a failure prints the text itself.
        EXPECT_EQ(
            result->charactersIgnoringModifiers.toStdString(), step.expected->charactersIgnoringModifiers.toStdString())
            << "step " << i;
        EXPECT_EQ(result->isRepeat, step.expected->isRepeat) << "step " << i;
    }
}

} // namespace
