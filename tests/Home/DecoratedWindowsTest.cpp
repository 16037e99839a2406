#include "StreamWindowFixture.h"

#include "qel/Platform/Process.h"

#include <QGuiApplication>
#include <QMainWindow>
#include <QScreen>
#include <QWindow>

#include <xcb/xcb.h>
#include <xcb/xcb_icccm.h>

#include <QtGui/qguiapplication_platform.h>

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

    // The aspect ratio and base size of the window's WM_NORMAL_HINTS; none without them.
    struct SizeHints {
        double minimumAspect = 0;
        double maximumAspect = 0;
        QSize baseSize;
    };
    static std::optional<SizeHints> sizeHints(const AspectRatioWindowController* controller)
    {
        xcb_connection_t* connection = qGuiApp->nativeInterface<QNativeInterface::QX11Application>()->connection();
        xcb_size_hints_t hints {};
        if (!xcb_icccm_get_wm_normal_hints_reply(connection,
                xcb_icccm_get_wm_normal_hints(connection, xcb_window_t(controller->window()->windowHandle()->winId())),
                &hints, nullptr)
            || !(hints.flags & XCB_ICCCM_SIZE_HINT_P_ASPECT) || !(hints.flags & XCB_ICCCM_SIZE_HINT_BASE_SIZE))
            return std::nullopt;
        return SizeHints { double(hints.min_aspect_num) / hints.min_aspect_den,
            double(hints.max_aspect_num) / hints.max_aspect_den, QSize(hints.base_width, hints.base_height) };
    }

    // What the client window holds besides the video area, as the window lays it out.
    static QSize baseOf(const AspectRatioWindowController* controller)
    {
        return controller->window()->size() - controller->mainViewportContainer()->size();
    }

    static bool keepsRatio(const AspectRatioWindowController* controller, double ratio)
    {
        const QSize video = controller->mainView()->size();
        return std::abs(video.width() / ratio - video.height()) <= 1
            || std::abs(video.height() * ratio - video.width()) <= 1;
    }

    // The pointer, through the X server's test extension, as the user moves it.
    static void pointer(const QStringList& arguments)
    {
        ASSERT_TRUE(Process::run(QStringLiteral("/usr/bin/xdotool"), arguments).succeeded())
            << arguments.join(' ').toStdString();
    }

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

// The native window tells the window manager the video area's ratio and what surrounds it,
// whatever the ratio, the rotation or the panel is.
TEST_F(DecoratedWindows, TheSizeHintsCarryTheVideoAreasRatio)
{
    addDevice(1);
    AspectRatioWindowController* window = manager.openWindow(1, QStringLiteral("one"));
    settle({ window });
    const auto expect = [&](double ratio, const char* when) {
        const std::optional<SizeHints> hints = sizeHints(window);
        ASSERT_TRUE(hints) << when;
        EXPECT_NEAR(hints->minimumAspect, ratio, 0.0001) << when;
        EXPECT_NEAR(hints->maximumAspect, ratio, 0.0001) << when;
        EXPECT_EQ(hints->baseSize, baseOf(window)) << when;
        // The window's own sizes are the window manager's too: it corrected none (a correction
        // would look like the user's drag).
        EXPECT_FALSE(window->isWindowLiveResizing()) << when;
    };
    expect(0.5625, "opened");
    window->setKeyMappingPanelVisible(true);
    spin(300);
    EXPECT_EQ(baseOf(window).width(), 40 + 280);
    expect(0.5625, "with the panel");
    window->setKeyMappingPanelVisible(false);
    window->applyDeviceRotation(1);
    spin(300);
    expect(16.0 / 9.0, "turned to landscape");
    window->viewModel().currentAspectRatio = 4.0 / 3.0;
    window->applyAspectRatioToWindow();
    spin(300);
    expect(4.0 / 3.0, "a ratio from the menu");
    // Pinned on top, the window gets a native window of its own anew.
    window->togglePin();
    spin(300);
    expect(4.0 / 3.0, "pinned");
}

// The user drags an edge: the window manager keeps the video area's ratio at every step, and
// the window keeps the size the drag left it.
TEST_F(DecoratedWindows, ADragOfAnEdgeKeepsTheRatioAtEveryStep)
{
    const struct {
        const char* edge;
        QPoint (*grip)(const QRect& frame);
        QPoint step;
    } drags[] = {
        { "right edge, outwards", [](const QRect& f) { return QPoint(f.right(), f.center().y()); }, { 40, 0 } },
        { "bottom edge, inwards", [](const QRect& f) { return QPoint(f.center().x(), f.bottom() - 2); }, { 0, -40 } },
    };
    int id = 0;
    for (const auto& drag : drags) {
        SCOPED_TRACE(drag.edge);
        addDevice(++id);
        AspectRatioWindowController* window = manager.openWindow(id, QStringLiteral("phone"));
        settle({ window });
        const QSize before = window->window()->size();
        const QPoint grip = drag.grip(frame(window));
        pointer({ QStringLiteral("mousemove"), QString::number(grip.x()), QString::number(grip.y()) });
        pointer({ QStringLiteral("mousedown"), QStringLiteral("1") });
        QSize last;
        for (int step = 1; step <= 5; ++step) {
            const QPoint at = grip + drag.step * step;
            pointer({ QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y()) });
            spin(150);
            EXPECT_TRUE(keepsRatio(window, 0.5625))
                << "step " << step << ": " << window->mainView()->width() << " x " << window->mainView()->height();
            last = window->window()->size();
        }
        pointer({ QStringLiteral("mouseup"), QStringLiteral("1") });
        EXPECT_NE(last, before);
        spin(AspectRatioWindowController::liveResizeSettleMs + 300);
        EXPECT_FALSE(window->isWindowLiveResizing());
        EXPECT_EQ(window->window()->size(), last);
        window->window()->close();
    }
}
