/*
 * Checks the geometry of stream windows: the first size, the bars around the video, refits after
 * rotations and ratio commands, and the snap after a user's resize. Sizes are taken through the
 * window's own frame converter, so window decorations do not disturb them. Where the window system
 * has to act, a test polls with waitUntil() first; where nothing may happen, it spins past the
 * settle time and then compares. One separate test covers how stream start settings are read.
 */
#include "StreamWindowFixture.h"

#include "qel/Home/CommandProcessor.h"
#include "qel/Home/StreamStartSettings.h"
#include "qel/Platform/NotificationName.h"

#include <QResizeEvent>

using namespace qel;
using namespace qel::test;

namespace {

class AspectRatioWindowControllerTest : public StreamWindowFixture {
protected:
    QSizeF contentSize(const AspectRatioWindowController& window) const
    {
        // The rule frame includes the window's borders and title bar; the converter takes them
        // off.
        return window.frameConverter().contentSizeForFrame(window.ruleFrame().size());
    }
    QSizeF videoSize(const AspectRatioWindowController& window) const
    {
        const QSizeF content = contentSize(window);
        // 40 is the width of the right bar and 30 the height of the bottom bar. A content area of
        // 415 by 696.67 leaves a video of 375 by 666.67, which is 9:16 or 0.5625.
        return { content.width() - 40, content.height() - 30 };
    }
};

} // namespace

TEST_F(AspectRatioWindowControllerTest, ANewWindowHasTheFirstContentRectangleAndMinimum)
{
    AspectRatioWindowController window(9, QStringLiteral("nine"), services());
    const QRectF frame = window.ruleFrame();
    const WindowChrome chrome = window.frameConverter().chrome();
    EXPECT_EQ(window.window()->windowTitle(), QStringLiteral("nine"));
    EXPECT_NEAR(frame.x() + chrome.leftBorder, 100, 0.5);
    // The bottom border is added to y because the rule frame's y counts upwards from the lower
    // edge. The content's lower left corner is thus at (100, 100).
    EXPECT_NEAR(frame.y() + chrome.bottomBorder, 100, 0.5);
    EXPECT_NEAR(contentSize(window).width(), 415, 0.5);
    EXPECT_NEAR(contentSize(window).height(), 696.6666666666666, 0.5);
    // The smallest content, 215 by 341.11, leaves a video of 175 by 311.11 once the bars are taken
    // off, again 9:16. It is turned into a frame size and then into the client size that the
    // widget's minimum is given in.
    EXPECT_EQ(window.window()->minimumSize(),
        window.frameConverter().minimumClientSize(
            window.frameConverter().frameSizeForContent({ 215, 341.1111111111111 })));
    // Constructing the window is enough to make it the active one; no manager opened it.
    EXPECT_EQ(activeManager.activeDeviceID(), 9);
    EXPECT_EQ(window.rightButtonsContainer()->width(), 40);
    EXPECT_EQ(window.bottomButtonsContainer()->height(), 30);
    EXPECT_TRUE(window.keyMappingPanel()->isHidden());
}

TEST_F(AspectRatioWindowControllerTest, ShownWindowLaysOutTheBarsAroundTheVideo)
{
    AspectRatioWindowController* window = manager.openWindow(2, QStringLiteral("two"));
    // The views get their sizes only when the shown window is laid out, so the geometry is read
    // after that.
    ASSERT_TRUE(waitUntil([&] { return window->mainView()->height() > 0; }));
    const QRect video = window->mainViewportContainer()->geometry();
    const QRect right = window->rightButtonsContainer()->geometry();
    const QRect bottom = window->bottomButtonsContainer()->geometry();
    EXPECT_EQ(right.x(), video.x() + video.width());
    EXPECT_EQ(right.height(), video.height());
    EXPECT_EQ(bottom.y(), video.y() + video.height());
    // The bottom bar also runs under the right bar, hence the extra 40, while the right bar ends
    // where the video does.
    EXPECT_EQ(bottom.width(), video.width() + 40);
    EXPECT_EQ(window->mainView()->size(), video.size());
    EXPECT_NEAR(window->currentVideoSize().width() / window->currentVideoSize().height(), 0.5625, 0.01);
}

