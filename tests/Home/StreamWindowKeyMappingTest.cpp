#include "StreamWindowFixture.h"

#include "qel/Home/StreamWindowEventHandler.h"
#include "qel/Streaming/CloudPhonePlayerView.h"
#include "qel/Streaming/CloudPhoneTouchView.h"
#include "tests/KeyMapping/KeyMappingTestSupport.h"

#include <QCursor>
#include <QMouseEvent>
#include <QWheelEvent>
#include <QWindow>

#include <thread>

using namespace qel;
using namespace qel::test;

namespace {

// X11 keycodes (evdev + 8) of the keys used here.
constexpr quint32 scanW = 25, scanD = 40, scanF = 41;
constexpr int windowsW = 87, windowsRightButton = 2;

// Stream windows whose keys and mouse go through key mapping to the phone on the SDK stand-in.
class StreamWindowKeyMappingTest : public StreamWindowFixture {
protected:
    ~StreamWindowKeyMappingTest() override { QGuiApplication::restoreOverrideCursor(); }

    // A tap on W at (0.25, 0.5), a move mapping on A, S and D, the right button on (0.75, 0.25),
    // and mouse look on F (while held) around the centre with the trigger at (0.8, 0.8).
    static void applyPlan(AspectRatioWindowController& window)
    {
        KeyMappingViewModel& model = window.keyMappingViewModel();
        KeyMappingItem move = moveItem({ 0.3, 0.7 });
        move.directionBindings.erase(KeyMappingDirection::up);
        model.appliedKeyMappings = { tapItem(windowsW, std::nullopt, { 0.25, 0.5 }), move,
            tapItem(windowsRightButton, std::nullopt, { 0.75, 0.25 }) };
        model.appliedMouseConfiguration = mouseLookOnF(ImportedMouseConfiguration::DragMode::view);
    }

    // Through the window's native window, as the platform delivers it.
    static void mouse(AspectRatioWindowController& window, QEvent::Type type, Qt::MouseButton button, QPoint at)
    {
        QWindow* handle = window.window()->windowHandle();
        const Qt::MouseButtons buttons = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button);
        QMouseEvent event(type, QPointF(at), handle->mapToGlobal(QPointF(at)), button, buttons, Qt::NoModifier);
        QCoreApplication::sendEvent(handle, &event);
    }
    static QPoint streamCentre(AspectRatioWindowController& window)
    {
        QWidget* stream = window.mainView();
        return stream->mapTo(window.window(), stream->rect().center());
    }

    static int taps(int deviceID)
    {
        int count = 0;
        for (const QList<QJTouchObc>& move : received(deviceID).touchMoves)
            count += move.size() == 1 && move.first().index() == 0 ? 1 : 0;
        return count;
    }
    static bool phoneIsTouched(int deviceID)
    {
        const QJDeviceRecord record = received(deviceID);
        return record.touchBegins > record.touchEnds;
    }
};

} // namespace

TEST_F(StreamWindowKeyMappingTest, MappedKeysAndButtonsTouchThePhoneAndNeverType)
{
    AspectRatioWindowController* window = openFocused(7);
    applyPlan(*window);
    key(QEvent::KeyPress, Qt::Key_W, scanW, "w");
    key(QEvent::KeyRelease, Qt::Key_W, scanW, "w");
    EXPECT_EQ(taps(7), 1);
    EXPECT_TRUE(received(7).texts.isEmpty());

    // A widget laid over the stream that takes the mouse itself does not hide the right button
    // from key mapping.
    QWidget cover(window->mainView());
    cover.setGeometry(window->mainView()->rect());
    cover.show();
    mouse(*window, QEvent::MouseButtonPress, Qt::RightButton, streamCentre(*window));
    mouse(*window, QEvent::MouseButtonRelease, Qt::RightButton, streamCentre(*window));
    EXPECT_EQ(taps(7), 2);
    EXPECT_NEAR(received(7).touchMoves.last().first().x(), 0.75, 0.01);

    // An unmapped key still types.
    key(QEvent::KeyPress, Qt::Key_Q, 24, "q");
    EXPECT_TRUE(VUDevodiTestControl::waitUntilIdle());
    EXPECT_EQ(received(7).texts, QStringList { "q" });

    // Pinned on top, the window's native window is made anew: key mapping still sees the mouse.
    window->togglePin();
    ASSERT_TRUE(waitUntil([&] { return window->window()->isVisible(); }));
    mouse(*window, QEvent::MouseButtonPress, Qt::RightButton, streamCentre(*window));
    EXPECT_EQ(taps(7), 3);
}

