/*
 * Routes keyboard and mouse events of one stream window to the key mapping input controller and
 * answers what that controller needs to know of the window. Key events of every kind go through
 * one adapter, which turns them into mapping events; mouse events come already converted from the
 * mouse adapter's callback. A pending key capture in the view model takes modifier changes before
 * the input controller sees them. setupKeyMappingInput has to run first, since the handlers and
 * the stop methods use the two objects it creates without testing for them.
 */
#include "qel/Home/AspectRatioWindowController.h"

#include "qel/Home/WindowActiveManager.h"
#include "qel/KeyMapping/Editor/KeyMappingOverlayView.h"
#include "qel/KeyMapping/Files/KeyMappingConfigManager.h"
#include "qel/KeyMapping/Input/MouseEventAdapter.h"
#include "qel/Streaming/CloudPhoneCommunicator.h"

#include <QMainWindow>

namespace qel {

void AspectRatioWindowController::setupKeyMappingInput()
{
    KeyMappingInputHost& host = *this;
    keyMappingInput_ = std::make_unique<KeyMappingInputController>(host, keyMappingViewModel_);
    // The callback holds a plain this, so the adapter, a member, must not deliver events beyond
    // the controller's life.
    mouseEventAdapter_ = std::make_unique<MouseEventAdapter>(window_.get(), mainView_,
        [this](const KeyMappingMouseEvent& event) { return handleKeyMappingMouseEvent(event); });
}

bool AspectRatioWindowController::isActiveInputWindow() const
{
    return services_.activeManager->isActive(deviceID_);
}

// The overlay wins whenever the editor has one; before that, positions refer to the video view
// itself.
QWidget* AspectRatioWindowController::placementView() const
{
    if (KeyMappingOverlayView* overlay = keyMappingEditor_.keyMappingOverlayContainer())
        return overlay;
    return mainView_;
}

CloudPhoneCommunicator& AspectRatioWindowController::communicator() const
{
    return *services_.communicator;
}

void AspectRatioWindowController::setPointerCaptured(bool captured)
{
    mouseEventAdapter_->setPointerCaptured(captured);
}

KeyMappingConfigManager& AspectRatioWindowController::keyMappingStore() const
{
    return services_.keyMappingStore ? *services_.keyMappingStore : KeyMappingConfigManager::shared();
}

void AspectRatioWindowController::endKeyMappingInput()
{
    stopAllTapTimers();
    stopMouseLook();
    releaseAllMoveTouches();
}

void AspectRatioWindowController::stopAllTapTimers()
{
    keyMappingInput_->stopAllTapTimers();
}

void AspectRatioWindowController::stopMouseLook()
{
    keyMappingInput_->stopMouseLook();
}

void AspectRatioWindowController::releaseAllMoveTouches()
{
    keyMappingInput_->releaseAllMoveTouches();
}

bool AspectRatioWindowController::handleKeyMappingKeyDown(const QKeyEvent& event)
{
    return offerKeyMappingKeyEvent(event);
}

bool AspectRatioWindowController::handleKeyMappingKeyUp(const QKeyEvent& event)
{
    return offerKeyMappingKeyEvent(event);
}

bool AspectRatioWindowController::handleKeyMappingFlagsChanged(const QKeyEvent& event)
{
    return offerKeyMappingKeyEvent(event);
}

// The key's position decides what it is, whichever Qt handler it arrived through.
bool AspectRatioWindowController::offerKeyMappingKeyEvent(const QKeyEvent& event)
{
    // An event the adapter gives no mapping key for is reported as not handled, so the caller can
    // pass it on.
    const std::optional<KeyMappingKeyEvent> key = keyEventAdapter_.keyEvent(event);
    if (!key)
        return false;
    switch (key->kind) {
    case KeyMappingKeyEvent::Kind::keyDown:
        return keyMappingInput_->handleKeyDown(*key);
    case KeyMappingKeyEvent::Kind::keyUp:
        return keyMappingInput_->handleKeyUp(*key);
    case KeyMappingKeyEvent::Kind::flagsChanged:
        // A pending capture takes modifier changes whatever it makes of them.
        if (keyMappingViewModel_.pendingKeyCapture()) {
            keyMappingViewModel_.captureModifierKey(*key);
            return true;
        }
        // Without a pending capture, a modifier is handled like the other keys, and the input
        // controller's answer tells whether it was used.
        return keyMappingInput_->handleFlagsChanged(*key);
    }
    return false;
}

bool AspectRatioWindowController::handleKeyMappingMouseEvent(const KeyMappingMouseEvent& event)
{
    return keyMappingInput_->handleMouseEvent(event);
}

} // namespace qel
