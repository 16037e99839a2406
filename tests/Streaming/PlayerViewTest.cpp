#include "VUDevodi/QJDeviceVideoView.h"
#include "VUDevodi/testing/VUDevodiTestControl.h"
#include "qel/Platform/Diagnostics.h"
#include "qel/Platform/MainQueue.h"
#include "qel/Streaming/CloudPhonePlayerView.h"
#include "qel/Streaming/CloudPhoneTouchView.h"
#include "qel/Streaming/ViewLayer.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace qel {
namespace {

using Set = CloudPhonePlayerView::RenderConstraints;

class PlayerViewTest : public ::testing::Test {
protected:
    PlayerViewTest()
    {
        container.resize(400, 800);
        // Hidden widgets get their resize events only once shown.
        container.show();
        player->pinToSuperview();
    }
    double layerDegrees(QWidget* view) const
    {
        const ViewLayer* layer = ViewLayer::of(view);
        return layer ? layer->rotationDegrees() : 0;
    }

    QWidget container;
    CloudPhonePlayerView* player = new CloudPhonePlayerView(QStringLiteral("42"), QRect(), &container);
};

TEST_F(PlayerViewTest, RotationSetsTheLayoutAndTurnsBothViews)
{
    const struct {
        double degrees;
        Set set;
        double turned;
    } cases[] = {
        { 90, Set::landscape, 90 },
        { 0, Set::portrait, 0 },
        { 180, Set::portrait, 180 },
        { -90, Set::landscape, -90 },
        { 270, Set::landscape, 270 },
        { 360, Set::portrait, 360 },
        { 450, Set::portrait, 450 },
        { 89.9, Set::portrait, 89.9 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.degrees);
        player->applyRotation(c.degrees);
        EXPECT_EQ(player->activeRenderConstraints(), c.set);
        EXPECT_EQ(player->isLandscape(), c.set == Set::landscape);
        EXPECT_EQ(layerDegrees(player->renderView()), c.turned);
        EXPECT_EQ(layerDegrees(player->touchView()), c.turned);
        EXPECT_EQ(player->touchView()->rotationDegrees(), c.degrees);
        // The video view draws its picture in the active set's frame, turned by its layer.
        const QSizeF frame = c.set == Set::landscape ? QSizeF(800, 400) : QSizeF(400, 800);
        EXPECT_EQ(player->renderView()->pictureFrameSize(), frame);
        EXPECT_EQ(player->renderView()->pictureDegrees(), c.turned);
        EXPECT_EQ(player->touchView()->geometry(), QRect(0, 0, 400, 800));
    }
}

TEST_F(PlayerViewTest, RotationFromAnotherThreadTakesEffectOnTheMainQueue)
{
    // As a handler would from the SDK's thread.
    std::atomic<bool> called { false };
    VUDevodiTestControl::runOnSdkThread([&] {
        player->applyRotation(90);
        called = true;
    });
    // Without spinning the event loop, so that nothing queued can run yet.
    for (int i = 0; i < 2000 && !called; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(called);
    EXPECT_FALSE(player->isLandscape());
    EXPECT_TRUE(test::waitUntil([&] { return player->isLandscape(); }, 2000));
    EXPECT_EQ(player->touchView()->rotationDegrees(), 90);
}

TEST_F(PlayerViewTest, ResizeReappliesOnlyALandscapeRotation)
{
    Diagnostics::Capture capture;
    container.resize(500, 900);
    EXPECT_EQ(player->size(), QSize(500, 900));
    test::spin(20);
    EXPECT_FALSE(capture.contains(QStringLiteral("📐🔄")));

    player->applyRotation(270);
    container.resize(600, 1000);
    EXPECT_EQ(player->renderView()->pictureFrameSize(), QSizeF(1000, 600));
    test::spin(20);
    EXPECT_EQ(capture.lines().filter(QStringLiteral("📐🔄 横屏模式：重新确保旋转 270°")).size(), 1);
    EXPECT_TRUE(capture.contains(QStringLiteral("📐✅ 旋转已重新应用")));

    // Pinned twice, to one superview: it still follows.
    player->pinToSuperview();
    container.resize(300, 300);
    EXPECT_EQ(player->size(), QSize(300, 300));
    EXPECT_EQ(player->pinnedSuperview(), &container);
}

TEST(PlayerView, PinningWithoutASuperviewDoesNothing)
{
    CloudPhonePlayerView alone(QStringLiteral("1"), QRect(0, 0, 10, 20));
    alone.pinToSuperview();
    EXPECT_EQ(alone.pinnedSuperview(), nullptr);
    EXPECT_EQ(alone.size(), QSize(10, 20));
}

} // namespace
} // namespace qel
