/*
 * Calls the callbacks of a stream window's two handlers and checks what they leave behind in the
 * view model, the window frame, a Qt signal and the diagnostics log. A test opens a window through
 * the fixture's manager, sends the event from a second thread or directly on the main one, and
 * reads the result once the main queue has run. Log checks use a Diagnostics::Capture created just
 * before the event, so its lines belong to that step. The expected log texts are compared
 * literally, which makes their wording and order part of the tested behaviour.
 */
#include "StreamWindowFixture.h"

#include "qel/Home/StreamWindowEventHandler.h"

#include <memory>
#include <mutex>
#include <thread>
#include <utility>

using namespace qel;
using namespace qel::test;

namespace {

// The phones are never added to the communicator here: the tests call the window's handlers
// directly, so no stream has to start.
class StreamWindowEventsTest : public StreamWindowFixture {
protected:
    // Runs the call on a thread of its own, as the SDK does, then lets the main queue run.
    static void fromSdkThread(const std::function<void()>& call)
    {
        // The call may capture locals by reference, because the join ends the thread before this
        // function returns. A callback that waited for the main thread would hang here, since the
        // join blocks that thread.
        std::thread thread(call);
        thread.join();
        // Work that the callback queued to the main thread is already waiting when the queue runs,
        // so callers can assert right afterwards.
        spin(20);
    }
    // The lines of the events, without those of windows taking or losing the focus meanwhile.
    static QStringList eventLines(const Diagnostics::Capture& capture)
    {
        // Filters by prefix and keeps the order of the remaining lines, which callers need when
        // they take the first line or compare the whole list. An event line that began with one of
        // these symbols would be dropped too.
        QStringList lines;
        for (const QString& line : capture.lines())
            if (!line.startsWith(QStringLiteral("✅")) && !line.startsWith(QStringLiteral("⚠️"))
                && !line.startsWith(QStringLiteral("🔄")) && !line.startsWith(QStringLiteral("🟢Responder")))
                lines << line;
        return lines;
    }
};

} // namespace

