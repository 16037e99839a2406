#pragma once

#include <QKeyCombination>

class QAction;

namespace qel {

// The application menu's commands that have shortcuts (new window, quit): they work in every
// window of the client. A stream window keeps every key while it is the active one, so that
// key mapping and text input come first; the keys that neither takes come here.
class ApplicationShortcuts {
public:
    // The action's shortcut works in every window from now on, for as long as the action lives.
    static void add(QAction& action);
    // Triggers the enabled action added here whose shortcut is the key; false when there is none.
    static bool trigger(QKeyCombination key);
};

} // namespace qel
