#include "qel/KeyMapping/Input/KeyEventAdapter.h"

#include "qel/KeyMapping/Input/WindowsKeyTable.h"

#include <QHash>
#include <QKeyEvent>

#include <algorithm>
#include <vector>

namespace qel {

namespace {

constexpr quint16 capsLockKeyCode = 57;

// X11 keycode -> Mac key code of the key in the same place.
const QHash<quint32, quint16>& scanCodeTable()
{
    static const QHash<quint32, quint16> table = {
        { 9, 53 }, // Escape
        { 10, 18 }, { 11, 19 }, { 12, 20 }, { 13, 21 }, { 14, 23 }, // 1 to 5
        { 15, 22 }, { 16, 26 }, { 17, 28 }, { 18, 25 }, { 19, 29 }, // 6 to 9, 0
        { 20, 27 }, { 21, 24 }, { 22, 51 }, { 23, 48 }, // - = Backspace Tab
        { 24, 12 }, { 25, 13 }, { 26, 14 }, { 27, 15 }, { 28, 17 }, // Q W E R T
        { 29, 16 }, { 30, 32 }, { 31, 34 }, { 32, 31 }, { 33, 35 }, // Y U I O P
        { 34, 33 }, { 35, 30 }, { 36, 36 }, { 37, 59 }, // [ ] Return, left Control
        { 38, 0 }, { 39, 1 }, { 40, 2 }, { 41, 3 }, { 42, 5 }, // A S D F G
        { 43, 4 }, { 44, 38 }, { 45, 40 }, { 46, 37 }, // H J K L
        { 47, 41 }, { 48, 39 }, { 49, 50 }, { 50, 56 }, { 51, 42 }, // ; ' ` left Shift, backslash
        { 52, 6 }, { 53, 7 }, { 54, 8 }, { 55, 9 }, { 56, 11 }, { 57, 45 }, { 58, 46 }, // Z X C V B N M
        { 59, 43 }, { 60, 47 }, { 61, 44 }, { 62, 60 }, // , . / right Shift
        { 64, 58 }, { 65, 49 }, { 66, 57 }, // left Alt, space, Caps Lock
        { 67, 122 }, { 68, 120 }, { 69, 99 }, { 70, 118 }, { 71, 96 }, { 72, 97 }, // F1 to F6
        { 73, 98 }, { 74, 100 }, { 75, 101 }, { 76, 109 }, { 95, 103 }, { 96, 111 }, // F7 to F12
        { 94, 10 }, // the key beside left Shift on ISO keyboards
        { 105, 62 }, { 108, 61 }, { 133, 55 }, { 134, 54 }, // right Control, right Alt, left and right Super
        { 118, 114 }, { 119, 117 }, { 110, 115 }, { 115, 119 }, { 112, 116 },
        { 117, 121 }, // Insert (Help) Delete Home End PgUp PgDn
        { 113, 123 }, { 114, 124 }, { 116, 125 }, { 111, 126 }, // arrows: left right down up
        { 77, 71 }, { 106, 75 }, { 63, 67 }, { 82, 78 }, { 86, 69 }, { 104, 76 },
        { 125, 81 }, // keypad: Clear / * - + Enter =
        { 90, 82 }, { 87, 83 }, { 88, 84 }, { 89, 85 }, { 83, 86 }, { 84, 87 }, // keypad 0 to 5
        { 85, 88 }, { 79, 89 }, { 80, 91 }, { 81, 92 }, { 91, 65 }, // keypad 6 to 9, decimal point
    };
    return table;
}

// Qt keys that are not letters, digits or function keys -> Mac key code, for events without a known keycode.
const QHash<int, quint16>& qtKeyTable()
{
    static const QHash<int, quint16> table = {
        { Qt::Key_Escape, 53 },
        { Qt::Key_Tab, 48 },
        { Qt::Key_Backtab, 48 },
        { Qt::Key_Backspace, 51 },
        { Qt::Key_Return, 36 },
        { Qt::Key_Enter, 76 },
        { Qt::Key_Insert, 114 },
        { Qt::Key_Delete, 117 },
        { Qt::Key_Home, 115 },
        { Qt::Key_End, 119 },
        { Qt::Key_PageUp, 116 },
        { Qt::Key_PageDown, 121 },
        { Qt::Key_Left, 123 },
        { Qt::Key_Right, 124 },
        { Qt::Key_Down, 125 },
        { Qt::Key_Up, 126 },
        { Qt::Key_Shift, 56 },
        { Qt::Key_Control, 59 },
        { Qt::Key_Alt, 58 },
        { Qt::Key_AltGr, 61 },
        { Qt::Key_Meta, 55 },
        { Qt::Key_Super_L, 55 },
        { Qt::Key_Super_R, 54 },
        { Qt::Key_CapsLock, 57 },
        { Qt::Key_Space, 49 },
        { Qt::Key_Minus, 27 },
        { Qt::Key_Equal, 24 },
        { Qt::Key_BracketLeft, 33 },
        { Qt::Key_BracketRight, 30 },
        { Qt::Key_Semicolon, 41 },
        { Qt::Key_Apostrophe, 39 },
        { Qt::Key_QuoteLeft, 50 },
        { Qt::Key_Backslash, 42 },
        { Qt::Key_Comma, 43 },
        { Qt::Key_Period, 47 },
        { Qt::Key_Slash, 44 },
    };
    return table;
}

quint32 modifierFlags(Qt::KeyboardModifiers modifiers)
{
    quint32 flags = 0;
    if (modifiers & Qt::ShiftModifier)
        flags |= KeyMappingModifierFlag::shift;
    if (modifiers & Qt::ControlModifier)
        flags |= KeyMappingModifierFlag::control;
    // AltGr is the right Alt key of many layouts.
    if (modifiers & (Qt::AltModifier | Qt::GroupSwitchModifier))
        flags |= KeyMappingModifierFlag::option;
    if (modifiers & Qt::MetaModifier)
        flags |= KeyMappingModifierFlag::command;
    return flags;
}

// As the Mac gives it: Shift counts, Control, Alt and Super do not (X11 turns Control and a
// letter into a control character).
QString charactersIgnoringModifiers(const QKeyEvent& event, Qt::KeyboardModifiers modifiers)
{
    const QString text = event.text();
    if (!text.isEmpty()
        && std::none_of(text.begin(), text.end(), [](QChar c) { return c.category() == QChar::Other_Control; }))
        return text;
    const int key = event.key();
    if (key >= Qt::Key_A && key <= Qt::Key_Z) {
        const QChar letter(key);
        return (modifiers & Qt::ShiftModifier) ? QString(letter) : QString(letter.toLower());
    }
    if (key >= Qt::Key_Space && key <= Qt::Key_AsciiTilde)
        return QString(QChar(key));
    return {};
}

} // namespace

std::optional<quint16> KeyEventAdapter::macKeyCodeForScanCode(quint32 nativeScanCode)
{
    // Every key event asks: the table by keycode, read in place (-1 for none).
    static const std::vector<int> byScanCode = [] {
        const auto& table = scanCodeTable();
        std::vector<int> codes(size_t(*std::max_element(table.keyBegin(), table.keyEnd())) + 1, -1);
        for (auto it = table.cbegin(); it != table.cend(); ++it)
            codes[it.key()] = it.value();
        return codes;
    }();
    if (nativeScanCode >= byScanCode.size() || byScanCode[nativeScanCode] < 0)
        return std::nullopt;
    return quint16(byScanCode[nativeScanCode]);
}

std::optional<quint16> KeyEventAdapter::macKeyCodeForQtKey(int qtKey)
{
    // Letters and digits carry their Windows key codes; F1 to F12 are the Windows keys 112 to 123.
    if ((qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z) || (qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9))
        return windowsKeyInfo(qtKey).macKeyCode;
    if (qtKey >= Qt::Key_F1 && qtKey <= Qt::Key_F12)
        return windowsKeyInfo(112 + (qtKey - Qt::Key_F1)).macKeyCode;
    const auto& table = qtKeyTable();
    if (const auto found = table.find(qtKey); found != table.end())
        return found.value();
    return std::nullopt;
}

std::optional<quint16> KeyEventAdapter::macKeyCode(quint32 nativeScanCode, int qtKey)
{
    if (const std::optional<quint16> byPosition = macKeyCodeForScanCode(nativeScanCode))
        return byPosition;
    return macKeyCodeForQtKey(qtKey);
}

std::optional<KeyMappingKeyEvent> KeyEventAdapter::keyEvent(const QKeyEvent& event)
{
    const bool press = event.type() == QEvent::KeyPress;
    if (!press && event.type() != QEvent::KeyRelease)
        return std::nullopt;
    const std::optional<quint16> keyCode = macKeyCode(event.nativeScanCode(), event.key());
    if (!keyCode)
        return std::nullopt;
    // The modifiers held when the key went down or up, not counting this key's own change
    // (QKeyEvent::modifiers() guesses that change and cannot tell the two Shift keys apart).
    const Qt::KeyboardModifiers modifiers = static_cast<const QInputEvent&>(event).modifiers();
    quint32 flags = modifierFlags(modifiers);
    // A modifier whose flag is gone was released while another window had the keyboard. (An
    // empty set is left alone: walking it scans every bucket it ever had, on every key.)
    if (!heldModifierKeyCodes_.isEmpty()) {
        heldModifierKeyCodes_.removeIf(
            [flags](quint16 held) { return (flags & modifierFlag(modifierWindowsKey(held))) == 0; });
    }

    const std::optional<int> modifier = modifierWindowsKey(*keyCode);
    if (modifier || *keyCode == capsLockKeyCode) {
        if (event.isAutoRepeat())
            return std::nullopt;
        if (modifier) {
            if (press)
                heldModifierKeyCodes_.insert(*keyCode);
            else
                heldModifierKeyCodes_.remove(*keyCode);
            const quint32 flag = modifierFlag(modifier);
            const bool familyHeld = std::any_of(heldModifierKeyCodes_.begin(), heldModifierKeyCodes_.end(),
                [modifier](quint16 held) { return modifierWindowsKey(held) == modifier; });
            flags = familyHeld ? (flags | flag) : (flags & ~flag);
        }
        return KeyMappingKeyEvent { KeyMappingKeyEvent::Kind::flagsChanged, *keyCode, {}, flags, false };
    }
    // X11 repeats a held key as release and press pairs; the key stays down until its last release.
    if (!press && event.isAutoRepeat())
        return std::nullopt;
    return KeyMappingKeyEvent { press ? KeyMappingKeyEvent::Kind::keyDown : KeyMappingKeyEvent::Kind::keyUp, *keyCode,
        charactersIgnoringModifiers(event, modifiers), flags, press && event.isAutoRepeat() };
}

} // namespace qel
