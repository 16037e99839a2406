/*
 * Drives the stream's text input with real Qt events and checks what reaches the device side. The
 * fixture puts the adapter on a widget beside a text field, waits until that widget has focus,
 * then sends it key, input method and query events. A recording target keeps the resulting actions
 * in one ordered list and can claim keys for key mapping or report its window as inactive. The
 * tests share the desktop clipboard, so each starts by clearing it.
 */
#include "qel/Home/StreamTextInputAdapter.h"
#include "qel/Home/DesktopPasteboard.h"
#include "qel/Home/StreamTextInputTarget.h"
#include "qel/Platform/Diagnostics.h"
#include "tests/support/TestSupport.h"

#include <QApplication>
#include <QClipboard>
#include <QInputMethodEvent>
#include <QInputMethodQueryEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace qel;

namespace {

using Action = StreamTextInputAction;

// Text, function keys and clipboard copies go into the same list, because their order relative to
// each other is part of what is tested. Calls for key mapping are kept in lists of their own.
class RecordingTarget : public StreamTextInputTarget {
public:
    bool active = true;
    // Keys that key mapping claims, on press and on release.
    QList<int> mappedKeys;
    StreamTextInputActions received;
    QList<int> keyUps;
    QList<int> modifierChanges;
    int releases = 0;

    bool isActiveStreamWindow() const override { return active; }
    void sendText(const QString& text) override { received.push_back(Action::sendText(text)); }
    void sendFunctionKey(StreamFunctionKey key) override { received.push_back(Action::sendFunctionKey(key)); }
    void copyToDevicePasteboard(const QString& text) override
    {
        received.push_back(Action::copyToDevicePasteboard(text));
    }
    // A press is answered but not recorded. Tests recognise a mapped press by its accepted event
    // and by the absence of a sent action.
    bool handleKeyMappingKeyDown(const QKeyEvent& event) override { return mappedKeys.contains(event.key()); }
    bool handleKeyMappingKeyUp(const QKeyEvent& event) override
    {
        keyUps.append(event.key());
        return mappedKeys.contains(event.key());
    }
    bool handleKeyMappingFlagsChanged(const QKeyEvent& event) override
    {
        modifierChanges.append(event.key());
        // Modifier changes are never claimed, whatever mappedKeys holds.
        return false;
    }
    void releaseKeyMappingInput() override { ++releases; }
};

// A window whose video area takes the keyboard, beside an ordinary text field.
class StreamTextInputAdapterTest : public testing::Test {
protected:
    void SetUp() override
    {
        window.setGeometry(100, 200, 415, 700);
        auto* layout = new QVBoxLayout(&window);
        host = new QWidget;
        field = new QLineEdit;
        layout->addWidget(host, 1);
        layout->addWidget(field);
        // The 42 returns in the log line that the focus test looks for.
        adapter = new StreamTextInputAdapter(host, 42, target);
        window.show();
        window.activateWindow();
        host->setFocus();
        // Focus arrives only once the window system has activated the window. Without the wait,
        // press could send its events to the wrong widget or to none.
        ASSERT_TRUE(test::waitUntil([&] { return host->hasFocus(); }));
        // The clipboard outlives a test, and text left by an earlier one would break the check
        // that pasting from an empty clipboard sends nothing.
        QGuiApplication::clipboard()->clear();
    }

    // Returns whether the widget took the event.
    bool press(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier, const QString& text = {})
    {
        QKeyEvent event(QEvent::KeyPress, key, modifiers, text);
        // Follows the focus instead of naming the host, so a press after a focus change lands
        // where a user's would. Qt offers an ignored key press to the parent widgets as well, so a
        // false result means that none of them took it.
        QApplication::sendEvent(QApplication::focusWidget(), &event);
        return event.isAccepted();
    }
    void release(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QKeyEvent event(QEvent::KeyRelease, key, modifiers);
        // Goes straight to the host, wherever the focus is.
        QApplication::sendEvent(host, &event);
    }
    // `preedit` is the text still being composed and `commit` the text that is finished; one event
    // can carry both. With both empty the event ends a composition without committing it.
    void compose(const QString& preedit, const QString& commit = {})
    {
        QInputMethodEvent event(preedit, {});
        if (!commit.isEmpty())
            event.setCommitString(commit);
        QApplication::sendEvent(host, &event);
    }

