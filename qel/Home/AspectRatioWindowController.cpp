/*
 * Builds a stream window, shows it and takes it down again. Construction goes from handlers and
 * timers to views, the first frame, the observer and last the stream, because each step uses what
 * the earlier ones made. A placement made before the window has its decorations is kept and
 * repeated at show or at the first exposure if the chrome differs. A user's close passes through
 * windowShouldClose, while a close by the manager releases held input itself and skips it; both
 * end in windowWillClose, which sets closed_ and schedules the deletion.
 */
#include "qel/Home/AspectRatioWindowController.h"

#include "qel/Home/CommandProcessor.h"
#include "qel/Home/StreamWindowEventHandler.h"
#include "qel/Home/WindowActiveManager.h"
#include "qel/Home/WindowManager.h"
#include "qel/Home/WindowPlacement.h"
#include "qel/KeyMapping/Files/KeyMappingConfigManager.h"
#include "qel/KeyMapping/Input/MouseEventAdapter.h"
#include "qel/Platform/Diagnostics.h"
#include "qel/Platform/NotificationName.h"
#include "qel/Services/SentryService.h"
#include "qel/Streaming/CloudPhoneCommunicator.h"

#include <QGridLayout>
#include <QMainWindow>
#include <QPalette>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

namespace qel {

namespace {

QWidget* makeArea(QWidget* parent, std::optional<QColor> background)
{
    auto* area = new QWidget(parent);
    if (background) {
        QPalette palette = area->palette();
        palette.setColor(QPalette::Window, *background);
        area->setPalette(palette);
        // A child widget does not paint its palette's window colour unless this is set.
        area->setAutoFillBackground(true);
    }
    return area;
}

} // namespace

AspectRatioWindowController::AspectRatioWindowController(
    int deviceID, QString deviceName, StreamWindowServices services)
    : deviceID_(deviceID)
    , deviceName_(std::move(deviceName))
    , services_(services)
    // The model lives as long as this window, so it may call back into it.
    , keyMappingViewModel_(KeyMappingViewModel::Dependencies { {},
          [this](const ImportedKeyMappingPlan& plan, const QString& packageName) {
              keyMappingStore().saveSelectedPlan(plan, packageName);
          } })
    , keyMappingEditor_(*this, keyMappingViewModel_, keyMappingStore(), services_.keyMappingDialogs)
    , window_(std::make_unique<QMainWindow>())
{
    eventHandler_ = std::make_shared<StreamWindowEventHandler>(this);
    streamHandler_ = std::make_shared<StreamWindowStreamHandler>(this);
    // The unique_ptr owns the window; if Qt also deleted it on close, it would be freed twice.
    window_->setAttribute(Qt::WA_DeleteOnClose, false);
    window_->installEventFilter(this);

    // Both timers are single shot, and starting a running QTimer begins its wait again: starts at
    // 0, 100 and 200 ms give one live-resize end at 450 ms.
    liveResizeTimer_ = new QTimer(this);
    liveResizeTimer_->setSingleShot(true);
    liveResizeTimer_->setInterval(liveResizeSettleMs);
    connect(liveResizeTimer_, &QTimer::timeout, this, [this] { endLiveResize(); });
    frameSaveTimer_ = new QTimer(this);
    frameSaveTimer_->setSingleShot(true);
    frameSaveTimer_->setInterval(frameSaveDelayMs);
    connect(frameSaveTimer_, &QTimer::timeout, this, [this] { saveFrame(); });

    setupWindow();
    setupViews();
    setupKeyMappingInput();
    // The first content rectangle, with the chrome known once the views (and toolbar) exist.
    const QRectF content = StreamWindowGeometry::initialContentRect();
    const WindowFrameConverter converter = frameConverter();
    const WindowChrome& chrome = converter.chrome();
    // The frame's origin is its bottom-left corner, with y growing upwards, so both borders are
    // subtracted: content at (100, 100) with borders of 4 gives a frame at (96, 96).
    const QRectF frame(QPointF(content.x() - chrome.leftBorder, content.y() - chrome.bottomBorder),
        converter.frameSizeForContent(content.size()));
    setRuleFrame(frame, geometry().minimumFrameSize());
    // This makes the device the active one before its stream starts; handleFirstVideoFrame ignores
    // the rotation of a device that is not active.
    registerObservers();
    startStreaming();
}

AspectRatioWindowController::~AspectRatioWindowController()
{
    // The window's own teardown must not reach a controller that is half destroyed.
    window_->removeEventFilter(this);
    // The native window exists only once Qt has created it, so a controller that was never shown
    // may have none.
    if (QWindow* handle = window_->windowHandle())
        handle->removeEventFilter(this);
}

void AspectRatioWindowController::setupWindow()
{
    window_->setWindowTitle(deviceName_);
    window_->setMinimumSize(frameConverter().minimumClientSize(geometry().minimumFrameSize()));
    setupToolbar();
}

void AspectRatioWindowController::setupViews()
{
    auto* content = new QWidget(window_.get());
    mainViewportContainer_ = makeArea(content, QColor(Qt::black));
    mainView_ = makeArea(mainViewportContainer_, std::nullopt);
    rightButtonsContainer_ = makeArea(content, std::nullopt);
    bottomButtonsContainer_ = makeArea(content, std::nullopt);
    keyMappingPanel_ = makeArea(content, content->palette().color(QPalette::Window));
    // Hidden and zero wide, the panel column takes no room from the video until the editor opens
    // it.
    keyMappingPanel_->setFixedWidth(0);
    keyMappingPanel_->hide();

    auto* viewport = new QVBoxLayout(mainViewportContainer_);
    viewport->setContentsMargins(0, 0, 0, 0);
    viewport->addWidget(mainView_);

    rightButtonsContainer_->setFixedWidth(int(StreamWindowGeometry::rightBarWidth));
    bottomButtonsContainer_->setFixedHeight(int(StreamWindowGeometry::bottomBarHeight));
    // The bottom bar runs under the right bar; the panel column takes the full height.
    auto* grid = new QGridLayout(content);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(0);
    grid->addWidget(mainViewportContainer_, 0, 0);
    grid->addWidget(rightButtonsContainer_, 0, 1);
    grid->addWidget(bottomButtonsContainer_, 1, 0, 1, 2);
    grid->addWidget(keyMappingPanel_, 0, 2, 2, 1);
    // Only the video's cell stretches and the bars are fixed, so widening the window by 100 pixels
    // widens the video by 100.
    grid->setColumnStretch(0, 1);
    grid->setRowStretch(0, 1);
    window_->setCentralWidget(content);

    // The order matters: layoutButtonContainers uses the bars object that setupControlButtons
    // creates.
    setupControlButtons();
    layoutButtonContainers();
    refreshPingButton();
}

void AspectRatioWindowController::registerObservers()
{
    services_.activeManager->setActiveDevice(deviceID_);
    // The observer holds the controller weakly, and the handler tests the pointer before it reads
    // the device ID through it.
    QPointer<AspectRatioWindowController> weak(this);
    aspectRatioObserver_ = services_.notifications->addObserver(
        NotificationName::aspectRatioCommand, [weak](const Notification& notification) {
            const std::optional<AspectRatioCommand> command = AspectRatioCommand::from(notification);
            if (!command || !weak || !command->addresses(weak->deviceID_))
                return;
            weak->viewModel_.currentAspectRatio = command->appliedRatio();
            weak->applyAspectRatioToWindow();
        });
}

void AspectRatioWindowController::showWindow()
{
    window_->show();
    // Showing writes the native window's size hints afresh.
    applySizeHints();
    // The platform window exists once shown; its first exposure tells that the frame is known.
    if (QWindow* handle = window_->windowHandle())
        handle->installEventFilter(this);
    // Some platforms frame a window as soon as it is shown.
    placeAgainIfFramedDifferently();
    window_->raise();
    window_->activateWindow();
}

void AspectRatioWindowController::keepPlacementUntilFramed(std::function<void()> placement)
{
    // Once the window is framed its chrome is settled, so there is nothing to wait for and a
    // placement kept earlier is dropped too.
    if (isFramed_ || !placement) {
        pendingPlacement_ = {};
        return;
    }
    pendingPlacement_ = std::move(placement);
    pendingPlacementChrome_ = frameConverter().chrome();
}

void AspectRatioWindowController::placeAgainIfFramedDifferently()
{
    if (!pendingPlacement_ || frameConverter().chrome() == pendingPlacementChrome_)
        return;
    // A copy is run because the placement may reset or replace pendingPlacement_, which would
    // destroy the function while it executes.
    const std::function<void()> placement = pendingPlacement_;
    isPlacingAgain_ = true;
    placement();
    isPlacingAgain_ = false;
    // If the bottom border grew from 0 to 4 at show, recording 4 here keeps the first exposure
    // from placing the window again, unless the chrome has changed once more.
    pendingPlacementChrome_ = frameConverter().chrome();
}

void AspectRatioWindowController::handleExpose()
{
    const QWindow* handle = window_->windowHandle();
    // Qt also sends expose events when a window stops being visible, so the state is asked; after
    // the first real exposure this does nothing.
    if (isFramed_ || closed_ || !handle || !handle->isExposed())
        return;
    // A window manager frames a window before it maps it: its decorations are known now.
    placeAgainIfFramedDifferently();
    isFramed_ = true;
    pendingPlacement_ = {};
}

void AspectRatioWindowController::releaseHeldKeyMappingInput()
{
    KeyMappingViewModel& model = keyMappingViewModel_;
    // Read before the calls below end the capture, since the status text changes only if one was
    // under way.
    const bool wasCapturing = model.pendingKeyCapture() || model.pendingKeyConflict();
    endKeyMappingInput();
    // Releases of keys held now will not reach this window, nor the keys a capture waits for.
    model.windowDidResignInput();
    if (wasCapturing) {
        model.keyMappingStatusText = QStringLiteral("按键设置已取消");
        refreshKeyMappingPanel();
    }
    emit keyMappingInputReleased();
}

void AspectRatioWindowController::closeByManager()
{
    if (closed_)
        return;
    // Nothing held may fire at the freed window, and the active record must not name it.
    releaseHeldKeyMappingInput();
    services_.activeManager->clearActiveDevice(deviceID_);
    // Set before close(), whose event can reach handleCloseEvent before the call returns; the flag
    // makes it skip windowShouldClose.
    closingByManager_ = true;
    // The close may already run windowWillClose, but deleteLater leaves this object alive until
    // control returns to the event loop, so closed_ can still be read afterwards.
    window_->close();
    // A hidden window may not be sent a close event.
    if (!closed_)
        handleCloseEvent();
}

void AspectRatioWindowController::handleCloseEvent()
{
    if (closed_)
        return;
    if (!closingByManager_)
        windowShouldClose();
    windowWillClose();
}

// Ends what the window has running for its device: held input, input sync, the stream, the active
// records and text input. It does not veto a close: the result is true and handleCloseEvent does
// not read it.
bool AspectRatioWindowController::windowShouldClose()
{
    releaseHeldKeyMappingInput();
    endInputSyncLedByThisWindow();
    services_.communicator->stopRealTimePlay(deviceKey());
    services_.activeManager->clearActiveDevice(deviceID_);
    services_.sentry->clearActiveCloudPhone(deviceID_);
    releaseInputContext();
    return true;
}

void AspectRatioWindowController::windowWillClose()
{
    // Set first, so that a further close request or exposure during the teardown returns at once.
    closed_ = true;
    liveResizeTimer_->stop();
    frameSaveTimer_->stop();
    // Stopping the timer may have dropped a save still waiting out its 500 ms, so the frame is
    // written now, while the window still exists.
    if (savesFrame_)
        saveFrame();
    pendingPlacement_ = {};
    if (manager_)
        manager_->removeWindow(this);
    aspectRatioObserver_.reset();
    // Deletion is deferred because this can run inside the window's own close event, and deleting
    // the controller there would free the window under it.
    deleteLater();
}

void AspectRatioWindowController::saveFrame()
{
    // The saved rectangle is Qt's outer frame, decorations included, and not a rule frame; it is
    // stored per device ID.
    WindowFrameStore::save(*services_.settings, deviceID_, window_->frameGeometry());
}

} // namespace qel
