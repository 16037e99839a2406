/*
 * Translates the Qt events of one host widget into changes of the text state and calls on the
 * target. The event filter dispatches by event type, and its result tells Qt whether the widget
 * still gets the event. Key presses and input-method commits produce action lists that end in
 * apply, while releases and modifier keys go straight to the target's key mapping. Both typing
 * paths share one text state, so a commit or a focus change also settles the composition that
 * state holds.
 */
#include "qel/Home/StreamTextInputAdapter.h"

#include "qel/Home/ApplicationShortcuts.h"
#include "qel/Home/DesktopPasteboard.h"
#include "qel/Home/StreamKeyRouter.h"
#include "qel/Home/StreamTextInputTarget.h"
#include "qel/Platform/Diagnostics.h"

#include <QGuiApplication>
#include <QInputMethod>
#include <QInputMethodEvent>
#include <QInputMethodQueryEvent>
#include <QKeyEvent>

namespace qel {

namespace {

StreamKeyPress keyPressOf(const QKeyEvent& event)
{
    return { event.key(), event.modifiers(), event.text() };
}

QString rectDescription(const QRectF& rect)
{
    return QStringLiteral("{{%1, %2}, {%3, %4}}").arg(rect.x()).arg(rect.y()).arg(rect.width()).arg(rect.height());
}

} // namespace

// The host is the QObject parent, so it deletes the adapter with itself. The target is held by
// reference and is not owned.
StreamTextInputAdapter::StreamTextInputAdapter(QWidget* host, int deviceID, StreamTextInputTarget& target)
    : QObject(host)
    , host_(host)
    , deviceID_(deviceID)
    , target_(target)
{
    // Strong focus lets the widget take the keyboard by click or Tab. Together with the
    // input-method attribute it makes key and composition events arrive here for the filter to
    // see.
    host->setFocusPolicy(Qt::StrongFocus);
    host->setAttribute(Qt::WA_InputMethodEnabled);
    host->installEventFilter(this);
}

bool StreamTextInputAdapter::eventFilter(QObject* watched, QEvent* event)
{
    // Events of other objects pass through, and so does everything once the host is gone, because
    // the QPointer is then null.
    if (watched != host_)
        return false;
    switch (event->type()) {
    case QEvent::KeyPress:
        return keyPress(static_cast<QKeyEvent&>(*event));
    case QEvent::KeyRelease:
        return keyRelease(static_cast<QKeyEvent&>(*event));
    // Accepting the event is what counts here: it tells Qt to deliver the key as a normal press
    // instead of running a shortcut. The false result just lets the event continue to the widget.
    case QEvent::ShortcutOverride:
        shortcutOverride(static_cast<QKeyEvent&>(*event));
        return false;
    case QEvent::InputMethod:
        inputMethod(static_cast<const QInputMethodEvent&>(*event));
        // Composition events are consumed even when the window is inactive and inputMethod drops
        // their content, so the widget's own handling does not see them.
        event->accept();
        return true;
    case QEvent::InputMethodQuery:
        inputMethodQuery(static_cast<QInputMethodQueryEvent&>(*event));
        event->accept();
        return true;
    // Focus events are observed but not consumed, so the widget still does its own focus handling.
    case QEvent::FocusIn:
        focusIn();
        return false;
    case QEvent::FocusOut:
        focusOut();
        return false;
    default:
        return false;
    }
}

bool StreamTextInputAdapter::keyPress(QKeyEvent& event)
{
    const bool active = target_.isActiveStreamWindow();
    // Modifier keys go to key mapping alone and skip keyDown, so pressing Shift by itself is
    // neither logged as a key nor swallowed as text input. If mapping does not take it, the widget
    // gets it.
    if (StreamKeyRouter::isModifierKey(event.key()))
        return StreamKeyRouter::keyUpOrModifierChange(
            active, [&] { return target_.handleKeyMappingFlagsChanged(event); });
    // The hooks capture the event by reference, which is valid because keyDown calls them before
    // it returns and does not store them.
    const StreamKeyRouter::Hooks hooks {
        [&] { return target_.handleKeyMappingKeyDown(event); },
        &DesktopPasteboard::readText,
        [](const StreamKeyPress& press) {
            return ApplicationShortcuts::trigger(QKeyCombination(press.modifiers, Qt::Key(press.key)));
        },
    };
    const StreamKeyRouter::Outcome outcome = StreamKeyRouter::keyDown(keyPressOf(event), active, state_, hooks);
    // By now the router has already updated state_; this sends the matching actions to the target.
    // An outcome without actions, such as a key taken by mapping, makes this a no-op.
    apply(outcome.actions);
    if (outcome.consumed())
        event.accept();
    return outcome.consumed();
}

bool StreamTextInputAdapter::keyRelease(QKeyEvent& event)
{
    const bool active = target_.isActiveStreamWindow();
    // A release goes to the flags handler for modifier keys and to the key-up handler for others,
    // mirroring the split in keyPress. Either way an inactive window leaves it to the widget.
    const bool taken = StreamKeyRouter::isModifierKey(event.key())
        ? StreamKeyRouter::keyUpOrModifierChange(active, [&] { return target_.handleKeyMappingFlagsChanged(event); })
        : StreamKeyRouter::keyUpOrModifierChange(active, [&] { return target_.handleKeyMappingKeyUp(event); });
    if (taken)
        event.accept();
    return taken;
}

void StreamTextInputAdapter::shortcutOverride(QKeyEvent& event)
{
    // While this is the active stream window every key comes to the key press first: key
    // mapping and the text input's Ctrl shortcuts keep theirs, and the application's
    // shortcuts get the others from there.
    if (target_.isActiveStreamWindow())
        event.accept();
}

void StreamTextInputAdapter::inputMethod(const QInputMethodEvent& event)
{
    if (!target_.isActiveStreamWindow())
        return;
    // The replacement range is ignored: the device only ever receives what is committed.
    if (!event.commitString().isEmpty())
        apply(state_.insertText(event.commitString()));
    // An empty preedit string means the composition ended. After a commit the marked text is
    // already gone, so unmarkText runs just for a composition that was cancelled.
    if (!event.preeditString().isEmpty())
        state_.setMarkedText(event.preeditString());
    else if (state_.hasMarkedText())
        state_.unmarkText();
    // As text widgets do after each composition step: the input method asks again where the
    // caret is, so its candidate list follows a window that moved.
    QGuiApplication::inputMethod()->update(Qt::ImQueryInput);
}

void StreamTextInputAdapter::inputMethodQuery(QInputMethodQueryEvent& event)
{
    // An event can ask for several properties at once as bit flags, so each one is tested
    // separately and answered just when asked for.
    const Qt::InputMethodQueries queries = event.queries();
    if (queries & Qt::ImEnabled)
        event.setValue(Qt::ImEnabled, true);
    if (queries & Qt::ImHints)
        event.setValue(Qt::ImHints, static_cast<int>(host_->inputMethodHints()));
    if (queries & (Qt::ImCursorRectangle | Qt::ImAnchorRectangle | Qt::ImInputItemClipRectangle)) {
        // firstRect works in screen coordinates from the window's frame, while Qt expects the
        // caret in widget coordinates, hence the mapping. With the rectangle at (300, 730) and the
        // widget's top left at (100, 80) on screen, the caret is reported at (200, 650).
        const QRectF screenRect = StreamTextInputState::firstRect(host_->window()->frameGeometry());
        Diagnostics::line(QStringLiteral("🔲 firstRect: ") + rectDescription(screenRect));
        const QRectF local(host_->mapFromGlobal(screenRect.topLeft()), screenRect.size());
        if (queries & Qt::ImCursorRectangle)
            event.setValue(Qt::ImCursorRectangle, local);
        if (queries & Qt::ImAnchorRectangle)
            event.setValue(Qt::ImAnchorRectangle, local);
        if (queries & Qt::ImInputItemClipRectangle)
            event.setValue(Qt::ImInputItemClipRectangle, QRectF(host_->rect()));
    }
    // The surrounding text is never handed out: the input method sees an empty field whose
    // caret stands after what was typed.
    for (const Qt::InputMethodQuery empty :
        { Qt::ImSurroundingText, Qt::ImCurrentSelection, Qt::ImTextBeforeCursor, Qt::ImTextAfterCursor }) {
        if (queries & empty)
            event.setValue(empty, QString());
    }
    // Zero is the one position that fits the empty surrounding text reported above.
    for (const Qt::InputMethodQuery position : { Qt::ImCursorPosition, Qt::ImAnchorPosition }) {
        if (queries & position)
            event.setValue(position, 0);
    }
    // The absolute position counts graphemes typed so far, so the input method learns how far the
    // caret has moved but not the text.
    if (queries & Qt::ImAbsolutePosition) {
        const StreamTextRange selected = state_.selectedRange();
        Diagnostics::line(QStringLiteral("📍 selectedRange: ") + selected.description());
        event.setValue(Qt::ImAbsolutePosition, static_cast<qlonglong>(selected.location));
    }
}

void StreamTextInputAdapter::focusIn()
{
    const QString prefix = QStringLiteral("🟢Responder 设备 %1").arg(deviceID_);
    Diagnostics::line(prefix + QStringLiteral(" - becomeFirstResponder"));
    Diagnostics::line(QStringLiteral("🟢Responder   -> super 返回: true"));
    // A fresh input context: no composition carries over.
    if (state_.hasMarkedText())
        state_.unmarkText();
    Diagnostics::line(QStringLiteral("🟢Responder   -> 创建新的 inputContext"));
    Diagnostics::line(QStringLiteral("🟢Responder   -> ✅ 激活 inputContext"));
}

void StreamTextInputAdapter::focusOut()
{
    Diagnostics::line(QStringLiteral("🟢Responder 设备 %1 - resignFirstResponder").arg(deviceID_));
    Diagnostics::line(QStringLiteral("🟢Responder   -> super 返回: true"));
    // Releases for keys still held may go to another widget once focus has left, so mapped input
    // is let go here. The text state is left as it is.
    target_.releaseKeyMappingInput();
    Diagnostics::line(QStringLiteral("🟢Responder   -> ❌ 停用 inputContext（但不销毁）"));
}

void StreamTextInputAdapter::apply(const StreamTextInputActions& actions)
{
    // Actions run in list order, which pasting relies on: the device's clipboard is filled before
    // the text is sent.
    for (const StreamTextInputAction& action : actions) {
        switch (action.kind) {
        case StreamTextInputAction::Kind::sendText:
            target_.sendText(action.text);
            break;
        case StreamTextInputAction::Kind::sendFunctionKey:
            target_.sendFunctionKey(action.key);
            break;
        case StreamTextInputAction::Kind::copyToDevicePasteboard:
            target_.copyToDevicePasteboard(action.text);
            break;
        }
    }
}

} // namespace qel
