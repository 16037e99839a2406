#pragma once

#include "qel/Streaming/CloudPhoneCommunicator.h"

#include <QRect>
#include <QRectF>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

namespace qel {

// Text input sends the device's function keys pressed and released at once.
using StreamFunctionKey = CloudPhoneCommunicator::DeviceTouchName;

// The editing commands that editing keys turn into.
enum class StreamEditingCommand {
    deleteBackward,
    deleteForward,
    insertNewline,
    cancelOperation,
    moveUp,
    moveDown,
    moveLeft,
    moveRight,
};

// One thing the stream window must do for the device.
struct StreamTextInputAction {
    enum class Kind { sendText, sendFunctionKey, copyToDevicePasteboard };

    Kind kind = Kind::sendText;
    QString text; // sendText, copyToDevicePasteboard
    StreamFunctionKey key = StreamFunctionKey::keyboardEnter; // sendFunctionKey

    static StreamTextInputAction sendText(const QString& text) { return { Kind::sendText, text, {} }; }
    static StreamTextInputAction sendFunctionKey(StreamFunctionKey key) { return { Kind::sendFunctionKey, {}, key }; }
    static StreamTextInputAction copyToDevicePasteboard(const QString& text)
    {
        return { Kind::copyToDevicePasteboard, text, {} };
    }
    bool operator==(const StreamTextInputAction&) const = default;
};
using StreamTextInputActions = std::vector<StreamTextInputAction>;

// A range in user-perceived characters (grapheme clusters); location notFound for none.
struct StreamTextRange {
    static constexpr qsizetype notFound = -1;
    qsizetype location = notFound;
    qsizetype length = 0;
    bool operator==(const StreamTextRange&) const = default;
    QString description() const;
};

// The stream window's text input, without widgets: what was typed since the last Return,
// Esc or cut, the input method's composition, and what each input means for the device.
// The device gets committed text and function keys; the buffer itself is never sent.
// Diagnostic lines never carry the text, only that something happened.
class StreamTextInputState {
public:
    struct ShortcutResult {
        bool handled = false;
        StreamTextInputActions actions;
    };
    using PasteboardReader = std::function<std::optional<QString>()>;

    const QString& inputBuffer() const { return inputBuffer_; }
    const QString& markedText() const { return markedText_; }

    // Committed text: appended to the buffer, ends the composition, typed into the device.
    StreamTextInputActions insertText(const QString& text);
    // The composition in progress; nothing reaches the device until it is committed.
    void setMarkedText(const QString& text);
    void unmarkText();
    bool hasMarkedText() const { return !markedText_.isEmpty(); }

    // The caret sits after the buffer; the composition follows it.
    StreamTextRange selectedRange() const;
    StreamTextRange markedRange() const;

    StreamTextInputActions editingCommand(StreamEditingCommand command);

    // Command (Ctrl) held with the key's letter, lower-cased. Paste reads the desktop
    // pasteboard through `readPasteboard` only when the key is "v".
    ShortcutResult commandShortcut(const QString& key, const PasteboardReader& readPasteboard);

    // Where the input method puts its candidate list: 100 points above the bottom edge of the
    // window's frame, at its horizontal centre, 1 × 20; Qt's global coordinates (y downwards).
    static QRectF firstRect(const QRect& windowFrame);

    // User-perceived characters (grapheme clusters).
    static qsizetype characterCount(const QString& text);

private:
    QString inputBuffer_;
    QString markedText_;
};

} // namespace qel
