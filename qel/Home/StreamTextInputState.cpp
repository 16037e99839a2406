/*
 * Keeps a local record of typed text and of the composition in progress, and turns text, editing
 * commands and shortcuts into action lists. It does not contact the device: callers must perform
 * the returned actions in order. The buffer follows what passes through here, not the device's
 * real field, and serves to give a caret position that stands at its end. Lengths and positions
 * are counted in graphemes, and the log lines carry lengths instead of the text.
 */
#include "qel/Home/StreamTextInputState.h"

#include "qel/Platform/Diagnostics.h"

#include <QTextBoundaryFinder>

namespace qel {

QString StreamTextRange::description() const
{
    const QString start = location == notFound ? QStringLiteral("NSNotFound") : QString::number(location);
    return QStringLiteral("{%1, %2}").arg(start).arg(length);
}

qsizetype StreamTextInputState::characterCount(const QString& text)
{
    if (text.isEmpty())
        return 0;
    // Counts what a reader sees as characters rather than UTF-16 units. For "e", a combining
    // accent and "a", three units long, the finder stops at 2 and 3 and then returns -1, so the
    // count is 2.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    while (finder.toNextBoundary() != -1)
        ++count;
    return count;
}

StreamTextInputActions StreamTextInputState::insertText(const QString& text)
{
    // A commit replaces the composition, so the marked text is dropped even when the committed
    // text is empty.
    inputBuffer_ += text;
    markedText_.clear();
    Diagnostics::line(QStringLiteral("✅ insertText: length:%1").arg(characterCount(text)));
    if (text.isEmpty())
        return {};
    return { StreamTextInputAction::sendText(text) };
}

void StreamTextInputState::setMarkedText(const QString& text)
{
    markedText_ = text;
    Diagnostics::line(QStringLiteral("📝 setMarkedText: length:%1").arg(characterCount(text)));
}

void StreamTextInputState::unmarkText()
{
    markedText_.clear();
    Diagnostics::line(QStringLiteral("❌ unmarkText"));
}

StreamTextRange StreamTextInputState::selectedRange() const
{
    // Nothing can be selected locally: the range is empty and stands after the last typed
    // character.
    return { characterCount(inputBuffer_), 0 };
}

StreamTextRange StreamTextInputState::markedRange() const
{
    if (markedText_.isEmpty())
        return {};
    // The composition is not yet part of the buffer, so it begins where the buffer ends: with "ab"
    // typed and three characters composing, the range is {2, 3}.
    return { characterCount(inputBuffer_), characterCount(markedText_) };
}

StreamTextInputActions StreamTextInputState::editingCommand(StreamEditingCommand command)
{
    using Key = StreamFunctionKey;
    const auto send = [](Key key) { return StreamTextInputActions { StreamTextInputAction::sendFunctionKey(key) }; };
    switch (command) {
    case StreamEditingCommand::deleteBackward: {
        Diagnostics::line(QStringLiteral("🔙 [删除键] Backspace/Delete"));
        if (!inputBuffer_.isEmpty()) {
            QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, inputBuffer_);
            finder.toEnd();
            // Cuts at the start of the last grapheme so that a surrogate pair or combined
            // character goes as a whole. "ab" plus an emoji of two units has length 4; the
            // previous boundary is 2, leaving "ab".
            inputBuffer_.truncate(finder.toPreviousBoundary());
            Diagnostics::line(QStringLiteral("   当前内容: length:%1").arg(characterCount(inputBuffer_)));
        }
        // Sent even when the buffer is empty, because the device's field may hold text that was
        // not typed here.
        return send(Key::keyboardBackSpace);
    }
    // The local caret stands at the buffer's end with nothing after it, so the buffer stays as it
    // is.
    case StreamEditingCommand::deleteForward:
        return send(Key::keyboardDelete);
    case StreamEditingCommand::insertNewline:
        Diagnostics::line(QStringLiteral("⏎ 回车键 - 内容: length:%1").arg(characterCount(inputBuffer_)));
        // Enter starts the record afresh, so caret positions count from zero again.
        inputBuffer_.clear();
        return send(Key::keyboardEnter);
    // Escape resets the local state and sends nothing to the device.
    case StreamEditingCommand::cancelOperation:
        Diagnostics::line(QStringLiteral("⎋ ESC键"));
        inputBuffer_.clear();
        markedText_.clear();
        return {};
    case StreamEditingCommand::moveUp:
        Diagnostics::line(QStringLiteral("⬆️ 上箭头"));
        return send(Key::keyboardUp);
    case StreamEditingCommand::moveDown:
        Diagnostics::line(QStringLiteral("⬇️ 下箭头"));
        return send(Key::keyboardDown);
    case StreamEditingCommand::moveLeft:
        return send(Key::keyboardLeft);
    case StreamEditingCommand::moveRight:
        return send(Key::keyboardRight);
    }
    return {};
}

StreamTextInputState::ShortcutResult StreamTextInputState::commandShortcut(
    const QString& key, const PasteboardReader& readPasteboard)
{
    if (key == QLatin1String("c")) {
        // Text copied on the device arrives through its copied-text event.
        Diagnostics::line(QStringLiteral("📋 复制操作 - Command+C"));
        return { true, {} };
    }
    if (key == QLatin1String("v")) {
        Diagnostics::line(QStringLiteral("📋 粘贴操作 - Command+V"));
        // A missing reader is treated like an empty clipboard: the shortcut still counts as
        // handled, with nothing to send.
        const std::optional<QString> text = readPasteboard ? readPasteboard() : std::nullopt;
        if (!text || text->isEmpty()) {
            Diagnostics::line(QStringLiteral("   ⚠️ 剪贴板为空"));
            return { true, {} };
        }
        Diagnostics::line(QStringLiteral("   📋 从剪贴板读取: length:%1").arg(characterCount(*text)));
        inputBuffer_ += *text;
        Diagnostics::line(QStringLiteral("   ✅ 已粘贴并发送到设备"));
        // The device's clipboard first, then typed into its focused field.
        return { true,
            { StreamTextInputAction::copyToDevicePasteboard(*text), StreamTextInputAction::sendText(*text) } };
    }
    if (key == QLatin1String("x")) {
        Diagnostics::line(QStringLiteral("✂️ 剪切操作 - Command+X"));
        // Cutting affects the local record alone; no action goes to the device.
        if (!inputBuffer_.isEmpty()) {
            inputBuffer_.clear();
            Diagnostics::line(QStringLiteral("   ✅ 已剪切并清空缓冲区"));
        }
        return { true, {} };
    }
    if (key == QLatin1String("a")) {
        Diagnostics::line(QStringLiteral("🔘 全选操作 - Command+A"));
        return { true, {} };
    }
    // Other keys, including the empty string for non-letters, are left unhandled so that the
    // router tries its next steps.
    return {};
}

QRectF StreamTextInputState::firstRect(const QRect& windowFrame)
{
    const double centreX = windowFrame.x() + windowFrame.width() / 2.0;
    // Adding y and height gives the true lower edge, whereas QRect::bottom() is one less. A 400 ×
    // 800 frame at (100, 50) has its bottom at 850 and its centre at 300, so the result is a 1 ×
    // 20 caret at (300, 730).
    const double bottom = windowFrame.y() + windowFrame.height();
    // 100 above the bottom edge is the rectangle's lower side.
    return QRectF(centreX, bottom - 100 - 20, 1, 20);
}

} // namespace qel
