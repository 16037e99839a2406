#pragma once

#include <QString>
#include <Qt>

namespace qel::test {

// A key pressed and released where the focus is, as the platform delivers it: the
// application's shortcuts take it first unless the focus widget claims it (the shortcut
// override); otherwise the press and the release follow. `scanCode` is its X11 keycode.
// True when a shortcut took the key.
bool platformKeyClick(int key, Qt::KeyboardModifiers modifiers, quint32 scanCode = 0, const QString& text = {});

} // namespace qel::test
