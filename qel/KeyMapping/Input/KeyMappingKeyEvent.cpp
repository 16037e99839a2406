/*
 * Translates Mac key events into Windows key numbers, display names and CapturedKey values.
 * eventWindowsKey does the lookup that the name and the captured key of an event build on; the
 * modifier functions convert between Mac key codes, Windows keys and flag bits. No state is kept
 * between calls.
 */
#include "qel/KeyMapping/Input/KeyMappingKeyEvent.h"

#include "qel/KeyMapping/Input/WindowsKeyTable.h"

namespace qel {

namespace {

constexpr int shiftWindowsKey = 16;
constexpr int controlWindowsKey = 17;
constexpr int optionWindowsKey = 18;
constexpr int commandWindowsKey = 91;

CapturedKey modifierKey(int windowsKey)
{
    // If the table has no Mac key code for the modifier, its Windows number takes that place, so
    // the field is filled either way.
    return { windowsKeyInfo(windowsKey).macKeyCode.value_or(static_cast<quint16>(windowsKey)), windowsKey,
        windowsKeyDisplayName(windowsKey) };
}

} // namespace

std::optional<int> eventWindowsKey(const KeyMappingKeyEvent& event)
{
    if (const std::optional<int> fromTable = windowsKeyCode(event.keyCode))
        return fromTable;
    // The table holds the left-hand modifiers only.
    if (const std::optional<int> modifier = modifierWindowsKey(event.keyCode))
        return modifier;
    if (event.charactersIgnoringModifiers.isEmpty())
        return std::nullopt;
    // For digits and letters the Windows key equals the character code: q is raised to Q and gives
    // 81. A first character outside both ranges, such as é, gives no key.
    const QChar first = event.charactersIgnoringModifiers.front().toUpper();
    if ((first >= u'0' && first <= u'9') || (first >= u'A' && first <= u'Z'))
        return first.unicode();
    return std::nullopt;
}

namespace {

QString displayNameOf(const KeyMappingKeyEvent& event, std::optional<int> windowsKey)
{
    if (windowsKey)
        return windowsKeyDisplayName(*windowsKey);
    const QString typed = event.charactersIgnoringModifiers.trimmed().toUpper();
    // Empty or blank text leaves nothing to show, so the name falls back to the Mac key code, for
    // example "Key 114".
    return typed.isEmpty() ? QStringLiteral("Key %1").arg(event.keyCode) : typed;
}

} // namespace

QString eventKeyDisplayName(const KeyMappingKeyEvent& event)
{
    return displayNameOf(event, eventWindowsKey(event));
}

CapturedKey eventCapturedKey(const KeyMappingKeyEvent& event)
{
    const std::optional<int> windowsKey = eventWindowsKey(event);
    return { event.keyCode, windowsKey, displayNameOf(event, windowsKey) };
}

std::optional<int> modifierWindowsKey(quint16 keyCode)
{
    switch (keyCode) {
    case 54:
    case 55:
        return commandWindowsKey;
    case 56:
    case 60:
        return shiftWindowsKey;
    case 58:
    case 61:
        return optionWindowsKey;
    case 59:
    case 62:
        return controlWindowsKey;
    default:
        return std::nullopt;
    }
}

quint32 modifierFlag(std::optional<int> windowsKey)
{
    // No key counts as 0, which matches no case and yields the empty flag.
    switch (windowsKey.value_or(0)) {
    case shiftWindowsKey:
        return KeyMappingModifierFlag::shift;
    case controlWindowsKey:
        return KeyMappingModifierFlag::control;
    case optionWindowsKey:
        return KeyMappingModifierFlag::option;
    case commandWindowsKey:
        return KeyMappingModifierFlag::command;
    default:
        return 0;
    }
}

std::optional<CapturedKey> modifierCapturedKey(quint16 keyCode)
{
    // The side is not kept: 56 and 60 both become Windows key 16 and therefore the same captured
    // key.
    if (const std::optional<int> windowsKey = modifierWindowsKey(keyCode))
        return modifierKey(*windowsKey);
    return std::nullopt;
}

// Reads the state from the event's flags, not from its key code. A key that is no modifier has
// flag 0 and is reported as not down.
bool isModifierDown(std::optional<int> windowsKey, const KeyMappingKeyEvent& event)
{
    const quint32 flag = modifierFlag(windowsKey);
    return flag != 0 && (event.modifierFlags & flag) != 0;
}

std::optional<CapturedKey> heldModifierKey(const KeyMappingKeyEvent& event)
{
    // The order decides when several are held: with control and shift both down, control is
    // returned.
    for (const int windowsKey : { controlWindowsKey, shiftWindowsKey, optionWindowsKey, commandWindowsKey }) {
        if (isModifierDown(windowsKey, event))
            return modifierKey(windowsKey);
    }
    return std::nullopt;
}

} // namespace qel
