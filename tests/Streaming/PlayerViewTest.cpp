/*
 * The tests drive a player view inside a plain container and check that its video view and its
 * touch view stay in step. A rotation picks a portrait or landscape layout and turns both views;
 * the container's size and the frame's shape then decide where the picture lies, and the touch
 * view is placed on exactly that area. Other tests cover rotation from a foreign thread, resizing
 * and pinning. Several results arrive through the event loop, so those tests spin or wait before
 * they look.
 */
#include "TouchRecorder.h"
#include "VUDevodi/QJDeviceVideoView.h"
#include "VUDevodi/testing/VUDevodiTestControl.h"
#include "qel/Platform/Diagnostics.h"
#include "qel/Platform/MainQueue.h"
#include "qel/Streaming/CloudPhonePlayerView.h"
#include "qel/Streaming/CloudPhoneTouchView.h"
#include "qel/Streaming/ViewLayer.h"
#include "tests/support/TestSupport.h"

#include <QMouseEvent>
#include <QWindow>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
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
    // A view without a layer counts as not turned, so 0 can mean either no layer or a layer at 0
    // degrees.
    double layerDegrees(QWidget* view) const
    {
        const ViewLayer* layer = ViewLayer::of(view);
        return layer ? layer->rotationDegrees() : 0;
    }

    // Has to be declared before the player, whose initializer takes its address. As the parent
    // widget it also deletes the player.
    QWidget container;
    CloudPhonePlayerView* player = new CloudPhonePlayerView(QStringLiteral("42"), QRect(), &container);
};

// Of these angles just 90, -90 and 270 select landscape. The angle is not reduced to one turn: 450
// points the same way as 90 but keeps the portrait layout, and the layers carry 450 unchanged.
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
        // No frame has been shown in this test, so the touch view covers the whole player in both
        // layouts.
        EXPECT_EQ(player->touchView()->geometry(), QRect(0, 0, 400, 800));
    }
}

