/*
 * Opens, hides, moves, tiles and closes device windows through one manager, then checks its
 * registry, the window frames and the stream stops written to the diagnostic log. The manager, the
 * settings and the active-device record come from the fixture, so a setting or saved frame has to
 * be in place before the window it affects is opened. A closed window leaves the registry at once
 * but its controller is destroyed later, which is why flushDeletes() comes before the null checks.
 * Rule frames have y growing upward, while remembered frames use Qt's screen geometry with y
 * growing downward.
 */
#include "StreamWindowFixture.h"

#include "qel/Home/WindowPlacement.h"
#include "qel/Streaming/CloudPhoneWindowOpening.h"
#include "qel/Streaming/DeviceResourceRegistry.h"

#include <QGuiApplication>
#include <QPointer>
#include <QScreen>

using namespace qel;
using namespace qel::test;

namespace {

class WindowManagerTest : public StreamWindowFixture {
protected:
    // Counts by the start of the line, so whatever the log adds after the call's name does not
    // matter. The count runs over the whole life of the capture, and a test that closes windows in
    // several steps sees a growing total.
    int streamStops(const Diagnostics::Capture& capture) const
    {
        int count = 0;
        for (const QString& line : capture.lines())
            if (line.startsWith(QStringLiteral("CloudPhoneCommunicator.stopRealTimePlay")))
                ++count;
        return count;
    }
    // Keeps the registry's own order, so comparing the result with a list checks the order of
    // registration as well as the membership.
    QList<int> registeredIDs() const
    {
        QList<int> ids;
        for (const AspectRatioWindowController* controller : manager.windows())
            ids << controller->deviceID();
        return ids;
    }
    QRectF screenArea() const
    {
        // The flip is taken from the full geometry of the primary screen, but the rectangle
        // converted is the available one, which leaves out space reserved by the system such as a
        // task bar.
        const QScreen* primary = QGuiApplication::primaryScreen();
        return WindowFrameConverter({}, WindowFrameConverter::flipYForPrimaryScreen(primary->geometry()))
            .toRuleRect(QRectF(primary->availableGeometry()));
    }
};

} // namespace

TEST_F(WindowManagerTest, OpensOneWindowPerDeviceAndBringsItForward)
{
    AspectRatioWindowController* first = manager.openWindow(1, QStringLiteral("one"));
    AspectRatioWindowController* second = manager.openWindow(2, QStringLiteral("two"));
    EXPECT_EQ(registeredIDs(), QList<int>({ 1, 2 }));
    EXPECT_TRUE(first->window()->isVisible());
    EXPECT_EQ(first->window()->windowTitle(), QStringLiteral("one"));
    // Built last, active before any click.
    EXPECT_EQ(activeManager.activeDeviceID(), 2);

    // Opening a device that is already registered and visible hands back its existing controller,
    // so the registry does not grow.
    EXPECT_EQ(manager.openWindow(1, QStringLiteral("again")), first);
    EXPECT_EQ(registeredIDs(), QList<int>({ 1, 2 }));
    EXPECT_TRUE(manager.activateWindow(2));
    // Device 3 has no window: activation reports false and does not open one.
    EXPECT_FALSE(manager.activateWindow(3));
    EXPECT_NE(first, second);
}

