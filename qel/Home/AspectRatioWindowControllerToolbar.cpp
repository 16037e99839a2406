/*
 * Builds the stream window's toolbar and turns its clicks into changes of viewModel_ and calls to
 * the communicator. Pinning and quality choices count only while this is the active device window,
 * whereas the sync switch asks only that this device leads the sync. After a change the controls
 * are redrawn from viewModel_ or from the communicator's state.
 */
#include "qel/Home/AspectRatioWindowController.h"

#include "qel/Home/ControlButtonBars.h"
#include "qel/Home/StreamToolbar.h"
#include "qel/Home/StreamToolbarModel.h"
#include "qel/Home/WindowActiveManager.h"
#include "qel/Home/WindowStaysOnTop.h"
#include "qel/Platform/Diagnostics.h"
#include "qel/Streaming/CloudPhoneCommunicator.h"
#include "qel/Streaming/ColorHex.h"
#include "qel/Web/Native2WebMessageSender.h"

#include <QMainWindow>

namespace qel {

void AspectRatioWindowController::setupToolbar()
{
    toolbar_ = new StreamToolbar(viewModel_.currentQuality, window_.get());
    window_->addToolBar(Qt::TopToolBarArea, toolbar_);
    connect(toolbar_, &StreamToolbar::pinClicked, this, &AspectRatioWindowController::togglePin);
    connect(toolbar_, &StreamToolbar::qualitySelected, this, &AspectRatioWindowController::selectQuality);
    connect(toolbar_, &StreamToolbar::inputSyncClicked, this, &AspectRatioWindowController::toggleInputSync);
    // This comes last because the refresh does nothing until toolbar_ is set.
    refreshInputSyncToolbarItem();
}

void AspectRatioWindowController::refreshInputSyncToolbarItem()
{
    if (!toolbar_)
        return;
    const CloudPhoneCommunicator& communicator = *services_.communicator;
    const bool leads = communicator.inputSyncMainDeviceID() == deviceKey();
    // The item has three states: no value when this device does not lead, otherwise true or false
    // for sync switched on or off.
    toolbar_->setInputSyncState(leads ? std::optional<bool>(communicator.isInputSyncEnabled()) : std::nullopt);
}

void AspectRatioWindowController::toggleInputSync()
{
    // The leading window's switch works whether or not it is the active window.
    CloudPhoneCommunicator& communicator = *services_.communicator;
    if (communicator.inputSyncMainDeviceID() != deviceKey())
        return;
    // Read before the switch is flipped: if sync was on, it is turned off and status 0 is sent; if
    // it was off, it is turned on and status 1 is sent.
    const bool wasEnabled = communicator.isInputSyncEnabled();
    communicator.setInputSyncEnabled(!wasEnabled);
    services_.sender->sendBatchControlStatus(wasEnabled ? 0 : 1);
    refreshInputSyncToolbarItem();
}

void AspectRatioWindowController::togglePin()
{
    if (!isActiveDeviceWindow())
        return;
    viewModel_.isPinned = !viewModel_.isPinned;
    setWindowStaysOnTop(window_.get(), viewModel_.isPinned);
    // The native window was made anew, with Qt's size hints.
    applySizeHints();
    toolbar_->setPinned(viewModel_.isPinned);
}

// The title picks the video quality; the tag goes only into the log line.
void AspectRatioWindowController::selectQuality(int tag, const QString& title)
{
    if (!isActiveDeviceWindow())
        return;
    viewModel_.currentQuality = title;
    Diagnostics::line(QStringLiteral("切换到清晰度: %1-%2").arg(title).arg(tag));
    refreshQualityControls();
    // The stream's start options keep their quality: the choice is for the running stream.
    services_.communicator->setVideoQuality(StreamToolbarModel::videoQuality(title), deviceKey());
}

void AspectRatioWindowController::refreshQualityControls()
{
    if (toolbar_)
        toolbar_->refreshQualityControls(viewModel_.currentQuality);
}

void AspectRatioWindowController::refreshPingButton()
{
    if (!controlButtons_)
        return;
    const QColor colour = colorFromHex(StreamToolbarModel::pingColourHex(viewModel_.currentRTT), 1);
    controlButtons_->setPingAppearance(pingButtonTitle(), colour);
}

// The title depends on the frame height as well as the delay, which is why windowDidResize
// refreshes the button too.
QString AspectRatioWindowController::pingButtonTitle() const
{
    return StreamToolbarModel::pingButtonTitle(viewModel_.currentRTT, ruleFrame().height());
}

} // namespace qel