// The shown delay stays within 0 to 999: 1500 becomes 999 and -5 becomes 0. A missing delay counts
// as 0, and so does the text "80", which is not parsed as a number.
TEST_F(StreamWindowEventsTest, NetworkDelayIsClampedAndShown)
{
    AspectRatioWindowController* window = manager.openWindow(1, QStringLiteral("one"));
    struct Case {
        const char* name;
        QVariantMap info;
        int shown;
    };
    const Case cases[] = {
        { "plain", { { "rtt", 56 }, { "fps", 30 }, { "loss", 1.5 }, { "netFps", 29 } }, 56 },
        { "no rtt", { { "fps", 30 } }, 0 },
        { "above the range", { { "rtt", 1500 } }, 999 },
        { "below the range", { { "rtt", -5 } }, 0 },
        { "not an integer", { { "rtt", QStringLiteral("80") } }, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // No case expects -1, so a callback that leaves the value alone fails even where 0 is
        // expected.
        window->viewModel().currentRTT = -1;
        Diagnostics::Capture capture;
        fromSdkThread([&] { window->streamHandler()->didUpdateNetworkStatus(QStringLiteral("1"), c.info); });
        EXPECT_EQ(window->viewModel().currentRTT, c.shown);
        EXPECT_TRUE(capture.contains(QStringLiteral("设备 1 网络状态：")));
        EXPECT_TRUE(capture.contains(QStringLiteral("| 延迟：%1ms |").arg(c.shown)));
    }
    Diagnostics::Capture capture;
    // The full report is sent again to check the line's format: the loss keeps its decimal, while
    // the frame rates and the delay are whole numbers.
    fromSdkThread([&] { window->streamHandler()->didUpdateNetworkStatus(QStringLiteral("1"), cases[0].info); });
    EXPECT_TRUE(capture.contains(QStringLiteral("视频帧率：30fps | 丢包率：1.5% | 延迟：56ms | 传输帧率：29fps")));
    EXPECT_TRUE(
        capture.contains(QStringLiteral("AspectRatioWindowController.callback.rt.didUpdateNetworkStatus,device:1,")));

    // During a drag the delay button is only marked, and redrawn when the drag ends.
    window->windowWillStartLiveResize(window->ruleFrame().size());
    // The view model takes the new delay at once, even during the drag; only the redraw of the
    // button waits for the end.
    fromSdkThread([&] { window->streamHandler()->didUpdateNetworkStatus(QStringLiteral("1"), { { "rtt", 300 } }); });
    EXPECT_EQ(window->viewModel().currentRTT, 300);
    EXPECT_TRUE(window->pendingPingAppearanceRefresh());
    window->windowDidEndLiveResize();
    EXPECT_FALSE(window->pendingPingAppearanceRefresh());
    EXPECT_FALSE(window->isWindowLiveResizing());
}

// The same rotation event goes to an inactive and to the active window. The inactive one must keep
// its orientation and size and log nothing; the active one turns, takes the ratio 16:9 and is
// resized.
TEST_F(StreamWindowEventsTest, RotationFollowsThePhoneOnlyInTheActiveWindow)
{
    AspectRatioWindowController* inactive = manager.openWindow(1, QStringLiteral("one"));
    AspectRatioWindowController* active = manager.openWindow(2, QStringLiteral("two"));
    // Set explicitly, so that the result does not depend on which window took the focus last.
    activeManager.setActiveDevice(2);
    const QSizeF inactiveFrame = inactive->ruleFrame().size();

    Diagnostics::Capture capture;
    fromSdkThread([&] { inactive->eventHandler()->didUpdateOrientation(QStringLiteral("1"), 1); });
    inactive->streamHandler()->didReceiveFirstVideoFrame(QStringLiteral("1"), 1);
    EXPECT_FALSE(inactive->viewModel().isLandscape);
    EXPECT_EQ(inactive->ruleFrame().size(), inactiveFrame);
    // The capture spans both events sent to the inactive window, so neither of them may have
    // logged a line for its device.
    EXPECT_FALSE(capture.contains(QStringLiteral("device:1")));

    fromSdkThread([&] { active->eventHandler()->didUpdateOrientation(QStringLiteral("2"), 1); });
    EXPECT_TRUE(active->viewModel().isLandscape);
    EXPECT_EQ(active->viewModel().currentRotation, 90);
    EXPECT_DOUBLE_EQ(active->viewModel().currentAspectRatio, 16.0 / 9.0);
    EXPECT_TRUE(capture.contains(
        QStringLiteral("AspectRatioWindowController.callback.didUpdateOrientation,device:2,rotatedType:1")));
    // The content is compared rather than the frame, because the title bar and the toolbar add to
    // the frame's height.
    const QSizeF content = active->frameConverter().contentSizeForFrame(active->ruleFrame().size());
    EXPECT_GT(content.width(), content.height());

    // A turn within the orientation keeps the size.
    const QSizeF landscapeFrame = active->ruleFrame().size();
    // Value 3 means -90 degrees, which is landscape just like the 90 before it. The call is made
    // on the main thread with no spin after it, so the rotation has to be applied before it
    // returns.
    active->streamHandler()->didReceiveFirstVideoFrame(QStringLiteral("2"), 3);
    EXPECT_EQ(active->viewModel().currentRotation, -90);
    EXPECT_TRUE(active->viewModel().isLandscape);
    EXPECT_EQ(active->ruleFrame().size(), landscapeFrame);
}

// Held keys are released when the input method goes from inactive to active, not on each report
// that it is active.
TEST_F(StreamWindowEventsTest, AnActiveInputMethodReleasesHeldKeysOnce)
{
    AspectRatioWindowController* window = manager.openWindow(1, QStringLiteral("one"));
    int released = 0;
    // The window outlives this body (the fixture closes it, which releases again): the
    // connection must go with the counter.
    QObject counting;
    QObject::connect(window, &AspectRatioWindowController::keyMappingInputReleased, &counting, [&] { ++released; });
    // The second report of an active input method leaves the count at 1. Only after an inactive
    // report does the next active one raise it to 2.
    const struct {
        bool imeActive;
        int releasedAfter;
    } steps[] = { { false, 0 }, { true, 1 }, { true, 1 }, { false, 1 }, { true, 2 } };
    for (const auto& step : steps) {
        // A fresh capture for each step makes the first line the one of this step's event.
        Diagnostics::Capture capture;
        fromSdkThread([&] {
            CloudPhoneCommunicator::DeviceKeyboardState state;
            state.imeActive = step.imeActive;
            state.type = QStringLiteral("text");
            window->eventHandler()->didUpdateKeyboardState(QStringLiteral("1"), state);
        });
        EXPECT_EQ(window->isIMEInputActive(), step.imeActive);
        EXPECT_EQ(released, step.releasedAfter);
        EXPECT_EQ(eventLines(capture).first(),
            QStringLiteral("callback.didUpdateKeyboardState,device:1,newState:DeviceKeyboardState(imeActive: %1, "
                           "show: false, type: \"text\", action: nil, description: nil, imeIsActive: nil, "
                           "inputType: nil, imeOptions: nil)")
                .arg(step.imeActive ? "true" : "false"));
    }
}

// A notice is JSON with a type and a description. Each one writes a line of its own, and types 6
// and 11 add a hint for the user. Bad input is logged as well and never dropped silently.
TEST_F(StreamWindowEventsTest, NoticesAreLoggedByTypeAndReachTheSystemLog)
{
    AspectRatioWindowController* window = manager.openWindow(5, QStringLiteral("five"));
    // The notice's own line (the first) goes to the system log as well; the hints that follow do not.
    const auto systemLog = std::make_shared<std::pair<std::mutex, QStringList>>();
    // The writer can be called from the event's thread while the test reads on the main one, hence
    // the mutex. It shares ownership of the list, so the list lives as long as the writer does.
    Diagnostics::setSystemLogWriter([systemLog](const QByteArray& line) {
        std::lock_guard lock(systemLog->first);
        systemLog->second.append(QString::fromUtf8(line));
    });
    const auto loggedToSystem = [systemLog] {
        std::lock_guard lock(systemLog->first);
        // Taking the lines also empties the list, so the next case sees only its own.
        return std::exchange(systemLog->second, {});
    };
    struct Case {
        const char* name;
        std::optional<QString> message;
        QStringList lines;
    };
    // The type has to be a JSON number: "6" as text gives -1, as does a missing type. The percent
    // sign checks that a description is not treated as a format string. An empty message and an
    // absent one give the same line.
    const Case cases[] = {
        { "restart", QStringLiteral(R"({"type":6,"desc":"重启"})"),
            { "收到设备 5 的通知 - 类型: 6, 描述: 重启", "重启中，请稍后重新连接设备" } },
        { "initialising", QStringLiteral(R"({"type":11,"desc":"x"})"),
            { "收到设备 5 的通知 - 类型: 11, 描述: x", "系统初始化中,请稍后再连" } },
        { "no type, no desc", QStringLiteral(R"({"other":1})"), { "收到设备 5 的通知 - 类型: -1, 描述: 未知通知" } },
        { "type as text", QStringLiteral(R"({"type":"6","desc":"d"})"), { "收到设备 5 的通知 - 类型: -1, 描述: d" } },
        { "percent sign", QStringLiteral(R"({"type":2,"desc":"100%s"})"),
            { "收到设备 5 的通知 - 类型: 2, 描述: 100%s" } },
        { "array", QStringLiteral("[1,2]"), { "设备 5 的通知JSON格式不正确: [1,2]" } },
        { "empty", QString(), { "收到来自设备 5 的空通知" } },
        { "absent", std::nullopt, { "收到来自设备 5 的空通知" } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Diagnostics::Capture capture;
        fromSdkThread([&] { window->eventHandler()->didReceivePushMessage(QStringLiteral("5"), c.message); });
        EXPECT_EQ(eventLines(capture), c.lines);
        EXPECT_EQ(loggedToSystem(), QStringList { c.lines.first() });
    }
    Diagnostics::Capture capture;
    fromSdkThread([&] { window->eventHandler()->didReceivePushMessage(QStringLiteral("5"), QStringLiteral("{bad")); });
    // An assertion that ends the test, because taking the first line of an empty list is not
    // allowed.
    ASSERT_EQ(eventLines(capture).size(), 1);
    // The middle of the line is the parser's own message, so only the text before and after it is
    // compared.
    EXPECT_TRUE(eventLines(capture).first().startsWith(QStringLiteral("解析设备 5 的通知失败: ")));
    EXPECT_TRUE(eventLines(capture).first().endsWith(QStringLiteral("，原始内容: {bad")));
    EXPECT_EQ(loggedToSystem(), eventLines(capture));
    // The writer is set for the whole process, so it is taken out again before the next test.
    Diagnostics::setSystemLogWriter({});
}

// Nine calls give ten lines, because an error writes a readable line before its callback line.
// Comparing the whole list also checks the order and that nothing else is logged.
TEST_F(StreamWindowEventsTest, LineOnlyEventsWriteTheirLine)
{
    AspectRatioWindowController* window = manager.openWindow(3, QStringLiteral("three"));
    Diagnostics::Capture capture;
    fromSdkThread([&] {
        const QString d = QStringLiteral("3");
        window->streamHandler()->didStreamReady(d, 1);
        window->streamHandler()->didEncounterError(d, 42);
        // A connection update without a message is logged with nil in its place.
        window->streamHandler()->didUpdateConnection(d, 2, std::nullopt);
        window->streamHandler()->StallDueToPoorNetwork(d);
        window->eventHandler()->didAdd(d, true);
        window->eventHandler()->didUpdateScreenSize(d, QSizeF(720, 1280));
        window->eventHandler()->didLoseControl(d, CloudPhoneCommunicator::TerminatedReason::occupied);
        window->streamHandler()->didTimeout(d, CloudPhoneCommunicator::DeviceTimeoutReason::inactivity);
        window->eventHandler()->didCopyText(d, QString());
    });
    EXPECT_EQ(eventLines(capture),
        QStringList({
            "AspectRatioWindowController.callback.rt.didStreamReady,device:3, rotation: 1",
            "云手机出现了错误，错误码：42。",
            "AspectRatioWindowController.callback.rt.didEncounterError,device:3,code:42",
            "AspectRatioWindowController.callback.rt.didUpdateConnection,device:3,state:2,message:nil",
            "AspectRatioWindowController.callback.rt.StallDueToPoorNetwork,device:3",
            "AspectRatioWindowController.callback.didAdd,device:3,successfully:true",
            "AspectRatioWindowController.callback.didUpdateScreenSize,device:3,newSize:(720.0, 1280.0)",
            "AspectRatioWindowController.callback.didLoseControl,device:3,reason:occupied",
            "AspectRatioWindowController.callback.rt.didTimeout,device:3,networkInfo:inactivity",
            "callback.didCopyText,device:3",
        }));
}
