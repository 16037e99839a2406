/*
 * Decides whether a key event belongs to key mapping and turns it into simulated touches. An event
 * passes the gate in acceptsKeyEvents, then the mouse-look check, then the model, whose match is
 * pressed or released. A match drives either a repeating tap, kept in tapTimers_, or a held
 * finger, kept in activeMoveTouches_ with its directions in activeMoveDirections_. These are keyed
 * by mapping id, so a release has to name the mapping that was pressed. keysTakenAtPress_ is
 * separate and remembers which held keys must not be typed.
 */
#include "qel/KeyMapping/Input/KeyMappingInputController.h"

#include "qel/KeyMapping/Input/KeyMappingInputHost.h"
#include "qel/Platform/Diagnostics.h"
#include "qel/Streaming/CloudPhoneCommunicator.h"

#include <algorithm>

namespace qel {

namespace {

// The platform event-type numbers the diagnostic line prints: a key going down, a modifier
// change.
constexpr int keyDownEventType = 10;
constexpr int flagsChangedEventType = 12;

template <typename T> void appendOptional(QByteArray& out, const std::optional<T>& value)
{
    if (value)
        DiagnosticsLine::appendNumber(out, qint64(*value));
    else
        out += "nil";
}

// The numbers and flags of a key event's line, put together on the sink's thread: as a dozen
// pieces they cost a key press more than the rest of its line.
struct KeyEventLineStart {
    int type;
};

void appendKeyEventLineStart(QByteArray& out, const KeyEventLineStart& start)
{
    out += "[KEYMAPPING] keyEvent type=";
    DiagnosticsLine::appendNumber(out, start.type);
    out += " characters=";
}

struct KeyEventLineKeys {
    std::optional<int> windowsKey;
    quint16 keyCode;
    // Covers both codes, since either one alone would tell which key was typed.
    bool hidesKey;
    bool matched;
};

void appendKeyEventLineKeys(QByteArray& out, const KeyEventLineKeys& keys)
{
    out += " eventKeyCode=";
    if (keys.hidesKey)
        out += "<redacted>";
    else
        DiagnosticsLine::appendNumber(out, keys.keyCode);
    out += " eventWindowsKey=";
    if (keys.hidesKey)
        out += "<redacted>";
    else
        appendOptional(out, keys.windowsKey);
    // After a match the text ends in "mappingKey=", so the caller must append the mapping's title
    // next.
    out += keys.matched ? " matched=true mappingKey=" : " matched=false";
}

struct KeyEventLineMapping {
    std::optional<quint16> keyCode;
    std::optional<int> windowsKey;
    std::optional<int> secondWindowsKey;
};

void appendKeyEventLineMapping(QByteArray& out, const KeyEventLineMapping& mapping)
{
    out += " mappingMacKeyCode=";
    appendOptional(out, mapping.keyCode);
    out += " mappingWindowsKey=";
    appendOptional(out, mapping.windowsKey);
    out += " mappingSecondWindowsKey=";
    appendOptional(out, mapping.secondWindowsKey);
}

// One control or private-use character makes the whole text count as not typed: "a" gives true,
// "\r" and the empty text give false.
bool typesText(const QString& characters)
{
    if (characters.isEmpty())
        return false;
    for (const QChar c : characters) {
        if (c.category() == QChar::Other_Control || c.category() == QChar::Other_PrivateUse)
            return false;
    }
    return true;
}

} // namespace

// lifetime_ holds a shared pointer to this controller. Tap callbacks keep a weak copy of it, so
// one that runs after destruction finds nothing to call.
KeyMappingInputController::KeyMappingInputController(
    KeyMappingInputHost& host, KeyMappingViewModel& model, ScheduleAfter scheduleAfter)
    : host_(host)
    , model_(model)
    , scheduleAfter_(std::move(scheduleAfter))
    , lifetime_(std::make_shared<KeyMappingInputController*>(this))
{
    // scheduleTapTick calls scheduleAfter_ without testing it, so a caller that passes no
    // scheduler gets the main queue.
    if (!scheduleAfter_) {
        scheduleAfter_ = [](double seconds, std::function<void()> work) {
            return MainQueue::asyncAfter(seconds, std::move(work));
        };
    }
}

KeyMappingInputController::~KeyMappingInputController()
{
    stopAllTapTimers();
}

// The emptiness test covers a first call whose device ID equals the initial deviceKeyID_. The
// result refers to the cached text, which changes when a later call finds another device.
const QString& KeyMappingInputController::deviceKey() const
{
    // Each press asks for it twice on its way to the phone: made once per device.
    if (const int deviceID = host_.deviceID(); deviceID != deviceKeyID_ || deviceKey_.isEmpty()) {
        deviceKeyID_ = deviceID;
        deviceKey_ = QString::number(deviceID);
    }
    return deviceKey_;
}

KeyMappingPlacementViews KeyMappingInputController::placementViews() const
{
    return { host_.placementView(), host_.mainView(), host_.communicator().playerView(deviceKey()) };
}

QPointF KeyMappingInputController::placedPoint(QPointF normalizedPoint) const
{
    return touchPlacement(normalizedPoint, placementViews());
}

// Every type but move counts as a tap, so a newly added type gets the tap repeat unless it is
// excluded here.
bool KeyMappingInputController::isTapLike(const KeyMappingItem& item)
{
    return item.type != KeyMappingType::move;
}

bool KeyMappingInputController::acceptsKeyEvents() const
{
    if (!host_.isActiveInputWindow() || host_.isIMEInputActive())
        return false;
    // An open panel keeps the keys to itself, except while a capture is pending: the model must
    // then see the press to record it.
    return !host_.isKeyMappingPanelVisible() || model_.pendingKeyCapture();
}

std::optional<int> KeyMappingInputController::mouseLookKeyOf(const KeyMappingKeyEvent& event) const
{
    const std::optional<ImportedMouseConfiguration::Drag>& drag = model_.appliedMouseConfiguration.drag;
    // During a capture the drag key goes to the model like any other key, otherwise it could not
    // be captured.
    if (model_.pendingKeyCapture() || !drag || eventWindowsKey(event) != drag->windowsKey)
        return std::nullopt;
    return drag->windowsKey;
}

// If an input method becomes active while a taken key is held, acceptsKeyEvents turns false, yet
// the key's repeats still return true because its code is in keysTakenAtPress_.
bool KeyMappingInputController::handleKeyDown(const KeyMappingKeyEvent& event)
{
    const bool taken = acceptsKeyEvents() && takeKeyDown(event);
    // A key whose press was taken stays taken until it is released: its repeats are never
    // typed, whatever takes the keys now. A new press decides afresh.
    if (event.isRepeat)
        return taken || keysTakenAtPress_.contains(event.keyCode);
    if (taken)
        keysTakenAtPress_.insert(event.keyCode);
    else
        keysTakenAtPress_.remove(event.keyCode);
    return taken;
}

bool KeyMappingInputController::handleKeyUp(const KeyMappingKeyEvent& event)
{
    // Removed before the gate is asked, so a key released while key mapping accepts nothing does
    // not stay marked. Either result is enough to take the release.
    const bool takenAtPress = keysTakenAtPress_.remove(event.keyCode);
    const bool taken = acceptsKeyEvents() && takeKeyUp(event);
    return taken || takenAtPress;
}

bool KeyMappingInputController::takeKeyDown(const KeyMappingKeyEvent& event)
{
    // Comes before the model, so the mouse-look key wins over a mapping bound to the same key.
    if (const std::optional<int> mouseLookKey = mouseLookKeyOf(event))
        return handleMouseLookKey(*mouseLookKey, true, event.isRepeat);
    const KeyMappingKeyDownResult result = model_.handleKeyDown(event);
    switch (result.kind) {
    case KeyMappingKeyDownResult::Kind::none:
        logKeyMappingKeyEvent(event, result.eventWindowsKey, nullptr);
        return false;
    case KeyMappingKeyDownResult::Kind::matched:
        // The touch first: its line waits until the phone has it.
        pressMatch(*result.match);
        logKeyMappingKeyEvent(event, result.eventWindowsKey, &result.match->mapping);
        return true;
    case KeyMappingKeyDownResult::Kind::captured:
        return true;
    }
    return false;
}

bool KeyMappingInputController::takeKeyUp(const KeyMappingKeyEvent& event)
{
    if (const std::optional<int> mouseLookKey = mouseLookKeyOf(event))
        return handleMouseLookKey(*mouseLookKey, false, false);
    const KeyMappingKeyUpResult result = model_.handleKeyUp(event);
    switch (result.kind) {
    case KeyMappingKeyUpResult::Kind::matched:
        releaseMatch(*result.match);
        // The combinations may have tap timers or fingers of their own, which would go on if only
        // the match were released.
        for (const KeyMappingMatch& combination : result.alsoReleased)
            releaseMatch(combination);
        return true;
    case KeyMappingKeyUpResult::Kind::none:
        return false;
    case KeyMappingKeyUpResult::Kind::captured:
        return true;
    }
    return false;
}

bool KeyMappingInputController::handleFlagsChanged(const KeyMappingKeyEvent& event)
{
    if (!acceptsKeyEvents())
        return false;
    // A flag change does not say whether the key went down or up, so the direction is worked out
    // from the event.
    if (const std::optional<int> mouseLookKey = mouseLookKeyOf(event))
        return handleMouseLookKey(*mouseLookKey, isModifierDown(*mouseLookKey, event), false);
    const KeyMappingModifierChangeResult result = model_.handleModifierChange(event);
    switch (result.kind) {
    case KeyMappingModifierChangeResult::Kind::pressed:
        pressMatch(*result.match);
        logKeyMappingKeyEvent(event, result.eventWindowsKey, &result.match->mapping);
        return true;
    case KeyMappingModifierChangeResult::Kind::tapped:
        // The key is already up, so a single tap is sent without a timer: no later release would
        // come to stop a repeat.
        if (isTapLike(result.match->mapping)) {
            performMappedTap(result.match->mapping);
        } else {
            // Touches down, drags and lifts in one go. If another direction of the same mapping is
            // still held, the finger stays down and returns to that direction.
            pressMoveDirection(result.match->mapping, result.match->direction);
            releaseMoveDirection(result.match->mapping, result.match->direction);
        }
        logKeyMappingKeyEvent(event, result.eventWindowsKey, &result.match->mapping);
        return true;
    case KeyMappingModifierChangeResult::Kind::released:
        releaseMatch(*result.match);
        for (const KeyMappingMatch& combination : result.alsoReleased)
            releaseMatch(combination);
        return true;
    case KeyMappingModifierChangeResult::Kind::none:
        logKeyMappingKeyEvent(event, std::nullopt, nullptr);
        return false;
    }
    return false;
}

void KeyMappingInputController::pressMatch(const KeyMappingMatch& match)
{
    if (isTapLike(match.mapping))
        startTapRepeat(match.mapping);
    else
        pressMoveDirection(match.mapping, match.direction);
}

void KeyMappingInputController::releaseMatch(const KeyMappingMatch& match)
{
    if (isTapLike(match.mapping))
        stopTapRepeat(match.mapping.id());
    else
        releaseMoveDirection(match.mapping, match.direction);
}

void KeyMappingInputController::performMappedTap(const KeyMappingItem& item)
{
    if (!host_.isActiveInputWindow())
        return;
    host_.communicator().simulateTap(deviceKey(), mappingTouchPoint(item, {}));
}

void KeyMappingInputController::startTapRepeat(const KeyMappingItem& item)
{
    // Key repeats of a held key can arrive here again. Without the count test each would send an
    // extra tap and schedule another tick.
    if (!host_.isActiveInputWindow() || tapTimers_.count(item.id()))
        return;
    performMappedTap(item);
    // The entry must exist before scheduleTapTick runs, because at() throws for an unknown id;
    // that call also replaces the null nextTick.
    tapTimers_.emplace(item.id(), TapRepeat { item, nullptr });
    scheduleTapTick(item.id());
}

// Ticks are one-shot and each schedules its successor, so the one stored handle is enough to end
// the chain. The callback carries the id and looks the mapping up again, as the entry may be gone
// when it runs.
void KeyMappingInputController::scheduleTapTick(const QUuid& mappingID)
{
    std::weak_ptr<KeyMappingInputController*> weak = lifetime_;
    tapTimers_.at(mappingID).nextTick = scheduleAfter_(tapKeyMappingRepeatInterval, [weak, mappingID] {
        if (auto alive = weak.lock())
            (*alive)->tapTick(mappingID);
    });
}

void KeyMappingInputController::tapTick(const QUuid& mappingID)
{
    const auto it = tapTimers_.find(mappingID);
    if (it == tapTimers_.end())
        return;
    // The key-up does not reach takeKeyUp while the window is inactive, so the repeat has to end
    // itself. It does not resume when the window returns; that takes another startTapRepeat.
    if (!host_.isActiveInputWindow()) {
        tapTimers_.erase(it);
        return;
    }
    const KeyMappingItem item = it->second.item;
    performMappedTap(item);
    scheduleTapTick(mappingID);
}

void KeyMappingInputController::stopTapRepeat(const QUuid& mappingID)
{
    const auto it = tapTimers_.find(mappingID);
    if (it == tapTimers_.end())
        return;
    // Needed although tapTick ignores unknown ids: if the mapping were pressed again before the
    // old tick fired, that tick would find the new entry and run a second chain beside it.
    it->second.nextTick->cancel();
    tapTimers_.erase(it);
}

void KeyMappingInputController::stopAllTapTimers()
{
    for (auto& [id, repeat] : tapTimers_)
        repeat.nextTick->cancel();
    tapTimers_.clear();
}

// A stored, non-empty set wins and adding is then ignored: with up stored, adding left still gives
// only up. A new direction must therefore be inserted first, as pressMoveDirection does.
KeyMappingDirections KeyMappingInputController::heldMoveDirections(
    const KeyMappingItem& item, std::optional<KeyMappingDirection> adding) const
{
    const auto it = activeMoveDirections_.constFind(item.id());
    if (it != activeMoveDirections_.cend() && !it->empty())
        return *it;
    if (!adding)
        return {};
    return { *adding };
}

// Taps and both ends of a move, touch-down and touch-up, pass no directions.
QPointF KeyMappingInputController::mappingTouchPoint(
    const KeyMappingItem& item, const KeyMappingDirections& directions) const
{
    return placedPoint(moveTargetPoint(item, directions));
}

std::optional<int> KeyMappingInputController::nextFreeTouchIndex() const
{
    for (int index = firstTouchIndex; index <= lastTouchIndex; ++index) {
        // Mouse look, the trigger and the moves share one range of indexes, and a shared index
        // would mix two touches. The search runs over the values of activeMoveTouches_, the
        // fingers, not over its mapping ids.
        const bool taken = mouseLookTouchIndex_ == index || triggerTouchIndex_ == index
            || std::find(activeMoveTouches_.cbegin(), activeMoveTouches_.cend(), index) != activeMoveTouches_.cend();
        if (!taken)
            return index;
    }
    return std::nullopt;
}

void KeyMappingInputController::pressMoveDirection(
    const KeyMappingItem& item, std::optional<KeyMappingDirection> direction)
{
    if (!host_.isActiveInputWindow())
        return;
    if (direction)
        activeMoveDirections_[item.id()].insert(*direction);
    const KeyMappingDirections held = heldMoveDirections(item, direction);
    CloudPhoneCommunicator& communicator = host_.communicator();
    // A further direction moves the finger that is already down: up held, then right pressed,
    // gives one move aimed at both.
    if (const auto finger = activeMoveTouches_.constFind(item.id()); finger != activeMoveTouches_.cend()) {
        communicator.simulateTouchMove(deviceKey(), mappingTouchPoint(item, held), *finger);
        return;
    }
    const std::optional<int> index = nextFreeTouchIndex();
    // With every index in use no touch is sent, but the direction stays recorded, so a later press
    // that finds a free index aims at it too.
    if (!index)
        return;
    // Recorded at once, so that nextFreeTouchIndex no longer offers this index to another mapping.
    activeMoveTouches_.insert(item.id(), *index);
    // The finger lands at the point without directions and then moves, so the phone gets a drag.
    // Both calls need the same index to be one touch.
    communicator.simulateTouchDown(deviceKey(), mappingTouchPoint(item, {}), *index);
    communicator.simulateTouchMove(deviceKey(), mappingTouchPoint(item, held), *index);
}

void KeyMappingInputController::releaseMoveDirection(
    const KeyMappingItem& item, std::optional<KeyMappingDirection> direction)
{
    if (!host_.isActiveInputWindow())
        return;
    // Copied out before the entry is removed below, as the touch-up still needs the index. It is
    // empty when the press found no free finger; the records are then cleared without sending a
    // touch.
    const std::optional<int> finger = activeMoveTouches_.contains(item.id())
        ? std::optional<int>(activeMoveTouches_.value(item.id()))
        : std::nullopt;
    // Without a direction the whole mapping is let go, whatever directions are still recorded.
    if (direction) {
        if (const auto it = activeMoveDirections_.find(item.id()); it != activeMoveDirections_.end())
            it->erase(*direction);
        // Nothing is passed as adding, so an emptied set stays empty and the finger is lifted.
        // With up and right held, releasing right leaves up: the finger moves there and stays
        // down.
        const KeyMappingDirections remaining = heldMoveDirections(item, std::nullopt);
        if (!remaining.empty()) {
            if (finger)
                host_.communicator().simulateTouchMove(deviceKey(), mappingTouchPoint(item, remaining), *finger);
            return;
        }
    }
    // Directions and finger are dropped together; a leftover direction would be mixed into the
    // next press of this mapping.
    activeMoveDirections_.remove(item.id());
    activeMoveTouches_.remove(item.id());
    if (finger)
        host_.communicator().simulateTouchUp(deviceKey(), mappingTouchPoint(item, {}), *finger);
}

void KeyMappingInputController::releaseAllMoveTouches()
{
    if (activeMoveTouches_.isEmpty())
        return;
    CloudPhoneCommunicator& communicator = host_.communicator();
    // Lifting a finger needs the mapping's point, which an id alone does not give, so the walk
    // goes over the applied mappings and looks up their fingers.
    for (const KeyMappingItem& item : std::as_const(model_.appliedKeyMappings)) {
        if (const auto finger = activeMoveTouches_.constFind(item.id()); finger != activeMoveTouches_.cend())
            communicator.simulateTouchUp(deviceKey(), mappingTouchPoint(item, {}), *finger);
    }
    activeMoveTouches_.clear();
    activeMoveDirections_.clear();
    // Fingers of mappings that are no longer applied go too.
    communicator.cancelSimulatedTouches(deviceKey());
}

// What a key that no mapping took types would tell what the user typed: its characters are
// never printed, and its key codes only when it types no text (arrows, function keys...).
void KeyMappingInputController::logKeyMappingKeyEvent(
    const KeyMappingKeyEvent& event, std::optional<int> windowsKey, const KeyMappingItem* mapping) const
{
    const bool isKeyDown = event.kind == KeyMappingKeyEvent::Kind::keyDown;
    const bool typed = typesText(event.charactersIgnoringModifiers);
    // For an unmapped key-down, "a" prints neither text nor codes, while Return prints its codes
    // but not its text. A mapped "w" prints both.
    const bool hidesKey = !mapping && typed;
    // Made of its pieces: the sink's thread puts it together, off the key's way to the phone.
    DiagnosticsLine line;
    // Any kind but keyDown prints as a modifier change; takeKeyUp logs nothing, so no key-up is
    // mislabelled.
    line.formatted<appendKeyEventLineStart>(KeyEventLineStart { isKeyDown ? keyDownEventType : flagsChangedEventType });
    if (!mapping && isKeyDown)
        line << "<redacted>";
    else if (typed) // control characters (Return, Tab...) would break the line
        line << event.charactersIgnoringModifiers;
    line.formatted<appendKeyEventLineKeys>(
        KeyEventLineKeys { windowsKey, event.keyCode, hidesKey, mapping != nullptr });
    if (mapping) {
        line << mapping->displayTitle();
        // The values are copied out of the mapping because the text is put together later on
        // another thread, when the pointer may no longer hold.
        line.formatted<appendKeyEventLineMapping>(
            KeyEventLineMapping { mapping->keyCode, mapping->windowsKey, mapping->secondWindowsKey });
    }
    Diagnostics::line(std::move(line));
}

} // namespace qel
