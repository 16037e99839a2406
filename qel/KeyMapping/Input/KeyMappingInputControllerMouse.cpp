/*
 * Turns the mouse events of a stream window into simulated touches. The left button drives the
 * trigger finger and movement drives the camera finger, both only while mouse look is on; the
 * right and side buttons and the wheel are looked up as virtual keys in the applied mappings. The
 * mouse-look key, which arrives as a key event, starts and stops the camera finger.
 * mouseLookPoint_ holds that finger in normalized coordinates, while mouseFingerPoints_ holds the
 * placed point last sent for each mouse finger, and stopMouseLook lifts them there.
 */
#include "qel/KeyMapping/Input/KeyMappingInputController.h"

#include "qel/KeyMapping/Input/KeyMappingInputHost.h"
#include "qel/KeyMapping/Input/WindowsKeyTable.h"
#include "qel/KeyMapping/Plan/CapturedKey.h"
#include "qel/Streaming/CloudPhoneCommunicator.h"
#include "qel/Streaming/CloudPhonePlayerView.h"
#include "qel/Streaming/CloudPhoneTouchView.h"

#include <algorithm>

namespace qel {

namespace {

// Mouse look keeps its finger this far inside the picture; beyond, the finger starts again
// from the centre.
constexpr double mouseLookLowerLimit = 0.05;
constexpr double mouseLookUpperLimit = 0.95;

// The limits themselves still count as inside: x = 0.95 goes on dragging, x = 0.96 does not. One
// axis out of range is enough.
bool isOutsideMouseLookArea(QPointF point)
{
    return point.x() < mouseLookLowerLimit || point.x() > mouseLookUpperLimit || point.y() < mouseLookLowerLimit
        || point.y() > mouseLookUpperLimit;
}

// With a button held, movement arrives as one of the dragged kinds. If only moved counted, the
// camera would stand still while the trigger is pressed.
bool isMovement(KeyMappingMouseEvent::Kind kind)
{
    using Kind = KeyMappingMouseEvent::Kind;
    return kind == Kind::moved || kind == Kind::leftDragged || kind == Kind::rightDragged || kind == Kind::otherDragged;
}

} // namespace

bool KeyMappingInputController::handleMouseEvent(const KeyMappingMouseEvent& event)
{
    using Kind = KeyMappingMouseEvent::Kind;
    // This gate comes before the mouse-look test, so text input and the open panel get their
    // events back even while mouse look is active.
    if (host_.isIMEInputActive() || host_.isKeyMappingPanelVisible())
        return false;
    // Only mouse look takes movement: outside it, a move needs no hit test of the player.
    if (!isMouseLookActive_ && (isMovement(event.kind) || !isPointerInPlayer(event)))
        return false;
    switch (event.kind) {
    case Kind::leftDown:
    case Kind::leftUp:
        return handleMouseTriggerButton(event.kind == Kind::leftDown);
    case Kind::rightDown:
    case Kind::rightUp:
        return pressVirtualKey(rightButtonWindowsKey, event.kind == Kind::rightDown);
    case Kind::moved:
    case Kind::leftDragged:
    case Kind::rightDragged:
    case Kind::otherDragged:
        return moveMouseLook(event);
    case Kind::scrollWheel: {
        double delta = event.scrollingDeltaY;
        // A scroll without a vertical part, such as a purely sideways one, has no sign to choose a
        // key by.
        if (delta == 0)
            return false;
        // Undoes the system's inversion so that the key follows the physical turn of the wheel: an
        // inverted delta of -3 becomes 3 and selects wheelUpWindowsKey.
        if (event.isDirectionInvertedFromDevice)
            delta = -delta;
        const int windowsKey = delta > 0 ? wheelUpWindowsKey : wheelDownWindowsKey;
        // A notch has no release of its own: it presses and releases at once, so that a move
        // direction on the wheel does not stay held.
        const bool consumed = pressVirtualKey(windowsKey, true);
        pressVirtualKey(windowsKey, false);
        return consumed;
    }
    case Kind::otherDown:
    case Kind::otherUp: {
        int windowsKey = 0;
        // Other numbers, such as 2 for the middle button, are left unconsumed.
        if (event.buttonNumber == 3)
            windowsKey = firstSideButtonWindowsKey;
        else if (event.buttonNumber == 4)
            windowsKey = secondSideButtonWindowsKey;
        else
            return false;
        return pressVirtualKey(windowsKey, event.kind == Kind::otherDown);
    }
    }
    return false;
}

// On the picture: the bars beside it are no part of the phone.
bool KeyMappingInputController::isPointerInPlayer(const KeyMappingMouseEvent& event) const
{
    const CloudPhonePlayerView* player = host_.communicator().playerView(deviceKey());
    if (!player)
        return false;
    const CloudPhoneTouchView* picture = player->touchView();
    // The event's position is relative to the window, so it is mapped into the picture's own
    // coordinates before the test against its rectangle.
    const QPointF inPicture = picture->mapFrom(picture->window(), event.windowPosition);
    return QRectF(picture->rect()).contains(inPicture);
}

void KeyMappingInputController::touchDown(int index, QPointF touchPoint)
{
    // Mouse fingers go down only through here, so an index in use has its point on record; value()
    // would give (0, 0) for one that had none.
    mouseFingerPoints_.insert(index, touchPoint);
    host_.communicator().simulateTouchDown(deviceKey(), touchPoint, index);
}

bool KeyMappingInputController::handleMouseTriggerButton(bool isDown)
{
    const std::optional<QPointF>& trigger = model_.appliedMouseConfiguration.triggerPoint;
    if (!isMouseLookActive_ || !trigger)
        return false;
    const QPointF point = placedPoint(*trigger);
    if (isDown) {
        // A second press while the finger is down keeps its index. Taking another would overwrite
        // the first, and nothing would lift that finger any more.
        if (!triggerTouchIndex_) {
            triggerTouchIndex_ = nextFreeTouchIndex();
            if (triggerTouchIndex_)
                touchDown(*triggerTouchIndex_, point);
        }
    } else if (triggerTouchIndex_) {
        host_.communicator().simulateTouchUp(deviceKey(), point, *triggerTouchIndex_);
        mouseFingerPoints_.remove(*triggerTouchIndex_);
        triggerTouchIndex_.reset();
    }
    // Consumed also when no finger was free or none was down: during mouse look the left button
    // belongs to the trigger.
    return true;
}

bool KeyMappingInputController::pressVirtualKey(int windowsKey, bool isDown)
{
    // A mouse control has no Mac key, so the lookup carries noMacKeyCode and identifies the
    // control by its Windows key.
    const std::optional<KeyMappingMatch> match
        = model_.matchSingleKey(CapturedKey { noMacKeyCode, windowsKey, windowsKeyDisplayName(windowsKey) });
    if (!match)
        return false;
    // A tap is complete at the press, so its release sends nothing and is still consumed. A move
    // mapping needs both halves: the press adds the direction, the release takes it away.
    if (isTapLike(match->mapping)) {
        // A held button does not repeat.
        if (isDown)
            performMappedTap(match->mapping);
    } else if (isDown) {
        pressMoveDirection(match->mapping, match->direction);
    } else {
        releaseMoveDirection(match->mapping, match->direction);
    }
    return true;
}

// The drag mode decides what the key does. In view mode mouse look lasts while the key is held; in
// sight mode one press turns it on and the next turns it off, and the release only clears the
// pressed flag.
bool KeyMappingInputController::handleMouseLookKey(int windowsKey, bool isDown, bool isRepeat)
{
    const std::optional<ImportedMouseConfiguration::Drag> drag = model_.appliedMouseConfiguration.drag;
    if (!drag || windowsKey != drag->windowsKey)
        return false;
    if (!isDown) {
        isMouseLookKeyPressed_ = false;
        if (drag->mode == ImportedMouseConfiguration::DragMode::view)
            stopMouseLook();
        return true;
    }
    // Repeats must not get further, or a held key would switch sight mode on and off. The flag
    // alone would not stop them: stopMouseLook clears it while the key is still down.
    if (isRepeat || isMouseLookKeyPressed_)
        return true;
    isMouseLookKeyPressed_ = true;
    if (drag->mode == ImportedMouseConfiguration::DragMode::sight && isMouseLookActive_)
        stopMouseLook();
    else
        startMouseLook(*drag);
    return true;
}

void KeyMappingInputController::startMouseLook(const ImportedMouseConfiguration::Drag& drag)
{
    if (isMouseLookActive_)
        return;
    // With no finger free nothing changes: mouse look stays off, the pointer stays free, and the
    // key has to be released and pressed again for another try.
    const std::optional<int> index = nextFreeTouchIndex();
    if (!index)
        return;
    isMouseLookActive_ = true;
    mouseLookTouchIndex_ = index;
    mouseLookPoint_ = drag.normalizedPoint;
    touchDown(*index, placedPoint(drag.normalizedPoint));
    if (!isMouseCursorCaptured_) {
        isMouseCursorCaptured_ = true;
        host_.setPointerCaptured(true);
    }
}

bool KeyMappingInputController::moveMouseLook(const KeyMappingMouseEvent& event)
{
    const std::optional<ImportedMouseConfiguration::Drag>& drag = model_.appliedMouseConfiguration.drag;
    if (!isMouseLookActive_ || !drag || !mouseLookTouchIndex_ || !mouseLookPoint_)
        return false;
    const CloudPhonePlayerView* player = host_.communicator().playerView(deviceKey());
    if (!player)
        return false;
    // Across the picture, where the normalized points are. The finger follows the pointer on
    // both axes: the movement's y and the points' y both grow downwards.
    const double width = std::max(1, player->touchView()->width());
    // The floor of 1 on both sizes prevents a division by zero while the view has no extent.
    const double height = std::max(1, player->touchView()->height());
    // The movement becomes a fraction of the picture: at sensitivityX 1 and width 400, a movement
    // of 20 adds 0.05, taking x from 0.5 to 0.55.
    const QPointF next(mouseLookPoint_->x() + drag->sensitivityX * event.movement.x() / width,
        mouseLookPoint_->y() + drag->sensitivityY * event.movement.y() / height);
    CloudPhoneCommunicator& communicator = host_.communicator();
    const int index = *mouseLookTouchIndex_;
    if (isOutsideMouseLookArea(next)) {
        // The finger starts again from the centre: lifted where it is, so that it does not
        // slide back across the camera area.
        communicator.simulateTouchUp(deviceKey(), mouseFingerPoints_.value(index), index);
        // The movement that crossed the limit is dropped, and the next one counts from the drag's
        // configured point. The finger keeps its index.
        mouseLookPoint_ = drag->normalizedPoint;
        touchDown(index, placedPoint(drag->normalizedPoint));
        return true;
    }
    mouseLookPoint_ = next;
    const QPointF point = placedPoint(next);
    mouseFingerPoints_.insert(index, point);
    communicator.simulateTouchMove(deviceKey(), point, index);
    return true;
}

// Each finger lifts where it was last sent, also when its configuration went away meanwhile.
void KeyMappingInputController::stopMouseLook()
{
    CloudPhoneCommunicator& communicator = host_.communicator();
    // The trigger finger lifts before the camera finger. An empty index is skipped, so a call with
    // mouse look off sends no touch.
    for (std::optional<int>* index : { &triggerTouchIndex_, &mouseLookTouchIndex_ }) {
        if (*index)
            communicator.simulateTouchUp(deviceKey(), mouseFingerPoints_.value(**index), **index);
        index->reset();
    }
    mouseFingerPoints_.clear();
    mouseLookPoint_.reset();
    isMouseLookActive_ = false;
    // Cleared even if the key is still down, so that a later fresh press is accepted when the
    // release never arrived.
    isMouseLookKeyPressed_ = false;
    // Pairs with startMouseLook: the host is told to free the pointer only if it was told to
    // capture it.
    if (isMouseCursorCaptured_) {
        isMouseCursorCaptured_ = false;
        host_.setPointerCaptured(false);
    }
}

} // namespace qel