// A user's close runs should-close then will-close; a close by the registry runs will-close
// only, but still releases held input and the active record.
TEST_F(WindowManagerTest, BothClosePathsReleaseTheWindow)
{
    struct Case {
        const char* name;
        bool byUser;
    };
    for (const Case& c : { Case { "user", true }, Case { "registry", false } }) {
        SCOPED_TRACE(c.name);
        // Window 7 stays open throughout, to show that closing 8 leaves other windows registered.
        AspectRatioWindowController* other = manager.openWindow(7, QStringLiteral("seven"));
        QPointer<AspectRatioWindowController> closing = manager.openWindow(8, QStringLiteral("eight"));
        int released = 0;
        QObject::connect(closing.data(), &AspectRatioWindowController::keyMappingInputReleased, [&] { ++released; });
        ASSERT_EQ(activeManager.activeDeviceID(), 8);
        // Starts after both windows are open, so the stops counted below belong to the close.
        Diagnostics::Capture capture;
        if (c.byUser)
            closing->window()->close();
        else
            manager.closeWindows({ 8 });
        EXPECT_EQ(registeredIDs(), QList<int>({ 7 }));
        EXPECT_EQ(released, 1);
        // The active record becomes empty and does not pass to window 7, although that one is
        // still open.
        EXPECT_EQ(activeManager.activeDeviceID(), std::nullopt);
        EXPECT_EQ(streamStops(capture), 1); // by the window itself or by the registry, never twice
        EXPECT_TRUE(capture.contains(QStringLiteral("⚠️ 清除活动设备: 8")));
        flushDeletes();
        EXPECT_TRUE(closing.isNull());
        EXPECT_EQ(manager.windows().first(), other);
        // Empties the registry so that the second case starts from the same state and builds 7 and
        // 8 anew.
        manager.closeAllWindows();
        flushDeletes();
    }
}

TEST_F(WindowManagerTest, ClosesByListAllButOneAndAll)
{
    for (int id : { 1, 2, 3, 4 })
        manager.openWindow(id, QStringLiteral("p%1").arg(id));
    manager.createWindow(); // device 0
    // Index 1 is device 2, as the registry holds 1, 2, 3, 4, 0 at this point.
    QPointer<AspectRatioWindowController> kept = manager.windows().at(1);

    Diagnostics::Capture capture;
    // Device 9 has no window and is passed over, so two streams are stopped, those of 1 and 3.
    manager.closeWindows({ 1, 3, 9 });
    EXPECT_EQ(registeredIDs(), QList<int>({ 2, 4, 0 }));
    EXPECT_EQ(streamStops(capture), 2);

    manager.closeAllWindowsExcept(2);
    EXPECT_EQ(registeredIDs(), QList<int>({ 2 }));
    EXPECT_EQ(streamStops(capture), 3); // device 0 closes without a stream stop

    // No window has id 99, so nothing is spared and device 2 closes too, bringing the stream stops
    // to 4.
    manager.closeAllWindowsExcept(99);
    EXPECT_TRUE(manager.windows().isEmpty());
    flushDeletes();
    EXPECT_TRUE(kept.isNull());

    // Every window closes, also when closing one takes it out of the registry being walked.
    QList<QPointer<AspectRatioWindowController>> last;
    for (int id : { 5, 6, 7 })
        last.append(manager.openWindow(id, QStringLiteral("p%1").arg(id)));
    manager.closeAllWindows();
    EXPECT_TRUE(manager.windows().isEmpty());
    // The same capture is still counting: 4 stops from the steps above and 3 for devices 5, 6 and
    // 7.
    EXPECT_EQ(streamStops(capture), 7);
    flushDeletes();
    for (const QPointer<AspectRatioWindowController>& window : last)
        EXPECT_TRUE(window.isNull());
}

TEST_F(WindowManagerTest, ReopensAClosedDeviceAndReplacesAHiddenWindow)
{
    QPointer<AspectRatioWindowController> first = manager.openWindow(4, QStringLiteral("four"));
    first->window()->close();
    flushDeletes();
    ASSERT_TRUE(first.isNull());
    AspectRatioWindowController* reopened = manager.openWindow(4, QStringLiteral("four"));
    EXPECT_EQ(registeredIDs(), QList<int>({ 4 }));
    EXPECT_TRUE(reopened->window()->isVisible());

    // A registered window that is not visible is closed (its stream stopped) and replaced.
    QPointer<AspectRatioWindowController> hidden = reopened;
    hidden->window()->hide();
    Diagnostics::Capture capture;
    // Activation has a side effect here: it returns false and also removes the hidden window from
    // the registry, so a caller must not go on using the old controller.
    EXPECT_FALSE(manager.activateWindow(4));
    EXPECT_TRUE(manager.windows().isEmpty());
    EXPECT_EQ(streamStops(capture), 1);
    AspectRatioWindowController* fresh = manager.openWindow(4, QStringLiteral("four"));
    // The old controller is destroyed after its successor was registered under the same id. The
    // checks below make sure that this late deletion does not take the new entry with it.
    flushDeletes();
    EXPECT_TRUE(hidden.isNull());
    EXPECT_EQ(registeredIDs(), QList<int>({ 4 }));
    EXPECT_TRUE(fresh->window()->isVisible());
}

