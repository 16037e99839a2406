/*
 * Plays simulated phones in stream windows and checks that video, rotation, stream options and
 * input sync reach the right window. The playback and sync tests add devices first, open windows
 * through the manager, then ask the communicator about players by device key. Frames and rotation
 * arrive asynchronously, so the playback test polls with waitUntil before it compares sizes or
 * pixels.
 */
#include "StreamWindowFixture.h"

#include "qel/Streaming/CloudPhonePlayerView.h"

using namespace qel;
using namespace qel::test;

namespace {

class StreamWindowPlayTest : public StreamWindowFixture {
protected:
    // The closing parenthesis belongs to the searched text, so device 2 cannot match a line logged
    // for device 21.
    static bool receivedFirstFrame(const Diagnostics::Capture& capture, int deviceID)
    {
        return capture.contains(
            QStringLiteral("CloudPhoneCommunicator.streamDelegate.onFirstVideoFrameReceived,device:%1)").arg(deviceID));
    }
};

} // namespace

// Two phones of the stand-in SDK play side by side, tiled, each at the phone's aspect ratio.
TEST_F(StreamWindowPlayTest, TwoTiledWindowsPlay)
{
    addDevice(21);
    addDevice(22);
    // Starts before the windows open, so a first frame that arrives during opening is not missed.
    Diagnostics::Capture capture;
    QList<AspectRatioWindowController*> windows { manager.openWindow(21, QStringLiteral("a")),
        manager.openWindow(22, QStringLiteral("b")) };
    manager.arrangeWindows(windows, CloudPhoneWindowArrangement {});
    ASSERT_TRUE(waitUntil([&] { return receivedFirstFrame(capture, 21) && receivedFirstFrame(capture, 22); }, 5000));

    // Below zero so that a first window at x 0 passes the strict comparison; the second must then
    // lie further right.
    double left = -1;
    for (AspectRatioWindowController* window : windows) {
        SCOPED_TRACE(window->deviceID());
        CloudPhonePlayerView* player = communicator->playerView(window->deviceKey());
        ASSERT_NE(player, nullptr);
        EXPECT_EQ(player->parentWidget(), window->mainView());
        ASSERT_TRUE(waitUntil([&] { return player->size() == window->mainView()->size(); }));
        const QSize video = window->mainView()->size();
        // 720 / 1280 is 0.5625; the tolerance absorbs whole-pixel sizes, as 300 by 533 gives about
        // 0.5629.
        EXPECT_NEAR(double(video.width()) / video.height(), 720.0 / 1280.0, 0.01);
        // Side by side from the left of the screen.
        EXPECT_GT(window->ruleFrame().x(), left);
        left = window->ruleFrame().x();
    }

    // The active window follows the phone's turn; the other keeps its orientation.
    ASSERT_EQ(activeManager.activeDeviceID(), 22);
    VUDevodiTestControl::rotate(QStringLiteral("21"), QJRotationObc::rotation90);
    VUDevodiTestControl::rotate(QStringLiteral("22"), QJRotationObc::rotation90);
    ASSERT_TRUE(waitUntil([&] { return windows[1]->viewModel().isLandscape; }, 3000));
    // Both turns were sent before the wait, so this pause gives the inactive window time to turn
    // by mistake; without it the next check could pass too early.
    spin(50);
    EXPECT_FALSE(windows[0]->viewModel().isLandscape);
    CloudPhonePlayerView* turned = communicator->playerView(QStringLiteral("22"));
    ASSERT_TRUE(waitUntil([&] { return turned->isLandscape(); }));
    EXPECT_EQ(turned->currentRotationDegrees(), 90);
    ASSERT_TRUE(waitUntil([&] {
        const QSize video = windows[1]->mainView()->size();
        return std::abs(double(video.width()) / video.height() - 16.0 / 9.0) < 0.02;
    }));
    // Its picture fills the landscape player from edge to edge, upright: the phone's lines of
    // text (white) at the top, nothing of them at the bottom.
    EXPECT_TRUE(waitUntil([&] {
        const QImage shot = turned->grab().toImage();
        const auto brightRows = [&](int from, int to) {
            for (int y = from; y < to; ++y)
                for (int x = 0; x < shot.width(); ++x)
                    if (QColor(shot.pixel(x, y)).lightness() > 250)
                        return true;
            return false;
        };
        const int middle = shot.height() / 2;
        // Both samples lie one pixel in from the side edges, where bars would show black. With a
        // height of 300, rows 0 to 99 must hold text and rows 200 to 299 none, which an
        // upside-down picture fails.
        return shot.pixelColor(1, middle) != QColor(Qt::black)
            && shot.pixelColor(shot.width() - 2, middle) != QColor(Qt::black) && brightRows(0, shot.height() / 3)
            && !brightRows(shot.height() * 2 / 3, shot.height());
    }));
}

TEST_F(StreamWindowPlayTest, SettingsShapeTheStreamOptions)
{
    settings.set(QStringLiteral("off"), SettingKey::cloudphoneMuted);
    settings.set(QStringLiteral("TRUE"), SettingKey::standbyMode);
    // Built directly, after the settings are stored; device 5 is not added.
    AspectRatioWindowController window(5, QStringLiteral("five"), services());
    const CloudPhoneCommunicator::DeviceRealTimeOptions& options = window.realTimeOptions();
    EXPECT_FALSE(options.muted);
    EXPECT_EQ(options.operationTimeout, 600);
    EXPECT_EQ(options.videoQuality, CloudPhoneCommunicator::VideoQuality::p480);
    EXPECT_EQ(options.codecFormat, CloudPhoneCommunicator::CodecFormat::H265);
    EXPECT_EQ(options.fps, 30);
    EXPECT_EQ(options.streamTimeout, 15);
    EXPECT_EQ(options.displaySize, QSizeF(720, 1280));
}

// Closing the window that leads a batch input synchronisation ends it.
TEST_F(StreamWindowPlayTest, ClosingTheLeadingWindowEndsInputSync)
{
    addDevice(31);
    addDevice(32);
    AspectRatioWindowController* leader = manager.openWindow(31, QStringLiteral("lead"));
    manager.openWindow(32, QStringLiteral("member"));
    communicator->configureInputSync(QStringLiteral("31"), { QStringLiteral("32") });
    communicator->setInputSyncEnabled(true);
    // Proves that sync was running, since the empty leader expected below would also be seen if it
    // had not started.
    ASSERT_EQ(communicator->inputSyncMainDeviceID(), QStringLiteral("31"));
    Diagnostics::Capture capture;
    leader->window()->close();
    // Nothing is awaited after close(), so sync and the leader's player must be gone by the time
    // it returns.
    EXPECT_EQ(communicator->inputSyncMainDeviceID(), std::nullopt);
    EXPECT_FALSE(communicator->isInputSyncEnabled());
    EXPECT_FALSE(communicator->hasPlayer(QStringLiteral("31")));
    EXPECT_TRUE(communicator->hasPlayer(QStringLiteral("32")));
    EXPECT_TRUE(communicator->hasDevice(QStringLiteral("31"))); // the device stays added
}