    // Declared before the window because members are destroyed in reverse order: the target must
    // outlive the widgets whose events call it.
    RecordingTarget target;
    QWidget window;
    // The layout makes the window the parent of the host and the field, so the window deletes
    // them.
    QWidget* host = nullptr;
    QLineEdit* field = nullptr;
    StreamTextInputAdapter* adapter = nullptr;
};

} // namespace

TEST_F(StreamTextInputAdapterTest, KeysAndCompositionsReachTheDevice)
{
    press(Qt::Key_H, Qt::NoModifier, "h");
    press(Qt::Key_I, Qt::NoModifier, "i");
    // A composition stays local until committed.
    compose(QStringLiteral("zhong"));
    EXPECT_EQ(adapter->state().markedText(), QStringLiteral("zhong"));
    // Still just "h" and "i": the composition has sent nothing.
    EXPECT_EQ(target.received.size(), 2u);
    compose(QString(), QStringLiteral("中"));
    EXPECT_FALSE(adapter->state().hasMarkedText());
    // A commit with a new composition behind it.
    compose(QStringLiteral("wen"), QStringLiteral("国"));
    EXPECT_EQ(adapter->state().markedText(), QStringLiteral("wen"));
    // Drops "wen" uncommitted, which is why it is missing from the expected list.
    compose(QString());
    EXPECT_FALSE(adapter->state().hasMarkedText());
    press(Qt::Key_Backspace, Qt::NoModifier, "\b");
    press(Qt::Key_Up);
    press(Qt::Key_Return, Qt::NoModifier, "\r");
    // Neither Ctrl+A nor Ctrl+Z sends anything, so the expected list ends with the Enter key.
    press(Qt::Key_A, Qt::ControlModifier, "\x01");
    press(Qt::Key_Z, Qt::ControlModifier, "\x1a");

    const StreamTextInputActions expected {
        Action::sendText("h"),
        Action::sendText("i"),
        Action::sendText("中"),
        Action::sendText("国"),
        Action::sendFunctionKey(StreamFunctionKey::keyboardBackSpace),
        Action::sendFunctionKey(StreamFunctionKey::keyboardUp),
        Action::sendFunctionKey(StreamFunctionKey::keyboardEnter),
    };
    EXPECT_EQ(target.received, expected);
    EXPECT_EQ(adapter->state().inputBuffer(), QString());
}

TEST_F(StreamTextInputAdapterTest, TabStaysInTheActiveStreamWindow)
{
    EXPECT_TRUE(press(Qt::Key_Tab, Qt::NoModifier, "\t"));
    EXPECT_TRUE(host->hasFocus());
    EXPECT_TRUE(target.received.empty());

    // Another window's video area leaves Tab to focus navigation.
    target.active = false;
    // The adapter leaves this press alone, so Qt moves the focus on to the text field.
    press(Qt::Key_Tab, Qt::NoModifier, "\t");
    EXPECT_TRUE(field->hasFocus());
}

TEST_F(StreamTextInputAdapterTest, OtherWindowsAndMappedKeysSendNothing)
{
    target.mappedKeys = { Qt::Key_W };
    // Accepted although no text is sent: key mapping took the key.
    EXPECT_TRUE(press(Qt::Key_W, Qt::NoModifier, "w"));
    release(Qt::Key_W);
    press(Qt::Key_Shift, Qt::ShiftModifier);
    release(Qt::Key_Shift);
    EXPECT_EQ(target.keyUps, QList<int> { Qt::Key_W });
    // Both the press and the release of Shift arrive as modifier changes, so Shift is absent from
    // keyUps.
    EXPECT_EQ(target.modifierChanges, (QList<int> { Qt::Key_Shift, Qt::Key_Shift }));

    target.active = false;
    EXPECT_FALSE(press(Qt::Key_A, Qt::NoModifier, "a"));
    compose(QString(), QStringLiteral("x"));
    press(Qt::Key_Backspace, Qt::NoModifier, "\b");
    EXPECT_TRUE(target.received.empty());
    EXPECT_EQ(target.keyUps.size(), 1);
}

