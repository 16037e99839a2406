#pragma once

#include "qel/KeyMapping/Editor/KeyMappingViewModel.h"
#include "qel/KeyMapping/Input/KeyMappingEventResults.h"
#include "qel/KeyMapping/Input/KeyMappingKeyEvent.h"
#include "qel/KeyMapping/Input/KeyMappingMouseEvent.h"
#include "qel/KeyMapping/Input/KeyMappingPointGeometry.h"
#include "qel/KeyMapping/Plan/ImportedMouseConfiguration.h"
#include "qel/KeyMapping/Plan/KeyMappingItem.h"

#include <QHash>
#include <QPointF>
#include <QSet>
#include <QString>
#include <QUuid>

#include <map>
#include <memory>
#include <optional>

namespace qel {

class KeyMappingInputHost;

// The key-mapped input of one stream window: keys, mouse buttons, the wheel and mouse
// movement of the active window become simulated touches on its phone through the applied
// mappings. A held tap key taps every 0.12 s; a move mapping holds a finger on its joystick
// and slides it towards the held directions; the mouse-look key puts a finger on the camera
// area that the mouse then drags, and the left button presses the trigger finger meanwhile.
// Fingers take the indices 1 to 9 from one pool (0 is the device's own pointer). Main thread.
class KeyMappingInputController {
public:
    using ScheduleAfter = KeyMappingViewModel::ScheduleAfter;

    static constexpr double tapKeyMappingRepeatInterval = 0.12;
    static constexpr int firstTouchIndex = 1;
    static constexpr int lastTouchIndex = 9;
    // Windows keys of the mouse controls.
    static constexpr int rightButtonWindowsKey = 2;
    static constexpr int firstSideButtonWindowsKey = 5;
    static constexpr int secondSideButtonWindowsKey = 6;
    static constexpr int wheelDownWindowsKey = 154;
    static constexpr int wheelUpWindowsKey = 155;

    // `host` and `model` must outlive the controller. `scheduleAfter` unset: the main queue.
    KeyMappingInputController(KeyMappingInputHost& host, KeyMappingViewModel& model, ScheduleAfter scheduleAfter = {});
    ~KeyMappingInputController();
    KeyMappingInputController(const KeyMappingInputController&) = delete;
    KeyMappingInputController& operator=(const KeyMappingInputController&) = delete;

    // The window's events; true when key mapping consumed the event. A key whose press it
    // consumed is its own until released: its repeats and its release are consumed whatever
    // the window's state by then. Flag changes come here only while no key capture is pending
    // (the model's captureModifierKey takes them then).
    bool handleKeyDown(const KeyMappingKeyEvent& event);
    bool handleKeyUp(const KeyMappingKeyEvent& event);
    bool handleFlagsChanged(const KeyMappingKeyEvent& event);
    bool handleMouseEvent(const KeyMappingMouseEvent& event);

    // Ending key-mapped input; whoever takes the keyboard or the window away from the user
    // calls the three in this order.
    void stopAllTapTimers();
    void stopMouseLook();
    void releaseAllMoveTouches();

    // The operations behind the events, for the editor and the overlay.
    void performMappedTap(const KeyMappingItem& item);
    void startTapRepeat(const KeyMappingItem& item);
    // Ends the repetition of a mapping's held key (its key went up, or the mapping went away).
    void stopTapRepeat(const QUuid& mappingID);
    void pressMoveDirection(const KeyMappingItem& item, std::optional<KeyMappingDirection> direction);
    // No direction: all of them.
    void releaseMoveDirection(const KeyMappingItem& item, std::optional<KeyMappingDirection> direction);
    KeyMappingDirections heldMoveDirections(
        const KeyMappingItem& item, std::optional<KeyMappingDirection> adding) const;
    QPointF mappingTouchPoint(const KeyMappingItem& item, const KeyMappingDirections& directions) const;
    std::optional<int> nextFreeTouchIndex() const;
    bool handleMouseLookKey(int windowsKey, bool isDown, bool isRepeat);

