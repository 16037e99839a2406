/*
 * Types into stream windows through Qt events and compares what the simulated phone recorded:
 * texts, function keys, clipboards and touches. openFocused has to come first because the helpers
 * address whichever widget holds the focus. After sending, received() waits for the phone side to
 * become idle and returns its record, which accumulates over a test. The last test sends keys
 * through platformKeyClick, so that application shortcuts compete with the stream window for them.
 */
#include "StreamWindowFixture.h"

#include "qel/Home/ApplicationShortcuts.h"
#include "qel/Home/StreamTextInputAdapter.h"
#include "tests/KeyMapping/KeyMappingTestSupport.h"
#include "tests/support/PlatformKeyPress.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QInputMethodEvent>
#include <QKeyEvent>

using namespace qel;
using namespace qel::test;

namespace {

using Name = CloudPhoneCommunicator::DeviceTouchName;

// Stream windows of phones on the SDK stand-in, typed into through their video area.
class StreamWindowTextInputTest : public StreamWindowFixture {
protected:
    // The target is looked up once, so the release reaches the same widget even if the press moves
    // the focus. sendEvent delivers straight to the widget and skips Qt's shortcut matching. A
    // failed ASSERT leaves just this helper, and the calling test goes on.
    static void press(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier, const QString& text = {})
    {
        QWidget* target = QApplication::focusWidget();
        ASSERT_NE(target, nullptr);
        QKeyEvent down(QEvent::KeyPress, key, modifiers, text);
        QApplication::sendEvent(target, &down);
        QKeyEvent up(QEvent::KeyRelease, key, modifiers, text);
        QApplication::sendEvent(target, &up);
    }
    static void commit(const QString& text)
    {
        QInputMethodEvent event;
        event.setCommitString(text);
        QApplication::sendEvent(QApplication::focusWidget(), &event);
    }
    // A device without a record yields an empty one, so it looks like a phone that received
    // nothing. EXPECT is used since ASSERT cannot return from a function with a result.
    static QJDeviceRecord received(int deviceID)
    {
        EXPECT_TRUE(VUDevodiTestControl::waitUntilIdle());
        return VUDevodiTestControl::record(QString::number(deviceID)).value_or(QJDeviceRecord {});
    }
    static QPair<int, int> key(Name name) { return { static_cast<int>(name), 0 }; }
};

} // namespace

TEST_F(StreamWindowTextInputTest, KeysAndCommitsReachThePhone)
{
    openFocused(7);
    press(Qt::Key_H, Qt::NoModifier, "h");
    press(Qt::Key_I, Qt::NoModifier, "i");
    // Composition text without a commit string: it must not show up in the recorded texts.
    QInputMethodEvent composing(QStringLiteral("zhong"), {});
    QApplication::sendEvent(QApplication::focusWidget(), &composing);
    commit(QStringLiteral("中"));
    press(Qt::Key_Backspace, Qt::NoModifier, "\b");
    press(Qt::Key_Return, Qt::NoModifier, "\r");
    press(Qt::Key_Left);
    press(Qt::Key_Tab, Qt::NoModifier, "\t");
    // Neither Tab nor Ctrl+A may leave a trace in the texts or function keys, although both events
    // carry a control character as text.
    press(Qt::Key_A, Qt::ControlModifier, "\x01");

    const QJDeviceRecord record = received(7);
    EXPECT_EQ(record.texts, (QStringList { "h", "i", "中" }));
    EXPECT_EQ(record.functionKeys,
        (QList<QPair<int, int>> { key(Name::keyboardBackSpace), key(Name::keyboardEnter), key(Name::keyboardLeft) }));
}

