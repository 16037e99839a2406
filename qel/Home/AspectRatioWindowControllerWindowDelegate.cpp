/*
 * Filters the events of window_ and its native window and turns them into activation, resize and
 * full-screen steps. Activation makes this device the active one and gives the video area the
 * keyboard; deactivation releases held key-mapping input. A resize by the user sets
 * isWindowLiveResizing_, which holds back the ping button's refresh until endLiveResize has
 * restored the ratio where needed.
 */
#include "qel/Home/AspectRatioWindowController.h"

#include "qel/Home/WindowActiveManager.h"
#include "qel/Platform/Diagnostics.h"
#include "qel/Services/SentryService.h"

#include <QEvent>
#include <QMainWindow>
#include <QResizeEvent>
#include <QTimer>
#include <QWindow>

namespace qel {

// The filter only observes: each path returns false, directly or through QObject::eventFilter, so
// the window still handles the event.
bool AspectRatioWindowController::eventFilter(QObject* watched, QEvent* event)
{
    // Expose goes to the native window, not the widget. The handle is looked up anew each time
    // because pinning replaces the native window.
    if (event->type() == QEvent::Expose && watched == static_cast<QObject*>(window_->windowHandle())) {
        handleExpose();
        return false;
    }
    if (watched != window_.get())
        return QObject::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::Close:
        handleCloseEvent();
        break;
    case QEvent::Resize:
        handleResizeEvent(*static_cast<QResizeEvent*>(event));
        break;
    case QEvent::Move:
        // Starting a running timer restarts it, so a stream of moves keeps putting the save off.
        if (savesFrame_ && !closed_)
            frameSaveTimer_->start();
        break;
    case QEvent::ActivationChange:
        if (window_->isActiveWindow()) {
            windowDidBecomeKey();
            windowDidBecomeMain();
        } else {
            windowDidResignKey();
            windowDidResignMain();
        }
        break;
    case QEvent::WindowStateChange:
        // Maximising and minimising raise this event as well, so only a flip of the full-screen
        // bit counts.
        if ((static_cast<QWindowStateChangeEvent*>(event)->oldState() & Qt::WindowFullScreen)
            != (window_->windowState() & Qt::WindowFullScreen))
            windowDidChangeFullScreen();
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

void AspectRatioWindowController::windowDidBecomeKey()
{
    // Set before the notification is posted, so an observer that asks the active manager already
    // finds this device.
    services_.activeManager->setActiveDevice(deviceID_);
    WindowActiveManager::postStreamWindowDidBecomeKey(*services_.notifications, window_.get(), deviceID_);
    services_.sentry->setActiveCloudPhone(deviceID_, deviceName_);
    Diagnostics::line(QStringLiteral("✅ 窗口 %1 成为激活窗口").arg(deviceID_));
    activateInputContext();
}

void AspectRatioWindowController::windowDidBecomeMain()
{
    services_.activeManager->setActiveDevice(deviceID_);
    services_.sentry->setActiveCloudPhone(deviceID_, deviceName_);
    Diagnostics::line(QStringLiteral("✅ 窗口 %1 成为主窗口").arg(deviceID_));
}

void AspectRatioWindowController::windowDidResignKey()
{
    // A key let go after the focus has left reports its release elsewhere, so whatever is still
    // held is released now.
    releaseHeldKeyMappingInput();
    Diagnostics::line(QStringLiteral("⚠️ 窗口 %1 失去激活状态").arg(deviceID_));
}

void AspectRatioWindowController::windowDidResignMain()
{
    Diagnostics::line(QStringLiteral("⚠️ 窗口 %1 失去主窗口状态").arg(deviceID_));
}

// Full screen and maximised windows take the size the window system gives them.
bool AspectRatioWindowController::isSizedBySystem() const
{
    return window_->windowState() & (Qt::WindowFullScreen | Qt::WindowMaximized);
}

void AspectRatioWindowController::handleResizeEvent(const QResizeEvent& event)
{
    if (closed_)
        return;
    // A size this controller did not set comes from the user (X11 tells no more): a drag that
    // ends when the sizes settle.
    const bool byUser = window_->isVisible() && event.size() != expectedClientSize_ && !isSizedBySystem();
    if (byUser) {
        // Only the first event of a drag records the starting size, taken from the event's old
        // size; later ones just restart the timer.
        if (!isWindowLiveResizing_)
            windowWillStartLiveResize(frameConverter().frameSizeForClient(QSizeF(event.oldSize())));
        liveResizeTimer_->start();
    }
    windowDidResize();
    if (savesFrame_)
        frameSaveTimer_->start();
}

void AspectRatioWindowController::windowWillStartLiveResize(QSizeF frameSizeAtStart)
{
    isWindowLiveResizing_ = true;
    dragStartFrameSize_ = frameSizeAtStart;
    liveResizeAxis_ = liveResizeAxisAtMouse();
}

void AspectRatioWindowController::windowDidResize()
{
    if (isWindowLiveResizing_)
        pendingPingAppearanceRefresh_ = true;
    else
        refreshPingButton();
    scheduleKeyMappingOverlayRefresh();
}

void AspectRatioWindowController::endLiveResize()
{
    if (!isWindowLiveResizing_)
        return;
    // A window manager that honours the size hints has held the ratio during the drag; only
    // where it ignores them does the window snap to the ratio now.
    if (!isSizedBySystem() && !geometry().keepsRatio(ruleFrame().size())) {
        const QSizeF proposed = ruleFrame().size();
        const QSizeF snapped = heldFrameSize(liveResizeSize(proposed, dragStartFrameSize_));
        // The snap runs while the drag flag is still set, so a resize event delivered during it
        // only marks the ping refresh as pending, and windowDidEndLiveResize does it once.
        applyClientGeometry(
            frameConverter().resizedClientGeometry(window_->geometry(), snapped), geometry().minimumFrameSize());
    }
    windowDidEndLiveResize();
}

void AspectRatioWindowController::windowDidEndLiveResize()
{
    isWindowLiveResizing_ = false;
    liveResizeAxis_.reset();
    if (pendingPingAppearanceRefresh_) {
        pendingPingAppearanceRefresh_ = false;
        refreshPingButton();
    }
    scheduleKeyMappingOverlayRefresh();
}

void AspectRatioWindowController::windowDidChangeFullScreen()
{
    scheduleKeyMappingOverlayRefresh();
}

} // namespace qel