    // Input state, for the window and tests.
    const QHash<QUuid, int>& activeMoveKeyMappingTouches() const { return activeMoveTouches_; }
    const QHash<QUuid, KeyMappingDirections>& activeMoveKeyMappingDirections() const { return activeMoveDirections_; }
    bool isTapRepeating(const QUuid& mappingID) const { return tapTimers_.contains(mappingID); }
    int activeTapCount() const { return static_cast<int>(tapTimers_.size()); }
    bool isMouseLookActive() const { return isMouseLookActive_; }
    bool isMouseLookKeyPressed() const { return isMouseLookKeyPressed_; }
    bool isMouseCursorCaptured() const { return isMouseCursorCaptured_; }
    std::optional<int> activeMouseLookTouchIndex() const { return mouseLookTouchIndex_; }
    std::optional<int> activeMouseTriggerTouchIndex() const { return triggerTouchIndex_; }
    std::optional<QPointF> mouseLookPoint() const { return mouseLookPoint_; }

private:
    // One held tap key: the copy of its mapping that the ticks tap, and the next tick.
    struct TapRepeat {
        KeyMappingItem item;
        std::shared_ptr<WorkItem> nextTick;
    };

    // A joystick mapping acts as a tap mapping.
    static bool isTapLike(const KeyMappingItem& item);
    const QString& deviceKey() const;
    KeyMappingPlacementViews placementViews() const;
    QPointF placedPoint(QPointF normalizedPoint) const;
    // The three entry gates: the active window, no text input, the panel closed unless a
    // capture waits for a key.
    bool acceptsKeyEvents() const;
    // The applied mouse-look key, when the event is of that key and no capture waits for keys.
    std::optional<int> mouseLookKeyOf(const KeyMappingKeyEvent& event) const;
    // A key event that passed the gates; true when key mapping took it.
    bool takeKeyDown(const KeyMappingKeyEvent& event);
    bool takeKeyUp(const KeyMappingKeyEvent& event);
    void scheduleTapTick(const QUuid& mappingID);
    void tapTick(const QUuid& mappingID);
    void pressMatch(const KeyMappingMatch& match);
    void releaseMatch(const KeyMappingMatch& match);
    void logKeyMappingKeyEvent(
        const KeyMappingKeyEvent& event, std::optional<int> windowsKey, const KeyMappingItem* mapping) const;

    // Mouse (…Mouse.cpp).
    bool isPointerInPlayer(const KeyMappingMouseEvent& event) const;
    bool handleMouseTriggerButton(bool isDown);
    bool pressVirtualKey(int windowsKey, bool isDown);
    bool moveMouseLook(const KeyMappingMouseEvent& event);
    void startMouseLook(const ImportedMouseConfiguration::Drag& drag);
    void touchDown(int index, QPointF touchPoint);

    KeyMappingInputHost& host_;
    KeyMappingViewModel& model_;
    ScheduleAfter scheduleAfter_;

    // Mac key codes of the held keys whose press key mapping took.
    QSet<quint16> keysTakenAtPress_;
    QHash<QUuid, int> activeMoveTouches_;
    QHash<QUuid, KeyMappingDirections> activeMoveDirections_;
    std::map<QUuid, TapRepeat> tapTimers_;

    bool isMouseLookActive_ = false;
    bool isMouseLookKeyPressed_ = false;
    bool isMouseCursorCaptured_ = false;
    std::optional<int> mouseLookTouchIndex_;
    std::optional<int> triggerTouchIndex_;
    std::optional<QPointF> mouseLookPoint_;
    // Where each mouse finger was last sent, so that it lifts there whatever happened to its
    // configuration meanwhile.
    QHash<int, QPointF> mouseFingerPoints_;

    mutable int deviceKeyID_ = 0;
    mutable QString deviceKey_;

    // The scheduled ticks hold this weakly: a tick after the controller has gone does nothing.
    std::shared_ptr<KeyMappingInputController*> lifetime_;
};

} // namespace qel
