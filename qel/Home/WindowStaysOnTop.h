#pragma once

class QWidget;

namespace qel {

// Floats a top-level window above normal windows, or returns it to the normal level. Changing
// the flag makes Qt re-create the native window hidden; a window that was shown is shown again
// where it was, so pinning never hides it.
void setWindowStaysOnTop(QWidget* window, bool onTop);

} // namespace qel