TEST_F(WindowManagerTest, PlacesNewWindowsByTheSetting)
{
    const QRectF area = screenArea();
    // Default: centred.
    AspectRatioWindowController* centred = manager.openWindow(1, QStringLiteral("one"));
    const QRectF frame = centred->ruleFrame();
    // One unit of tolerance, since window positions are whole pixels and the exact centre may fall
    // between two.
    EXPECT_NEAR(frame.center().x(), area.center().x(), 1);
    EXPECT_NEAR(frame.center().y(), area.center().y(), 1);

    // Cascade ("off" in any case): 36 right of and 56 below the last visible window.
    settings.set(QStringLiteral("oFF"), SettingKey::cloudphonePositionCentre);
    // Puts the reference 200 above the bottom of the area, so the cascaded window, 56 lower, still
    // starts 144 above it.
    centred->setRuleFrame(QRectF(QPointF(area.x() + 10, area.y() + 200), frame.size()), frame.size());
    const QRectF reference = centred->ruleFrame();
    AspectRatioWindowController* cascaded = manager.openWindow(2, QStringLiteral("two"));
    // In rule coordinates y grows upward, so 56 below means subtracting 56.
    const QRectF candidate(reference.x() + 36, reference.y() - 56, reference.width(), reference.height());
    // Passing the candidate through the same constraint keeps the expectation right on a screen
    // too small for the shifted frame.
    EXPECT_EQ(cascaded->ruleFrame(), WindowPlacementRules::constrainedToArea(candidate, area));
    EXPECT_FALSE(cascaded->savesFrame());
}

TEST_F(WindowManagerTest, RememberedFramesAreRestoredAndSaved)
{
    settings.set(QStringLiteral("remember"), SettingKey::cloudphonePositionCentre);
    const QRect saved(20, 30, 300, 560);
    // Stored before the window is opened, because the saved frame is looked up during opening.
    WindowFrameStore::save(settings, 3, saved);
    AspectRatioWindowController* window = manager.openWindow(3, QStringLiteral("three"));
    EXPECT_TRUE(window->savesFrame());
    EXPECT_EQ(window->window()->frameGeometry(), saved);

    // Moves are saved once they settle, and the frame again at close.
    window->window()->move(40, 50);
    // The save is delayed after a move, so the test polls until the stored frame differs from the
    // old one.
    ASSERT_TRUE(waitUntil([&] { return WindowFrameStore::load(settings, 3) != saved; }, 3000));
    EXPECT_EQ(WindowFrameStore::load(settings, 3), window->window()->frameGeometry());
    // The close follows this move without a wait, so the new frame gets into the store by the save
    // at close.
    window->window()->move(60, 70);
    const QRect last = window->window()->frameGeometry();
    window->window()->close();
    EXPECT_EQ(WindowFrameStore::load(settings, 3), last);

    // A saved frame on no screen is centred, and the frame is still saved.
    WindowFrameStore::save(settings, 4, QRect(-50000, -50000, 300, 560));
    AspectRatioWindowController* lost = manager.openWindow(4, QStringLiteral("four"));
    EXPECT_TRUE(lost->savesFrame());
    EXPECT_NEAR(lost->ruleFrame().center().x(), screenArea().center().x(), 1);
}