TEST_F(AspectRatioWindowControllerTest, RotationRefitsAndTurnsBack)
{
    AspectRatioWindowController* window = manager.openWindow(3, QStringLiteral("three"));
    const QSizeF portrait = videoSize(*window);
    // The argument counts quarter turns: 1 gives landscape, 0 upright and 2 gives 180 degrees.
    window->applyDeviceRotation(1);
    EXPECT_TRUE(window->viewModel().isLandscape);
    // The old width becomes the new height, and the new width follows from 16:9. A portrait video
    // of 375 by 666.67 turns into one of 666.67 by 375.
    EXPECT_NEAR(videoSize(*window).height(), portrait.width(), 1);
    EXPECT_NEAR(videoSize(*window).width(), 16.0 / 9.0 * portrait.width(), 1);
    const QSizeF landscape = videoSize(*window);
    window->applyDeviceRotation(0);
    EXPECT_FALSE(window->viewModel().isLandscape);
    EXPECT_NEAR(videoSize(*window).width(), landscape.height(), 1);
    // A half turn keeps the size.
    const QSizeF before = window->ruleFrame().size();
    window->applyDeviceRotation(2);
    EXPECT_EQ(window->viewModel().currentRotation, 180);
    EXPECT_EQ(window->ruleFrame().size(), before);
}

TEST_F(AspectRatioWindowControllerTest, AspectRatioCommandsReachTheAddressedWindows)
{
    AspectRatioWindowController* one = manager.openWindow(1, QStringLiteral("one"));
    AspectRatioWindowController* two = manager.openWindow(2, QStringLiteral("two"));
    const QSizeF twoBefore = two->ruleFrame().size();
    // Posted as a bare notification to device 1 alone, to show which keys a window reads. The
    // second window must keep its exact size.
    center.post(NotificationName::aspectRatioCommand, nullptr,
        { { CommandProcessor::aspectRatioKey, 1.0 }, { CommandProcessor::deviceIDKey, 1 } });
    EXPECT_DOUBLE_EQ(one->viewModel().currentAspectRatio, 1.0);
    EXPECT_NEAR(videoSize(*one).width(), videoSize(*one).height(), 1);
    EXPECT_EQ(two->ruleFrame().size(), twoBefore);

    // Device 0 reaches both windows. The ratios are compared right after the call, so the command
    // has to take effect before it returns.
    CommandProcessor::sendAspectRatioCommand(CommandProcessor::AspectRatio::landscape_4_3, 0, center);
    EXPECT_DOUBLE_EQ(one->viewModel().currentAspectRatio, 4.0 / 3.0);
    EXPECT_DOUBLE_EQ(two->viewModel().currentAspectRatio, 4.0 / 3.0);
}

// X11 reports no live resize: a size the window did not set is a drag, snapped once it settles.
TEST_F(AspectRatioWindowControllerTest, AUsersResizeSnapsToTheRatioWhenItSettles)
{
    AspectRatioWindowController* window = manager.openWindow(4, QStringLiteral("four"));
    // Lets the events of opening the window run first, so that the size read next is a settled
    // one.
    spin(50);
    const QSize client = window->window()->size();
    window->window()->resize(client.width() + 120, client.height());
    EXPECT_TRUE(window->isWindowLiveResizing());
    ASSERT_TRUE(waitUntil([&] { return !window->isWindowLiveResizing(); }, 3000));
    const QSizeF video = videoSize(*window);
    EXPECT_NEAR(video.width() / video.height(), 0.5625, 0.01);
    // The snap has to keep the user's wider size and not fall back to the old one. For a client
    // width of 415 the video was 375 wide and is dragged to 495; it must end above 475, which
    // leaves 20 for the correction.
    EXPECT_GT(video.width(), client.width() - 40 + 100);
}