TEST_F(StreamTextInputAdapterTest, PasteSetsTheDeviceClipboardThenTypes)
{
    // Empty clipboard: consumed, nothing sent.
    EXPECT_TRUE(press(Qt::Key_V, Qt::ControlModifier, "\x16"));
    EXPECT_TRUE(target.received.empty());

    QGuiApplication::clipboard()->setText(QStringLiteral("from desktop"), QClipboard::Clipboard);
    EXPECT_TRUE(press(Qt::Key_V, Qt::ControlModifier, "\x16"));
    // The device clipboard must be set before the text is typed, and the comparison is sensitive
    // to order.
    const StreamTextInputActions expected {
        Action::copyToDevicePasteboard("from desktop"),
        Action::sendText("from desktop"),
    };
    EXPECT_EQ(target.received, expected);

    // The active window's keys come to it before any application shortcut; another window's
    // go to the shortcuts first.
    for (const bool active : { true, false }) {
        target.active = active;
        QKeyEvent overrideEvent(QEvent::ShortcutOverride, Qt::Key_V, Qt::ControlModifier, "\x16");
        // A new key event starts out accepted. Ignoring it first means that acceptance afterwards
        // can only come from a handler.
        overrideEvent.ignore();
        QApplication::sendEvent(host, &overrideEvent);
        EXPECT_EQ(overrideEvent.isAccepted(), active);
    }
}

TEST_F(StreamTextInputAdapterTest, CopiedDeviceTextReplacesTheDesktopClipboard)
{
    QGuiApplication::clipboard()->setText(QStringLiteral("old"), QClipboard::Clipboard);
    Diagnostics::Capture capture;
    DesktopPasteboard::copyToSystemPasteboard(QStringLiteral("copied on the phone"));
    EXPECT_EQ(QGuiApplication::clipboard()->text(QClipboard::Clipboard), QStringLiteral("copied on the phone"));
    EXPECT_EQ(DesktopPasteboard::readText(), QStringLiteral("copied on the phone"));
    EXPECT_TRUE(capture.contains(QStringLiteral("   ✅ 已复制到系统剪贴板:")));
    // The log may say that a copy took place but must not hold the copied text, of which "phone"
    // is a part.
    EXPECT_FALSE(capture.contains(QStringLiteral("phone")));
}

TEST_F(StreamTextInputAdapterTest, InputMethodQueriesPlaceTheCandidateList)
{
    press(Qt::Key_A, Qt::NoModifier, "a");
    // One visible character made of two code points, or four UTF-16 units. Counting units would
    // put the caret at 1 + 4 = 5 instead of 2.
    compose(QString(), QStringLiteral("👍🏽"));
    QInputMethodQueryEvent query(
        Qt::ImEnabled | Qt::ImCursorRectangle | Qt::ImAbsolutePosition | Qt::ImSurroundingText | Qt::ImCursorPosition);
    QApplication::sendEvent(host, &query);
    EXPECT_TRUE(query.value(Qt::ImEnabled).toBool());
    const QRectF local = query.value(Qt::ImCursorRectangle).toRectF();
    const QRect frame = window.frameGeometry();
    // The rectangle is relative to the host and is mapped to the screen to compare it with the
    // window frame. A frame at (100, 200) of 415 by 700 gives x = 100 + 207.5 = 307.5 and a bottom
    // edge at 200 + 700 - 100 = 800. The half pixel needs floating-point coordinates.
    const QPointF global = host->mapToGlobal(local.topLeft());
    EXPECT_DOUBLE_EQ(global.x(), frame.x() + frame.width() / 2.0);
    EXPECT_DOUBLE_EQ(global.y() + local.height(), frame.y() + frame.height() - 100);
    EXPECT_EQ(local.size(), QSizeF(1, 20));
    // The caret stands after two characters; the text itself is not handed out.
    EXPECT_EQ(query.value(Qt::ImAbsolutePosition).toLongLong(), 2);
    EXPECT_EQ(query.value(Qt::ImSurroundingText).toString(), QString());
    EXPECT_EQ(query.value(Qt::ImCursorPosition).toInt(), 0);
}

TEST_F(StreamTextInputAdapterTest, LosingFocusReleasesKeyMappedTouches)
{
    Diagnostics::Capture capture;
    field->setFocus();
    ASSERT_TRUE(test::waitUntil([&] { return field->hasFocus(); }));
    // Exactly one release, although the focus only moved within the same window.
    EXPECT_EQ(target.releases, 1);
    EXPECT_TRUE(capture.contains(QStringLiteral("🟢Responder 设备 42 - resignFirstResponder")));

    // Coming back starts without the old composition.
    compose(QStringLiteral("pin"));
    // The composition above was sent to the host while it had no focus, so gaining focus is what
    // has to clear it.
    host->setFocus();
    ASSERT_TRUE(test::waitUntil([&] { return host->hasFocus(); }));
    EXPECT_FALSE(adapter->state().hasMarkedText());
    EXPECT_TRUE(capture.contains(QStringLiteral("🟢Responder   -> ✅ 激活 inputContext")));
}