// While the mouse looks, the pointer is hidden and held at the stream's centre; the movement
// the user makes drags the finger, and the warp back makes none.
TEST_F(StreamWindowKeyMappingTest, MouseLookHidesAndHoldsThePointer)
{
    AspectRatioWindowController* window = openFocused(7);
    applyPlan(*window);
    const QPoint centre = streamCentre(*window);
    QCursor::setPos(window->window()->mapToGlobal(QPoint(5, 5)));
    const QPoint before = QCursor::pos();
    spin(20);

    key(QEvent::KeyPress, Qt::Key_F, scanF, "f");
    const KeyMappingInputController& input = window->keyMappingInput();
    ASSERT_TRUE(input.isMouseLookActive());
    ASSERT_NE(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::BlankCursor);
    EXPECT_EQ(QCursor::pos(), window->window()->mapToGlobal(centre));
    // The warp's own move reaches the window and moves nothing.
    const qsizetype touchCalls = received(7).touchCalls.size();
    spin(20);
    EXPECT_EQ(received(7).touchCalls.size(), touchCalls);

    const double width = services().communicator->playerView(QStringLiteral("7"))->width();
    mouse(*window, QEvent::MouseMove, Qt::NoButton, centre + QPoint(40, 0));
    EXPECT_EQ(received(7).touchCalls.size(), touchCalls + 1);
    spin(20);
    EXPECT_EQ(received(7).touchCalls.size(), touchCalls + 1);
    ASSERT_TRUE(input.mouseLookPoint());
    EXPECT_NEAR(input.mouseLookPoint()->x(), 0.5 + 40 / width, 1e-6);
    EXPECT_EQ(QCursor::pos(), window->window()->mapToGlobal(centre));
    // The left button presses the trigger and never reaches the touch view meanwhile.
    mouse(*window, QEvent::MouseButtonPress, Qt::LeftButton, centre);
    EXPECT_EQ(input.activeMouseTriggerTouchIndex(), 2);
    mouse(*window, QEvent::MouseButtonRelease, Qt::LeftButton, centre);
    EXPECT_EQ(input.activeMouseTriggerTouchIndex(), std::nullopt);

    key(QEvent::KeyRelease, Qt::Key_F, scanF, "f");
    EXPECT_FALSE(input.isMouseLookActive());
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QCursor::pos(), before);
    EXPECT_FALSE(phoneIsTouched(7));
}

// Whatever takes the keyboard or the window away from the user ends every key-mapped input:
// no finger stays down, no timer keeps tapping and the pointer comes back.
TEST_F(StreamWindowKeyMappingTest, EveryPathThatTakesTheWindowAwayEndsKeyMappedInput)
{
    QWidget other;
    other.resize(100, 100);
    struct Path {
        const char* label;
        std::function<void(AspectRatioWindowController&)> run;
    };
    const Path paths[] = {
        { "another window becomes active",
            [&](AspectRatioWindowController&) {
                other.show();
                other.activateWindow();
                EXPECT_TRUE(waitUntil([&] { return other.isActiveWindow(); }));
            } },
        { "the video area loses the keyboard",
            [](AspectRatioWindowController& window) { window.mainView()->clearFocus(); } },
        { "the panel opens", [](AspectRatioWindowController& window) { window.keyboardMappingBtnClick(); } },
        { "the phone's input method comes up",
            [](AspectRatioWindowController& window) {
                std::thread([&] {
                    CloudPhoneCommunicator::DeviceKeyboardState state;
                    state.imeActive = true;
                    window.eventHandler()->didUpdateKeyboardState(window.deviceKey(), state);
                }).join();
                EXPECT_TRUE(waitUntil([&] { return window.isIMEInputActive(); }));
            } },
        { "the window closes", [](AspectRatioWindowController& window) { window.window()->close(); } },
    };
    int device = 10;
    for (const Path& path : paths) {
        SCOPED_TRACE(path.label);
        other.hide();
        const int id = ++device;
        AspectRatioWindowController* opened = openFocused(id);
        QPointer<AspectRatioWindowController> window(opened);
        applyPlan(*window);
        key(QEvent::KeyPress, Qt::Key_W, scanW, "w");
        key(QEvent::KeyPress, Qt::Key_D, scanD, "d");
        key(QEvent::KeyPress, Qt::Key_F, scanF, "f");
        ASSERT_EQ(window->keyMappingInput().activeTapCount(), 1);
        ASSERT_EQ(window->keyMappingInput().activeMoveKeyMappingTouches().size(), 1);
        ASSERT_TRUE(window->keyMappingInput().isMouseLookActive());
        ASSERT_TRUE(phoneIsTouched(id));

        path.run(*window);
        EXPECT_FALSE(phoneIsTouched(id));
        EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
        const int tapped = taps(id);
        spin(300);
        EXPECT_EQ(taps(id), tapped);
        if (window) {
            EXPECT_EQ(window->keyMappingInput().activeTapCount(), 0);
            EXPECT_TRUE(window->keyMappingInput().activeMoveKeyMappingTouches().isEmpty());
            EXPECT_FALSE(window->keyMappingInput().isMouseLookActive());
            EXPECT_TRUE(window->keyMappingViewModel().currentlyPressedKeys().isEmpty());
            window->window()->close();
        }
        flushDeletes();
    }
}

