#pragma once

#include "qel/KeyMapping/Input/KeyMappingKeyEvent.h"

#include <QSet>

#include <optional>

class QKeyEvent;

namespace qel {

// The keyboard edge: a QKeyEvent becomes the key event key mapping works on. Keys are named by
// their position (the X11 keycode, which is the evdev code + 8) as the Mac key code of the key
// in that place, so that a plan means the same physical keys on every keyboard layout; Super
// stands for Command and Alt for Option. Modifier and Caps Lock presses and releases become
// flag changes. One adapter per window: it remembers which modifier keys are down, so that
// releasing one of two Shift keys still reports Shift held.
class KeyEventAdapter {
public:
    // None for an event that is not key mapping's: not a key press or release, an X11
    // auto-repeat release (or a repeated modifier press), or a key with no Mac key code.
    std::optional<KeyMappingKeyEvent> keyEvent(const QKeyEvent& event);

    // The Mac key code of a key: by its X11 keycode, else (keycode unknown) by its Qt key.
    static std::optional<quint16> macKeyCode(quint32 nativeScanCode, int qtKey);
    static std::optional<quint16> macKeyCodeForScanCode(quint32 nativeScanCode);
    static std::optional<quint16> macKeyCodeForQtKey(int qtKey);

private:
    QSet<quint16> heldModifierKeyCodes_;
};

} // namespace qel
