/*
 * Decides where a key press goes and returns an outcome naming the step that took it, with the
 * device actions to perform. keyDown tries its steps in turn and stops at the first that takes the
 * key. It updates the text state passed in but sends nothing to the device itself, so the caller
 * must carry out the returned actions. Key releases and modifier changes take a shorter path that
 * leaves the text state alone.
 */
#include "qel/Home/StreamKeyRouter.h"

#include "qel/Platform/Diagnostics.h"

namespace qel {

namespace {

constexpr Qt::KeyboardModifiers commandModifiers = Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier;

} // namespace

bool StreamKeyRouter::isModifierKey(int key)
{
    switch (key) {
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
    case Qt::Key_Meta:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
    case Qt::Key_Hyper_L:
    case Qt::Key_Hyper_R:
    case Qt::Key_CapsLock:
        return true;
    default:
        return false;
    }
}

QString StreamKeyRouter::shortcutKey(int key)
{
    // Qt's letter codes are contiguous and the same with or without Shift, so the offset from
    // Key_A picks the letter: Key_C is 2 past it and gives "c".
    if (key >= Qt::Key_A && key <= Qt::Key_Z)
        return QString(QChar(u'a' + (key - Qt::Key_A)));
    return {};
}

std::optional<StreamEditingCommand> StreamKeyRouter::editingCommand(const StreamKeyPress& press)
{
    // A held Ctrl, Alt or Meta rules out the whole table, so Ctrl+Backspace is not sent as a plain
    // Backspace.
    if (press.modifiers & commandModifiers)
        return std::nullopt;
    // Shift+arrow extends a selection: not a plain move, so nothing goes to the device.
    const bool shifted = press.modifiers & Qt::ShiftModifier;
    switch (press.key) {
    case Qt::Key_Backspace:
        return StreamEditingCommand::deleteBackward;
    case Qt::Key_Delete:
        return StreamEditingCommand::deleteForward;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return StreamEditingCommand::insertNewline;
    case Qt::Key_Escape:
        return StreamEditingCommand::cancelOperation;
    case Qt::Key_Up:
        return shifted ? std::nullopt : std::optional(StreamEditingCommand::moveUp);
    case Qt::Key_Down:
        return shifted ? std::nullopt : std::optional(StreamEditingCommand::moveDown);
    case Qt::Key_Left:
        return shifted ? std::nullopt : std::optional(StreamEditingCommand::moveLeft);
    case Qt::Key_Right:
        return shifted ? std::nullopt : std::optional(StreamEditingCommand::moveRight);
    default:
        return std::nullopt;
    }
}

QString StreamKeyRouter::printableText(const StreamKeyPress& press)
{
    // Alt is absent from this mask, unlike in editingCommand, so a key that yields text while Alt
    // is held still types it.
    if (press.modifiers & (Qt::ControlModifier | Qt::MetaModifier))
        return {};
    // A single control or private-use character rejects the whole text, not just that character.
    for (const QChar c : press.text) {
        // Control characters (Ctrl+letter, Tab, Esc, Backspace...) and private-use key codes.
        if (c.category() == QChar::Other_Control || c.category() == QChar::Other_PrivateUse)
            return {};
    }
    return press.text;
}

StreamKeyRouter::Outcome StreamKeyRouter::keyDown(
    const StreamKeyPress& press, bool isActiveWindow, StreamTextInputState& state, const Hooks& hooks)
{
    // Checked before anything else, so a press for another window runs no hook and leaves the text
    // state untouched.
    if (!isActiveWindow)
        return { Step::otherWindow, {} };
    // A mapped key never reaches the device as text.
    if (hooks.keyMapping && hooks.keyMapping())
        return { Step::keyMapping, {} };
    // A handled shortcut ends here even without actions: Ctrl+C returns an empty list, yet it is
    // consumed and does not reach the application's shortcuts. Ctrl+N is not handled by the text
    // state and goes on to them.
    if (press.modifiers & Qt::ControlModifier) {
        StreamTextInputState::ShortcutResult shortcut
            = state.commandShortcut(shortcutKey(press.key), hooks.readPasteboard);
        if (shortcut.handled)
            return { Step::shortcut, std::move(shortcut.actions) };
    }
    if (hooks.applicationShortcut && hooks.applicationShortcut(press))
        return { Step::applicationShortcut, {} };
    const QString text = printableText(press);
    // The key code of a typing key would tell what was typed.
    Diagnostics::line(QStringLiteral("⌨️ keyDown 被调用 - keyCode: ")
        + (text.isEmpty() ? QStringLiteral("0x") + QString::number(press.key, 16) : QStringLiteral("<redacted>")));
    Diagnostics::line(QStringLiteral("   -> 已传递给 inputContext"));
    // The step is reported even when the command yields no actions, as with Escape, so the key
    // still counts as consumed.
    if (const std::optional<StreamEditingCommand> command = editingCommand(press))
        return { Step::editingCommand, state.editingCommand(*command) };
    if (!text.isEmpty())
        return { Step::text, state.insertText(text) };
    // Tab, Ctrl+Z, function keys...: taken by text input, nothing for the device, and never
    // focus navigation.
    return { Step::swallowed, {} };
}

bool StreamKeyRouter::keyUpOrModifierChange(bool isActiveWindow, const std::function<bool()>& keyMapping)
{
    // The order matters: the mapping callback does not run for an inactive window, and an empty
    // callback gives false instead of throwing.
    return isActiveWindow && keyMapping && keyMapping();
}

} // namespace qel
