/*
 * Keeps the registry of stream windows in the order they were made and handles their creation,
 * placement, activation, tiling and closing. A new window is registered, placed and then shown,
 * and its controller also receives the placement to repeat once the decorations are known.
 * Positions are computed in rule frames, with screen areas converted to the same space. Closing
 * walks a copy of the list, because windows leave the registry during the walk.
 */
#include "qel/Home/WindowManager.h"

#include "qel/Home/AspectRatioWindowController.h"
#include "qel/Home/WindowPlacement.h"
#include "qel/Home/WindowTiling.h"
#include "qel/Services/SettingsManager.h"
#include "qel/Streaming/CloudPhoneCommunicator.h"
#include "qel/Streaming/CloudPhoneWindowOpening.h"

#include <QGuiApplication>
#include <QMainWindow>
#include <QPointer>
#include <QScreen>

#include <algorithm>
#include <limits>

namespace qel {

namespace {

// Screen areas in rule frames.
WindowFrameConverter screenConverter()
{
    // The chrome is empty because a screen area has no decorations; only the vertical flip
    // matters. It is built afresh on each call, so a changed primary screen is taken into account.
    const QScreen* primary = QGuiApplication::primaryScreen();
    return WindowFrameConverter({}, primary ? WindowFrameConverter::flipYForPrimaryScreen(primary->geometry()) : 0);
}

std::optional<QRectF> areaOf(const QScreen* screen)
{
    if (!screen)
        return std::nullopt;
    // The available geometry leaves out space reserved by panels and docks, where the desktop
    // reports it.
    return screenConverter().toRuleRect(QRectF(screen->availableGeometry()));
}

QList<QRectF> screenAreas()
{
    QList<QRectF> areas;
    // areaOf() is empty only for a null screen, and screens() lists existing ones, so the result
    // can be dereferenced.
    for (const QScreen* screen : QGuiApplication::screens())
        areas << *areaOf(screen);
    return areas;
}

std::optional<QRectF> screenAreaOf(const AspectRatioWindowController& controller)
{
    return areaOf(controller.window()->screen());
}

std::optional<QRectF> mainScreenArea()
{
    return areaOf(QGuiApplication::primaryScreen());
}

} // namespace

WindowManager::WindowManager(StreamWindowServices services)
    : services_(services)
{
}

WindowManager::~WindowManager()
{
    // The opener captures `this`, so it is reset before the manager goes. A manager that never
    // installed itself leaves the opener alone.
    if (isInstalledOpener_)
        setCloudPhoneWindowOpener({});
    for (AspectRatioWindowController* controller : windows_) {
        // The controllers are not deleted here and may live on, so both ways back are cut: the
        // manager pointer and the kept placement, which can capture the manager too.
        controller->setWindowManager(nullptr);
        controller->keepPlacementUntilFramed({});
    }
}

WindowManager& WindowManager::shared()
{
    static WindowManager manager(StreamWindowServices::shared());
    // A second static, so the opener is installed once, after the manager has been constructed, on
    // the first call of shared().
    static const bool installed = [] {
        manager.installAsCloudPhoneWindowOpener();
        return true;
    }();
    Q_UNUSED(installed);
    return manager;
}

void WindowManager::installAsCloudPhoneWindowOpener()
{
    isInstalledOpener_ = true;
    setCloudPhoneWindowOpener([this](qint64 deviceID, const QString& deviceName) {
        // Stream windows are named by int ids; a wider id names no window rather than another's.
        if (deviceID >= std::numeric_limits<int>::min() && deviceID <= std::numeric_limits<int>::max())
            openWindow(static_cast<int>(deviceID), deviceName);
    });
}

AspectRatioWindowController* WindowManager::makeWindow(int deviceID, const QString& deviceName)
{
    auto* controller = new AspectRatioWindowController(deviceID, deviceName, services_);
    controller->setWindowManager(this);
    // The registry holds plain pointers that its lookups dereference, so an entry must be gone
    // before its controller is destroyed.
    windows_.append(controller);
    return controller;
}

void WindowManager::place(AspectRatioWindowController* controller, std::function<void()> placement)
{
    // Called before the move, since a moved-from std::function may be empty. This first run
    // positions the window before it is shown.
    placement();
    controller->keepPlacementUntilFramed(std::move(placement));
}

AspectRatioWindowController* WindowManager::createWindow()
{
    // Device id 0 makes close() skip the stop request for this window.
    AspectRatioWindowController* controller = makeWindow(0, QStringLiteral("null"));
    place(controller, [controller] {
        const QRectF frame = controller->ruleFrame();
        // Without a screen the window is centred in its own frame.
        const QRectF area = screenAreaOf(*controller).value_or(frame);
        controller->setRuleFrame(
            WindowPlacementRules::centred(frame.size(), area), controller->geometry().minimumFrameSize());
    });
    controller->showWindow();
    return controller;
}

AspectRatioWindowController* WindowManager::openWindow(int deviceID, const QString& deviceName)
{
    const auto registered = std::find_if(windows_.cbegin(), windows_.cend(),
        [deviceID](const AspectRatioWindowController* controller) { return controller->deviceID() == deviceID; });
    if (registered != windows_.cend()) {
        // Copied out of the iterator first, since activateWindow() may remove the entry from the
        // list.
        AspectRatioWindowController* existing = *registered;
        // A window that could not be brought forward was closed: open the device anew.
        if (activateWindow(deviceID))
            return existing;
    }
    // The placement can run again later, when the reference window may be gone; it then reads as
    // null and the window is placed without a reference.
    QPointer<AspectRatioWindowController> reference;
    // Walks backwards to find the visible window registered last. The search comes before
    // makeWindow(), so the new window cannot be its own reference.
    for (auto it = windows_.crbegin(); it != windows_.crend(); ++it) {
        if ((*it)->window()->isVisible()) {
            reference = *it;
            break;
        }
    }
    AspectRatioWindowController* controller = makeWindow(deviceID, deviceName);
    place(controller, [this, controller, reference] { placeNewWindow(controller, reference); });
    controller->showWindow();
    return controller;
}

bool WindowManager::activateWindow(int deviceID)
{
    const auto registered = std::find_if(windows_.cbegin(), windows_.cend(),
        [deviceID](const AspectRatioWindowController* controller) { return controller->deviceID() == deviceID; });
    if (registered == windows_.cend())
        return false;
    AspectRatioWindowController* controller = *registered;
    QMainWindow* window = controller->window();
    // Clears only the minimised bit, so a maximised or full-screen state survives. Qt counts a
    // minimised window as visible, so it is restored and raised below, not closed.
    if (window->isMinimized())
        window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
    if (window->isVisible()) {
        window->raise();
        window->activateWindow();
        return true;
    }
    // Left registered, a hidden window would keep its stream and block a new window.
    close({ controller });
    // Removed before returning, so that openWindow() can register a new window under the same id.
    removeWindow(controller);
    return false;
}

void WindowManager::close(const QList<AspectRatioWindowController*> controllers)
{
    // A copy: every close takes its window out of the registry while the walk goes on.
    for (AspectRatioWindowController* controller : controllers) {
        // The stop request comes first, while the controller can still supply its device key.
        if (controller->deviceID() > 0)
            services_.communicator->stopRealTimePlay(controller->deviceKey());
        controller->closeByManager();
    }
}

void WindowManager::closeAllWindows()
{
    close(windows_);
    // Drops whatever entries the closing left behind.
    windows_.clear();
}

void WindowManager::closeAllWindowsExcept(int deviceID)
{
    // Collected first, because removing entries while walking windows_ would invalidate the loop.
    QList<AspectRatioWindowController*> closing;
    for (AspectRatioWindowController* controller : windows_)
        if (controller->deviceID() != deviceID)
            closing << controller;
    close(closing);
    for (AspectRatioWindowController* controller : closing)
        removeWindow(controller);
}

void WindowManager::closeWindows(const QList<int>& deviceIDs)
{
    // The walk goes over the windows, not the ids: an id listed twice closes its window once, and
    // an id without a window is ignored.
    QList<AspectRatioWindowController*> closing;
    for (AspectRatioWindowController* controller : windows_)
        if (deviceIDs.contains(controller->deviceID()))
            closing << controller;
    close(closing);
    for (AspectRatioWindowController* controller : closing)
        removeWindow(controller);
}

void WindowManager::removeWindow(AspectRatioWindowController* controller)
{
    windows_.removeAll(controller);
}

void WindowManager::placeNewWindow(
    AspectRatioWindowController* controller, const AspectRatioWindowController* reference)
{
    const WindowPlacementMode mode
        = WindowPlacementRules::mode(services_.settings->string(SettingKey::cloudphonePositionCentre));
    // Supplies the size to place and also the last fallback for the centring area.
    const QRectF frame = controller->ruleFrame();
    WindowPlacementInput input;
    input.frameSize = frame.size();
    if (reference) {
        input.referenceFrame = reference->ruleFrame();
        input.referenceScreenArea = screenAreaOf(*reference);
        if (!input.referenceScreenArea)
            input.referenceScreenArea = mainScreenArea();
    }
    if (mode == WindowPlacementMode::remember) {
        // The stored rectangle is in Qt coordinates and must be flipped before the rules can
        // compare it with the screen areas. Without a stored one, savedFrame stays empty.
        if (const std::optional<QRect> saved = WindowFrameStore::load(*services_.settings, controller->deviceID()))
            input.savedFrame = screenConverter().toRuleRect(QRectF(*saved));
    }
    input.screenAreas = screenAreas();
    // Falls back from the window's own screen to the primary screen, then to the window's current
    // frame.
    input.centringArea = screenAreaOf(*controller).value_or(mainScreenArea().value_or(frame));
    const WindowPlacement placement = WindowPlacementRules::place(mode, input);
    controller->setRuleFrame(placement.frame, controller->geometry().minimumFrameSize());
    controller->setSavesFrame(placement.savesFrame);
}

void WindowManager::arrangeWindows(
    const QList<AspectRatioWindowController*>& controllers, const CloudPhoneWindowArrangement& arrangement)
{
    QList<AspectRatioWindowController*> tiled;
    // Null entries are dropped before the grid is computed, so a vanished window leaves no empty
    // cell.
    for (AspectRatioWindowController* controller : controllers)
        if (controller)
            tiled << controller;
    if (tiled.isEmpty())
        return;
    // The first window stands for the whole batch when its screen is passed as the candidate area.
    const std::optional<QRectF> area = WindowTiling::area(
        arrangement.showAtMainWindow, screenAreas(), screenAreaOf(*tiled.first()), mainScreenArea());
    if (!area)
        return;
    const TilingGrid grid = WindowTiling::grid(*area, int(tiled.size()), arrangement);
    // All sizes are gathered before any window moves, because the frames are laid out from the
    // complete list.
    std::vector<QSizeF> sizes;
    for (const AspectRatioWindowController* controller : tiled)
        sizes.push_back(controller->tilingFrameSize(grid.cellWidth, grid.cellHeight));
    const std::vector<QRectF> frames = WindowTiling::frames(*area, grid.columns, sizes);
    for (qsizetype i = 0; i < tiled.size(); ++i) {
        const QRectF& frame = frames[size_t(i)];
        // The minimum is lowered to fit the tile; otherwise Qt would clamp the window to a larger
        // size and it could cover its neighbour.
        tiled[i]->setRuleFrame(frame, tiled[i]->geometry().minimumFrameSizeAllowing(frame.size()));
    }
    // Every tile depends on the frames of the windows before it in its row: when one window's
    // decorations become known, the whole batch is tiled again.
    QList<QPointer<AspectRatioWindowController>> batch(tiled.cbegin(), tiled.cend());
    for (AspectRatioWindowController* controller : tiled) {
        // A window gone meanwhile is a null entry, which the tiling skips.
        controller->keepPlacementUntilFramed([this, batch, arrangement] {
            // The repeat goes through the whole function, so the grid is recomputed for the
            // remaining windows and each of them is given a new callback.
            arrangeWindows(QList<AspectRatioWindowController*>(batch.cbegin(), batch.cend()), arrangement);
        });
    }
}

} // namespace qel