TEST_F(StreamWindowTextInputTest, ClipboardTravelsFromThePhoneToTheDesktopAndBack)
{
    openFocused(7);
    QGuiApplication::clipboard()->setText(QStringLiteral("old"), QClipboard::Clipboard);
    Diagnostics::Capture capture;
    VUDevodiTestControl::deviceClipboard(QStringLiteral("7"), QStringLiteral("copied on the phone"));
    ASSERT_TRUE(waitUntil([] {
        return QGuiApplication::clipboard()->text(QClipboard::Clipboard) == QStringLiteral("copied on the phone");
    }));

    // Ctrl+V sets the phone's clipboard, then types the text.
    press(Qt::Key_V, Qt::ControlModifier, "\x16");
    const QJDeviceRecord record = received(7);
    EXPECT_EQ(record.clipboards, QStringList { "copied on the phone" });
    EXPECT_EQ(record.texts, QStringList { "copied on the phone" });
    // Clipboard content must stay out of the diagnostics; the capture has been running since
    // before the phone copied.
    EXPECT_FALSE(capture.contains(QStringLiteral("copied")));

    // An empty desktop clipboard pastes nothing.
    QGuiApplication::clipboard()->clear(QClipboard::Clipboard);
    press(Qt::Key_V, Qt::ControlModifier, "\x16");
    // The record still holds the first paste, so a count of 1 means that nothing was added.
    EXPECT_EQ(received(7).clipboards.size(), 1);
}

TEST_F(StreamWindowTextInputTest, OnlyTheActiveWindowTypesAndClosingDropsTheTextInput)
{
    AspectRatioWindowController* first = openFocused(7);
    QPointer<QWidget> firstView = first->mainView();
    AspectRatioWindowController* second = openFocused(8);
    ASSERT_TRUE(activeManager.isActive(8));

    // A key that reaches the first window's video area while the second is active.
    QKeyEvent stray(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
    // Sent directly because press() would pick the focused widget, which belongs to the second
    // window.
    QApplication::sendEvent(firstView, &stray);
    press(Qt::Key_B, Qt::NoModifier, "b");
    EXPECT_EQ(received(7).texts, QStringList());
    EXPECT_EQ(received(8).texts, QStringList { "b" });

    ASSERT_NE(second->textInput(), nullptr);
    second->window()->close();
    EXPECT_EQ(second->textInput(), nullptr);
}

// The application's shortcuts (Ctrl+Q here) work in a stream window too, except where the
// window passes the key to its phone: key mapping and the text input's Ctrl keys keep theirs.
TEST_F(StreamWindowTextInputTest, ApplicationShortcutsWorkWhereThePhoneDoesNotTakeTheKey)
{
    // The application menu's actions live with a window of their own.
    QWidget menuWindow;
    QStringList triggered;
    QAction quit(QStringLiteral("quit"), &menuWindow);
    quit.setShortcut(QKeySequence(Qt::ControlModifier | Qt::Key_Q));
    QAction copy(QStringLiteral("copy"), &menuWindow);
    copy.setShortcut(QKeySequence(Qt::ControlModifier | Qt::Key_C));
    for (QAction* action : { &quit, &copy }) {
        menuWindow.addAction(action);
        ApplicationShortcuts::add(*action);
        // The action is captured by value because the loop variable changes; the list is captured
        // by reference and declared before the actions, so it outlives them.
        QObject::connect(action, &QAction::triggered, [&triggered, action] { triggered << action->text(); });
    }
    menuWindow.show();

    AspectRatioWindowController* window = openFocused(7);
    constexpr quint32 scanQ = 24, scanC = 54;
    platformKeyClick(Qt::Key_Q, Qt::ControlModifier, scanQ, "\x11");
    EXPECT_EQ(triggered, QStringList { "quit" });
    platformKeyClick(Qt::Key_C, Qt::ControlModifier, scanC, "\x03");
    EXPECT_EQ(triggered, QStringList { "quit" });

    // With Q mapped, Ctrl+Q taps the phone.
    window->keyMappingViewModel().appliedKeyMappings = { tapItem(81) };
    platformKeyClick(Qt::Key_Q, Qt::ControlModifier, scanQ, "\x11");
    EXPECT_EQ(triggered, QStringList { "quit" });
    const QJDeviceRecord record = received(7);
    EXPECT_EQ(record.touchBegins, 1);
    // Covers the whole test: none of the three Ctrl key clicks may be typed as text.
    EXPECT_TRUE(record.texts.isEmpty());
}