// The picture keeps its aspect ratio in any player, with black bars beside or above it. The
// touch view lies on the picture alone: a press there touches the phone under the pointer, a
// press on a bar touches nothing.
TEST_F(PlayerViewTest, TheTouchViewLiesOnThePicture)
{
    struct Case {
        const char* label;
        QSize player;
        QSize frame; // the phone's own frame, as it streams it
        double degrees;
        // The scale is the smaller of the two side ratios, and the edges are rounded, not the
        // width. For 1880 by 1000 it is 1000 / 640 = 1.5625, which gives a width of 562.5 from
        // 658.75 to 1221.25; the rounded edges 659 and 1221 leave 562.
        QRect picture;
        QPointF pressed; // on the picture, across it from its top-left corner
        // For the phone upside down both axes are reversed, so a press at 0.2, 0.1 reaches the
        // phone at 0.8, 0.9.
        const char* touched; // on the phone, in its own frame
        std::optional<QPoint> bar;
    };
    const Case cases[] = {
        { "a player of the picture's shape", { 360, 640 }, { 360, 640 }, 0, { 0, 0, 360, 640 }, { 0.25, 0.75 },
            "0:0.25,0.75", std::nullopt },
        { "a maximized window: bars left and right", { 1880, 1000 }, { 360, 640 }, 0, { 659, 0, 562, 1000 },
            { 0.9, 0.5 }, "0:0.90,0.50", QPoint(300, 500) },
        { "a 16:9 window on a portrait phone", { 711, 400 }, { 360, 640 }, 0, { 243, 0, 225, 400 }, { 0.2, 0.1 },
            "0:0.20,0.10", QPoint(700, 200) },
        { "a tall player: bars above and below", { 400, 900 }, { 360, 640 }, 0, { 0, 94, 400, 712 }, { 0.5, 0.5 },
            "0:0.50,0.50", QPoint(200, 40) },
        { "a turned phone in a wide player", { 1000, 500 }, { 360, 640 }, 90, { 56, 0, 888, 500 }, { 0.25, 0.75 },
            "0:0.25,0.25", QPoint(20, 250) },
        { "a phone upside down", { 711, 400 }, { 360, 640 }, 180, { 243, 0, 225, 400 }, { 0.2, 0.1 }, "0:0.80,0.90",
            QPoint(100, 390) },
        { "a 4:3 picture", { 400, 400 }, { 480, 640 }, 0, { 50, 0, 300, 400 }, { 1, 1 }, "0:1.00,1.00",
            QPoint(20, 20) },
    };
    auto recorder = std::make_shared<test::TouchRecorder>();
    player->touchView()->delegate = recorder;
    int moved = 0;
    QObject::connect(player, &CloudPhonePlayerView::pictureRectChanged, [&moved] { ++moved; });
    QWindow* handle = container.windowHandle();
    ASSERT_NE(handle, nullptr);
    // The events go to the window and not to the touch view, so Qt itself chooses the widget under
    // the point. Sent straight to the touch view, a press on a bar would prove nothing.
    const auto press = [&](QPoint at) {
        for (const QEvent::Type type : { QEvent::MouseButtonPress, QEvent::MouseButtonRelease }) {
            QMouseEvent event(type, QPointF(at), handle->mapToGlobal(QPointF(at)), Qt::LeftButton,
                type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
            QCoreApplication::sendEvent(handle, &event);
        }
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Neighbouring rows have different picture rectangles, so every row has to raise the
        // signal at least once.
        moved = 0;
        container.resize(c.player);
        player->applyRotation(c.degrees);
        // A new image has its own cache key, and copies that share its data keep that key. Waiting
        // for it shows that this row's frame has arrived, not the one before. The pixels are left
        // unset because only the size matters.
        const QImage frame(c.frame, QImage::Format_RGB32);
        VUDevodiTestControl::showFirstFrame(*player->renderView(), frame);
        ASSERT_TRUE(test::waitUntil(
            [&] {
                return player->renderView()->currentFrame().cacheKey() == frame.cacheKey()
                    && player->pictureRect() == c.picture;
            },
            2000))
            << player->pictureRect().x() << "," << player->pictureRect().y() << " " << player->pictureRect().width()
            << "x" << player->pictureRect().height();
        EXPECT_EQ(player->touchView()->geometry(), c.picture);
        EXPECT_GT(moved, 0);

        // A fraction of 1 would fall one pixel outside the rectangle, so it is pulled back by one.
        // In the 4:3 row that is 299 / 300 across, which still prints as 1.00.
        const QPoint onPicture = c.picture.topLeft()
            + QPoint(int(std::lround(c.pressed.x() * c.picture.width())),
                int(std::lround(c.pressed.y() * c.picture.height())))
            - QPoint(c.pressed.x() == 1 ? 1 : 0, c.pressed.y() == 1 ? 1 : 0);
        // Empties the recorder, so that calls left from earlier steps are not counted with this
        // press.
        recorder->take();
        press(onPicture);
        const QStringList calls = recorder->take();
        // One press and release make four calls, of which the second carries the position. The
        // assertion also protects the index used below.
        ASSERT_EQ(calls.size(), 4) << calls.join(QLatin1Char('|')).toStdString();
        EXPECT_EQ(calls[1].toStdString(), std::string("move ") + c.touched);
        if (c.bar) {
            press(*c.bar);
            EXPECT_EQ(recorder->take(), QStringList());
        }
    }
}

TEST_F(PlayerViewTest, RotationFromAnotherThreadTakesEffectOnTheMainQueue)
{
    // As a handler would from the SDK's thread.
    std::atomic<bool> called { false };
    // The lambda uses the test's own variables, so the test waits for the flag before it goes on.
    VUDevodiTestControl::runOnSdkThread([&] {
        player->applyRotation(90);
        called = true;
    });
    // Without spinning the event loop, so that nothing queued can run yet.
    for (int i = 0; i < 2000 && !called; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(called);
    // The call has returned on the other thread, yet nothing has changed: it only queued the work
    // for the main thread.
    EXPECT_FALSE(player->isLandscape());
    EXPECT_TRUE(test::waitUntil([&] { return player->isLandscape(); }, 2000));
    EXPECT_EQ(player->touchView()->rotationDegrees(), 90);
}

// In portrait a resize needs no further step. In landscape the rotation is applied again, because
// the swapped frame has to follow the new size: 600 by 1000 gives a frame of 1000 by 600.
TEST_F(PlayerViewTest, ResizeReappliesOnlyALandscapeRotation)
{
    Diagnostics::Capture capture;
    container.resize(500, 900);
    EXPECT_EQ(player->size(), QSize(500, 900));
    test::spin(20);
    EXPECT_FALSE(capture.contains(QStringLiteral("📐🔄")));

    player->applyRotation(270);
    container.resize(600, 1000);
    // Checked before the event loop spins: the frame has its new size as soon as resize returns,
    // while the log lines are looked for after a short spin.
    EXPECT_EQ(player->renderView()->pictureFrameSize(), QSizeF(1000, 600));
    test::spin(20);
    // Exactly one line for one resize, so neither applyRotation itself nor a repeated pass may
    // print it.
    EXPECT_EQ(capture.lines().filter(QStringLiteral("📐🔄 横屏模式：重新确保旋转 270°")).size(), 1);
    EXPECT_TRUE(capture.contains(QStringLiteral("📐✅ 旋转已重新应用")));

    // Pinned twice, to one superview: it still follows.
    player->pinToSuperview();
    container.resize(300, 300);
    EXPECT_EQ(player->size(), QSize(300, 300));
    EXPECT_EQ(player->pinnedSuperview(), &container);
}

// With no parent there is nothing to follow, so the view keeps the size it was given and stays
// unpinned.
TEST(PlayerView, PinningWithoutASuperviewDoesNothing)
{
    CloudPhonePlayerView alone(QStringLiteral("1"), QRect(0, 0, 10, 20));
    alone.pinToSuperview();
    EXPECT_EQ(alone.pinnedSuperview(), nullptr);
    EXPECT_EQ(alone.size(), QSize(10, 20));
}

} // namespace
} // namespace qel
