#pragma once

#include <QString>

#include <optional>

namespace qel {

// The desktop's clipboard (QClipboard's Clipboard mode, not the X11 selection). Main thread.
class DesktopPasteboard {
public:
    // Plain text on the clipboard; none when it holds none.
    static std::optional<QString> readText();
    // Replaces the clipboard's content with the text (copied on a device).
    static void copyToSystemPasteboard(const QString& text);
};

} // namespace qel
