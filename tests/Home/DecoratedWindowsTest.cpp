#include "StreamWindowFixture.h"

#include <QGuiApplication>
#include <QMainWindow>
#include <QScreen>

using namespace qel;
using namespace qel::test;

namespace {

// Stream windows under a real window manager (scripts/run-with-window-manager): its title bars
// and borders are known only once a window is on screen. Elsewhere these cases skip.
class DecoratedWindows : public StreamWindowFixture {
protected:
    void SetUp() override
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            GTEST_SKIP() << "needs an X server with a window manager";
        ASSERT_TRUE(windowManagerFramesWindows()) << "no window manager frames windows";
    }

    static bool decorated(const QWidget& window) { return window.frameGeometry() != window.geometry(); }

    // Waits until every window is framed and has settled where it was put.
    void settle(const QList<AspectRatioWindowController*>& windows)
    {
        ASSERT_TRUE(waitUntil(
            [&] {
                return std::all_of(windows.begin(), windows.end(),
                    [](const AspectRatioWindowController* c) { return decorated(*c->window()); });
            },
            5000));
        spin(300);
    }

    static QRect frame(const AspectRatioWindowController* controller) { return controller->window()->frameGeometry(); }

    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
};

} // namespace

TEST_F(DecoratedWindows, TilesHoldTheWholeFrameOnTheScreen)
{
    QList<AspectRatioWindowController*> windows;
    for (int id : { 1, 2, 3, 4, 5 }) {
        addDevice(id);
        windows << manager.openWindow(id, QStringLiteral("p%1").arg(id));
    }
    // As a batch open does: tiled at once, before the window manager has framed them.
    CloudPhoneWindowArrangement arrangement;
    arrangement.eachRowSize = 3;
    manager.arrangeWindows(windows, arrangement);
    settle(windows);

    for (const AspectRatioWindowController* window : windows)
        EXPECT_TRUE(area.contains(frame(window))) << window->deviceID();
    EXPECT_EQ(frame(windows[0]).topLeft(), area.topLeft());
    EXPECT_EQ(frame(windows[1]).left(), frame(windows[0]).right() + 1);
    EXPECT_EQ(frame(windows[1]).top(), area.top());
    EXPECT_EQ(frame(windows[3]).left(), area.left());
    EXPECT_EQ(frame(windows[3]).top(), frame(windows[0]).bottom() + 1);
}

TEST_F(DecoratedWindows, CentredAndCascadedFramesCountTheTitleBar)
{
    addDevice(1);
    addDevice(2);
    AspectRatioWindowController* centred = manager.openWindow(1, QStringLiteral("one"));
    settle({ centred });
    EXPECT_TRUE(area.contains(frame(centred)));
    EXPECT_NEAR(frame(centred).center().y(), area.center().y(), 1);
    EXPECT_NEAR(frame(centred).center().x(), area.center().x(), 1);

    settings.set(QStringLiteral("off"), SettingKey::cloudphonePositionCentre);
    AspectRatioWindowController* cascaded = manager.openWindow(2, QStringLiteral("two"));
    settle({ cascaded });
    EXPECT_EQ(frame(cascaded).topLeft(), frame(centred).topLeft() + QPoint(36, 56));
}