// A key whose press went to key mapping stays key mapping's until it is released, whatever
// takes the keys meanwhile: its auto-repeats and its release never reach the phone as text.
TEST_F(StreamWindowKeyMappingTest, AHeldMappedKeyIsNeverTypedWhenKeyMappingStopsTakingKeys)
{
    struct Path {
        const char* label;
        std::function<void(AspectRatioWindowController&)> run;
    };
    const Path paths[] = {
        { "the panel opens", [](AspectRatioWindowController& window) { window.setKeyMappingPanelVisible(true); } },
        { "the phone's input method comes up",
            [](AspectRatioWindowController& window) { window.handleKeyboardState(true); } },
    };
    int device = 30;
    for (const Path& path : paths) {
        SCOPED_TRACE(path.label);
        const int id = ++device;
        AspectRatioWindowController* window = openFocused(id);
        applyPlan(*window);
        key(QEvent::KeyPress, Qt::Key_W, scanW, "w");
        ASSERT_EQ(taps(id), 1);
        path.run(*window);

        QWidget* focused = QApplication::focusWidget();
        ASSERT_EQ(focused, window->mainView());
        for (int repeat = 0; repeat < 3; ++repeat) {
            QKeyEvent event(QEvent::KeyPress, Qt::Key_W, Qt::NoModifier, scanW, 0, 0, QStringLiteral("w"), true);
            QApplication::sendEvent(focused, &event);
        }
        key(QEvent::KeyRelease, Qt::Key_W, scanW, "w");
        EXPECT_TRUE(VUDevodiTestControl::waitUntilIdle());
        EXPECT_TRUE(received(id).texts.isEmpty()) << received(id).texts.join(QLatin1Char(',')).toStdString();
        EXPECT_EQ(taps(id), 1);

        // Released, the key is key mapping's no longer: pressed again, it types.
        key(QEvent::KeyPress, Qt::Key_W, scanW, "w");
        EXPECT_TRUE(VUDevodiTestControl::waitUntilIdle());
        EXPECT_EQ(received(id).texts, QStringList { "w" });
        window->window()->close();
        flushDeletes();
    }
}

// The touch view's own finger: a left press that went to it is released there, also when mouse
// look started meanwhile and takes the left button.
TEST_F(StreamWindowKeyMappingTest, ALeftPressThatWentToTheTouchViewIsReleasedThere)
{
    AspectRatioWindowController* window = openFocused(7);
    applyPlan(*window);
    const CloudPhoneTouchView* touch = services().communicator->playerView(QStringLiteral("7"))->touchView();
    mouse(*window, QEvent::MouseButtonPress, Qt::LeftButton, streamCentre(*window));
    ASSERT_TRUE(touch->isLeftDown());
    key(QEvent::KeyPress, Qt::Key_F, scanF, "f");
    ASSERT_TRUE(window->keyMappingInput().isMouseLookActive());

    mouse(*window, QEvent::MouseButtonRelease, Qt::LeftButton, streamCentre(*window));
    EXPECT_FALSE(touch->isLeftDown());
    EXPECT_EQ(window->keyMappingInput().activeMouseTriggerTouchIndex(), std::nullopt);
    key(QEvent::KeyRelease, Qt::Key_F, scanF, "f");
    EXPECT_FALSE(phoneIsTouched(7));
}
