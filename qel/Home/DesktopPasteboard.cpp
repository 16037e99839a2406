/*
 * Reads and replaces plain text on the desktop clipboard through QGuiApplication's clipboard, so
 * the application object must exist before either call.
 */
#include "qel/Home/DesktopPasteboard.h"

#include "qel/Home/StreamTextInputState.h"
#include "qel/Platform/Diagnostics.h"

#include <QClipboard>
#include <QGuiApplication>

namespace qel {

std::optional<QString> DesktopPasteboard::readText()
{
    const QString text = QGuiApplication::clipboard()->text(QClipboard::Clipboard);
    // QClipboard gives an empty string when there is no text, so empty and missing text both
    // become none.
    if (text.isEmpty())
        return std::nullopt;
    return text;
}

void DesktopPasteboard::copyToSystemPasteboard(const QString& text)
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->clear(QClipboard::Clipboard);
    clipboard->setText(text, QClipboard::Clipboard);
    Diagnostics::line(
        QStringLiteral("   ✅ 已复制到系统剪贴板: length:%1").arg(StreamTextInputState::characterCount(text)));
}

} // namespace qel