TEST_F(WindowManagerTest, TilesWindowsFromTheTopOfTheScreen)
{
    QList<AspectRatioWindowController*> windows;
    for (int id : { 1, 2, 3 })
        windows << manager.openWindow(id, QStringLiteral("p%1").arg(id));
    windows[1]->applyDeviceRotation(1); // one landscape window among portrait ones
    CloudPhoneWindowArrangement arrangement;
    // Three windows at two per row make two rows: the first two windows on top, the third below.
    // Hence the cells are half the area in both directions.
    arrangement.eachRowSize = 2;
    manager.arrangeWindows(windows, arrangement);

    const QRectF area = screenArea();
    const double cellWidth = area.width() / 2;
    const double cellHeight = area.height() / 2;
    const QRectF first = windows[0]->ruleFrame();
    const QRectF second = windows[1]->ruleFrame();
    const QRectF third = windows[2]->ruleFrame();
    EXPECT_NEAR(first.x(), area.x(), 1);
    // With y growing upward, y plus height is the top edge, and here it meets the top of the area.
    EXPECT_NEAR(first.y() + first.height(), area.y() + area.height(), 1);
    EXPECT_NEAR(second.x(), first.x() + first.width(), 1);
    EXPECT_NEAR(second.y() + second.height(), area.y() + area.height(), 1);
    EXPECT_NEAR(third.x(), area.x(), 1);
    // The second row hangs from the taller window of the first row, not from the cell height, so
    // rows close up when the windows do not fill their cells.
    EXPECT_NEAR(third.y() + third.height(), area.y() + area.height() - std::max(first.height(), second.height()), 1);
    for (AspectRatioWindowController* window : windows) {
        const QRectF frame = window->ruleFrame();
        EXPECT_LE(frame.width(), cellWidth + 1);
        EXPECT_LE(frame.height(), cellHeight + 1);
        // Below the usual minimum, the video keeps the window's ratio.
        const QSizeF content = window->frameConverter().contentSizeForFrame(frame.size());
        // The ratio is taken from the content less 40 in width and 30 in height, not from the
        // whole frame. The tolerance of 0.02 absorbs rounding to whole pixels.
        const double ratio = (content.width() - 40) / (content.height() - 30);
        EXPECT_NEAR(ratio, window->viewModel().currentAspectRatio, 0.02);
    }
}

TEST_F(WindowManagerTest, TheAddDeviceQueueOpensItsWindowsHere)
{
    // Requests made elsewhere reach this manager through the installed opener, so it has to be
    // installed before the first request.
    manager.installAsCloudPhoneWindowOpener();
    DeviceResourceRegistry registry;
    // Entries are keyed by the id as text, while the request below passes the number 12.
    registry.entries.insert(QStringLiteral("12"),
        { CloudPhoneCommunicator::DeviceOptions {
              QStringLiteral("10.0.0.2"), 5555, CloudPhoneCommunicator::DeviceConnectType::udp },
            QStringLiteral("u1"), QStringLiteral("t1") });
    registry.requestOpen(12, QStringLiteral("twelve"), *communicator);
    // The window may appear after requestOpen() has returned, so the test waits for it.
    ASSERT_TRUE(waitUntil([&] { return !manager.windows().isEmpty(); }, 3000));
    EXPECT_EQ(registeredIDs(), QList<int>({ 12 }));
    EXPECT_EQ(manager.windows().first()->deviceName(), QStringLiteral("twelve"));
}

TEST_F(WindowManagerTest, AnIdWiderThanAWindowIdOpensNoWindow)
{
    manager.installAsCloudPhoneWindowOpener();
    // Cut down to 32 bits, this id would become 12 and pass for another device's window.
    openCloudPhoneWindow((qint64(1) << 32) + 12, QStringLiteral("wide"));
    openCloudPhoneWindow(12, QStringLiteral("twelve"));
    EXPECT_EQ(registeredIDs(), QList<int>({ 12 }));
    // The name tells the two requests apart: had the wide id opened window 12, the second call
    // would have found that window and the id list would look the same.
    EXPECT_EQ(manager.windows().first()->deviceName(), QStringLiteral("twelve"));
}