TEST(StreamStartSettingsTest, SettingsMuteAndStandBy)
{
    TemporaryHome home;
    SettingsManager settings(home.filePath(QStringLiteral("s.txt")));
    struct Case {
        std::optional<QString> muted;
        std::optional<QString> standby;
        bool expectMuted;
        std::optional<int> expectTimeout;
    };
    // Only the exact text "off" unmutes; "OFF" and an unset value stay muted. Standby ignores
    // case, so "TrUe" gives 600, and other text gives 0. An unset standby gives no timeout at all,
    // which is different from 0.
    const Case cases[] = {
        { std::nullopt, std::nullopt, true, std::nullopt },
        { QStringLiteral("off"), QStringLiteral("TrUe"), false, 600 },
        { QStringLiteral("OFF"), QStringLiteral("false"), true, 0 },
        { QStringLiteral("on"), QStringLiteral("yes"), true, 0 },
    };
    for (const Case& c : cases) {
        settings.set(c.muted, SettingKey::cloudphoneMuted);
        settings.set(c.standby, SettingKey::standbyMode);
        const StreamStartSettings read = StreamStartSettings::read(settings);
        EXPECT_EQ(read.muted, c.expectMuted);
        EXPECT_EQ(read.operationTimeout, c.expectTimeout);
    }
}

TEST_F(AspectRatioWindowControllerTest, AFullScreenWindowIsNeverAspectCorrected)
{
    AspectRatioWindowController* window = manager.openWindow(6, QStringLiteral("six"));
    const QSize normal = window->window()->size();
    window->window()->showFullScreen();
    // Both are awaited because the state and the new size can arrive in separate events.
    ASSERT_TRUE(waitUntil([&] { return window->window()->isFullScreen() && window->window()->size() != normal; }));
    // A resize from the window system (a programmatic one would end the full screen).
    const QSize fullScreen = window->window()->size();
    // Only the handler is told of the narrower size; the widget itself keeps its own. In a normal
    // window such an unexpected size would count as a drag.
    QResizeEvent resize(QSize(fullScreen.width() - 100, fullScreen.height()), fullScreen);
    QCoreApplication::sendEvent(window->window(), &resize);
    EXPECT_FALSE(window->isWindowLiveResizing());
    // Waits longer than the settle time, so that a correction started by the event would have
    // happened by now.
    spin(AspectRatioWindowController::liveResizeSettleMs + 100);
    EXPECT_EQ(window->window()->size(), fullScreen);
}

// A maximized or full-screen window keeps the size the window system gave it while the
// key-mapping panel opens and closes: the panel takes its width from the video area, and the
// video area and its bar fill the window again when the panel goes.
TEST_F(AspectRatioWindowControllerTest, TheKeyMappingPanelOfAMaximizedWindowTakesItsWidthFromTheVideo)
{
    const struct {
        const char* name;
        void (QWidget::*show)();
        Qt::WindowState state;
    } table[] = {
        { "maximized", &QWidget::showMaximized, Qt::WindowMaximized },
        { "full screen", &QWidget::showFullScreen, Qt::WindowFullScreen },
    };
    int deviceID = 70;
    for (const auto& row : table) {
        SCOPED_TRACE(row.name);
        // Each row opens a window under a new device number, 71 and then 72, so that the second
        // does not get the first one's maximized window.
        AspectRatioWindowController* window = manager.openWindow(++deviceID, QStringLiteral("phone"));
        QMainWindow* top = window->window();
        const QSize normal = top->size();
        (top->*row.show)();
        ASSERT_TRUE(waitUntil([&] { return (top->windowState() & row.state) && top->size() != normal; }));
        const QSize systemSize = top->size();
        // True while the window keeps both its state and the size the system gave it, and video,
        // right bar and panel together fill its width. At 1920 wide the video has 1880 without the
        // panel, and 1880 less the panel's width with it.
        const auto fillsTheWindow = [&](int panelWidth) {
            const QRect video = window->mainViewportContainer()->geometry();
            return top->windowState() & row.state && top->size() == systemSize
                && video.width() + window->rightButtonsContainer()->width() + panelWidth == top->width();
        };
        ASSERT_TRUE(waitUntil([&] { return fillsTheWindow(0); }));
        window->setKeyMappingPanelVisible(true);
        EXPECT_TRUE(waitUntil([&] { return fillsTheWindow(int(StreamWindowGeometry::keyMappingPanelWidth)); }));
        window->setKeyMappingPanelVisible(false);
        EXPECT_TRUE(waitUntil([&] { return fillsTheWindow(0); }));
        // A delayed snap to the ratio would come within this time, so the final check also rules
        // out a late resize.
        spin(AspectRatioWindowController::liveResizeSettleMs + 100);
        EXPECT_TRUE(fillsTheWindow(0)) << top->width() << " " << window->mainViewportContainer()->width();
    }
}
