#pragma once

#include "qel/KeyMapping/Plan/CapturedKey.h"

#include <QString>

#include <QtGlobal>

#include <optional>

namespace qel {

// The modifier flags of a key event, as bits 17 to 20 of the Mac's event flags.
namespace KeyMappingModifierFlag {
inline constexpr quint32 shift = 1u << 17;
inline constexpr quint32 control = 1u << 18;
inline constexpr quint32 option = 1u << 19;
inline constexpr quint32 command = 1u << 20;
} // namespace KeyMappingModifierFlag

// A keyboard event as key mapping sees it, whatever the platform delivered. Keys are Mac key
// codes (the key's position on the keyboard); a modifier key going down or up is a flag
// change whose flags are those after the event.
struct KeyMappingKeyEvent {
    enum class Kind { keyDown, keyUp, flagsChanged };

    Kind kind = Kind::keyDown;
    quint16 keyCode = 0;
    // The character the key types without Control, Option or Command; empty for flag changes.
    QString charactersIgnoringModifiers;
    quint32 modifierFlags = 0;
    bool isRepeat = false;

    bool operator==(const KeyMappingKeyEvent&) const = default;
};

// The Windows key of an event's key: the key table's, the right-hand modifiers', else the
// letter or digit it types.
std::optional<int> eventWindowsKey(const KeyMappingKeyEvent& event);
// The Windows key's name, else the typed character upper-cased, else "Key " and the code.
QString eventKeyDisplayName(const KeyMappingKeyEvent& event);
// The event's key as matching and capture take it.
CapturedKey eventCapturedKey(const KeyMappingKeyEvent& event);

// The Windows key (16, 17, 18 or 91) of a modifier key code, left or right; none for other
// keys, Caps Lock among them.
std::optional<int> modifierWindowsKey(quint16 keyCode);
// The flag that goes with a modifier's Windows key; 0 for any other key.
quint32 modifierFlag(std::optional<int> windowsKey);
// A modifier key code as one key for both hands: the left-hand key code, Windows key and name.
std::optional<CapturedKey> modifierCapturedKey(quint16 keyCode);
bool isModifierDown(std::optional<int> windowsKey, const KeyMappingKeyEvent& event);
// The first of Control, Shift, Option and Command held according to the event's flags.
std::optional<CapturedKey> heldModifierKey(const KeyMappingKeyEvent& event);

} // namespace qel
