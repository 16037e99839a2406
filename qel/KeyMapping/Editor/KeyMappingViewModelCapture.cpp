/*
 * Fills one slot of the working copy from the keyboard. beginKeyCapture opens a pending capture,
 * each key or modifier event then works on a copy of it, and captureStep either stores that copy
 * and starts a timer or commits two keys at once. Both ways lead to commitCapturedKeys, which
 * looks for other slots that use the keys and, on a clash, keeps the capture open so that the same
 * keys can confirm. The applied mappings are not touched here.
 */
#include "qel/KeyMapping/Editor/KeyMappingViewModel.h"
#include "qel/KeyMapping/Input/KeyIdentity.h"

namespace qel {

namespace {

// A capture holds at most two keys, no two equal, in the order pressed.
void addKey(QList<CapturedKey>& keys, const CapturedKey& key)
{
    // A key that repeats while held down is not taken for a second key.
    if (!keys.contains(key))
        keys.append(key);
    if (keys.size() > 2)
        keys.resize(2);
}

} // namespace

void KeyMappingViewModel::beginKeyCapture(const QUuid& mappingID, std::optional<KeyMappingDirection> direction)
{
    // The old timer has to go first: left running, it could commit the new capture's first key
    // before that key has had its full delay.
    cancelCaptureCommit();
    pendingKeyCapture_ = PendingKeyCapture { mappingID, direction, {} };
    pendingKeyConflict_.reset();
    forgetHeldKeys();
    keyMappingStatusText = QStringLiteral("请按下键盘按键，最多支持 2 个组合键");
}

bool KeyMappingViewModel::captureKeyDown(const KeyMappingKeyEvent& event)
{
    if (!pendingKeyCapture_)
        return false;
    // Works on a copy because captureStep commits two keys without storing them. After a conflict
    // the stored capture still holds what it held before, so the last key can be pressed again to
    // make the same pair.
    PendingKeyCapture capture = *pendingKeyCapture_;
    const CapturedKey key = eventCapturedKey(event);
    // A modifier already held when the key went down (Shift pressed before the capture began)
    // comes first, even past the limit of two.
    const std::optional<CapturedKey> held = heldModifierKey(event);
    // With nothing captured, Shift held and C pressed give Shift, C. With A captured already they
    // give A, Shift, C, which addKey cuts back to A, Shift, so C is dropped.
    if (held && held->keyCode != key.keyCode && !capture.capturedKeys.contains(*held)) {
        currentlyPressedKeys_.insert(held->keyCode, *held);
        capture.capturedKeys.append(*held);
    }
    currentlyPressedKeys_.insert(key.keyCode, key);
    addKey(capture.capturedKeys, key);
    captureStep(std::move(capture));
    return true;
}

bool KeyMappingViewModel::captureModifierKey(const KeyMappingKeyEvent& event)
{
    if (!pendingKeyCapture_)
        return false;
    // Releasing the last modifier changes nothing.
    const std::optional<CapturedKey> held = heldModifierKey(event);
    // Still true with nothing to add, since the event belongs to the capture.
    if (!held)
        return true;
    currentlyPressedKeys_.insert(held->keyCode, *held);
    PendingKeyCapture capture = *pendingKeyCapture_;
    addKey(capture.capturedKeys, *held);
    captureStep(std::move(capture));
    return true;
}

// One key waits for a second; two keys commit at once, leaving the stored capture as it was.
void KeyMappingViewModel::captureStep(PendingKeyCapture capture)
{
    if (capture.capturedKeys.size() >= 2) {
        // The first key's timer must not outlive the pair: after a conflict the capture stays
        // pending, and the timer would commit that first key alone.
        cancelCaptureCommit();
        commitCapturedKeys(capture.capturedKeys, capture.slot());
        return;
    }
    // Taken before capture is moved from.
    const QString names = keyDisplayText(capture.capturedKeys);
    pendingKeyCapture_ = std::move(capture);
    scheduleCaptureCommit();
    // The delay is written out in this text, so it has to change together with captureCommitDelay.
    keyMappingStatusText = QStringLiteral("已捕获 ") + names + QStringLiteral("，1.5 秒内继续按第二个键可设置组合键");
    changed();
}

void KeyMappingViewModel::scheduleCaptureCommit()
{
    // Each step that leaves one key starts the full delay again, so at most one commit is
    // scheduled.
    cancelCaptureCommit();
    std::weak_ptr<KeyMappingViewModel*> model = lifetime_;
    keyCaptureCommitWorkItem_ = dependencies_.scheduleAfter(captureCommitDelay, [model] {
        if (const std::shared_ptr<KeyMappingViewModel*> alive = model.lock())
            (*alive)->commitPendingCapture();
    });
}

void KeyMappingViewModel::cancelCaptureCommit()
{
    if (keyCaptureCommitWorkItem_)
        keyCaptureCommitWorkItem_->cancel();
    keyCaptureCommitWorkItem_.reset();
}

// The delay ran out with no second key. The first key is all there is to commit, because
// captureStep never stores a capture of two; a capture still empty is left waiting.
void KeyMappingViewModel::commitPendingCapture()
{
    cancelCaptureCommit();
    if (pendingKeyCapture_ && !pendingKeyCapture_->capturedKeys.isEmpty())
        commitCapturedKeys({ pendingKeyCapture_->capturedKeys.first() }, pendingKeyCapture_->slot());
}

// Neither argument may refer into pendingKeyCapture_, which is reset before the keys are read for
// the status text; both callers pass lists and slots of their own.
void KeyMappingViewModel::commitCapturedKeys(const QList<CapturedKey>& keys, const KeyMappingSlot& target)
{
    // The same keys for the same slot once more confirm a conflict.
    const bool confirmsConflict = pendingKeyConflict_ && pendingKeyConflict_->target == target
        && keySignature(pendingKeyConflict_->keys) == keySignature(keys);
    if (confirmsConflict) {
        clearKeys(pendingKeyConflict_->conflictingSlots);
    } else if (const QList<KeyMappingSlot> conflicts = conflictingSlots(keys, target); !conflicts.isEmpty()) {
        // The capture stays pending here. If F is used elsewhere, the first F ends in this branch;
        // a second F waits out the delay, arrives with the same target and signature, and takes
        // the slots over. Other keys that clash replace this conflict with their own.
        pendingKeyConflict_ = PendingKeyConflict { target, keys, conflicts };
        keyMappingStatusText = QStringLiteral("键位冲突，再按一次清空原键位");
        changed();
        return;
    }
    assignKeys(keys, target);
    pendingKeyCapture_.reset();
    pendingKeyConflict_.reset();
    cancelCaptureCommit();
    keyMappingStatusText
        = confirmsConflict ? QStringLiteral("已替换冲突键位") : QStringLiteral("已设置按键：") + keyDisplayText(keys);
    changed();
}

// Every other slot that uses any of the keys: sharing one key is enough.
QList<KeyMappingSlot> KeyMappingViewModel::conflictingSlots(
    const QList<CapturedKey>& keys, const KeyMappingSlot& target) const
{
    // For Ctrl+C, a slot bound to C alone already clashes. The target itself is left out, so
    // giving a slot the keys it has is no conflict.
    const QSet<QString> identities = keyIdentitySet(keys);
    QList<KeyMappingSlot> slotList;
    const auto add = [&](const KeyMappingSlot& slot) {
        if (!(slot == target))
            slotList.append(slot);
    };
    for (const KeyMappingItem& item : keyMappings) {
        // A move item is checked by its direction bindings alone, and its other directions count
        // as other slots.
        if (item.type != KeyMappingType::move) {
            if (item.keyIdentities().intersects(identities))
                add(KeyMappingSlot::tap(item.id()));
            continue;
        }
        for (const auto& [direction, binding] : item.directionBindings) {
            if (binding.keyIdentities().intersects(identities))
                add(KeyMappingSlot::directionBinding(item.id(), direction));
        }
    }
    return slotList;
}

// A slot is emptied whole: one bound to Ctrl+C loses both keys even if just C was wanted. An item
// removed since the conflict was found is skipped.
void KeyMappingViewModel::clearKeys(const QList<KeyMappingSlot>& slotList)
{
    for (const KeyMappingSlot& slot : slotList) {
        KeyMappingItem* item = editedKeyMapping(slot.mappingID);
        if (!item)
            continue;
        if (slot.direction) {
            // A direction without keys has no entry, while a tap item stays and shows the unset
            // name.
            item->directionBindings.erase(*slot.direction);
            continue;
        }
        item->keyCode.reset();
        item->windowsKey.reset();
        item->secondWindowsKey.reset();
        item->keyDisplayName = unsetKeyDisplayName;
    }
}

void KeyMappingViewModel::assignKeys(const QList<CapturedKey>& keys, const KeyMappingSlot& target)
{
    KeyMappingItem* item = editedKeyMapping(target.mappingID);
    if (keys.isEmpty() || !item)
        return;
    const CapturedKey& first = keys.first();
    const std::optional<CapturedKey> second = keys.size() > 1 ? std::optional(keys.at(1)) : std::nullopt;
    if (target.direction) {
        // A direction binding keeps both key codes and the text of the whole pair; a tap item
        // keeps its second key by windowsKey alone.
        item->directionBindings[*target.direction] = KeyMappingKeyBinding {
            first.keyCode,
            first.windowsKey,
            second ? std::optional(second->keyCode) : std::nullopt,
            second ? second->windowsKey : std::nullopt,
            keyDisplayText(keys),
        };
        return;
    }
    item->keyCode = first.keyCode;
    item->windowsKey = first.windowsKey;
    item->secondWindowsKey = second ? second->windowsKey : std::nullopt;
    // The title adds the second key's name.
    item->keyDisplayName = first.displayName;
}

void KeyMappingViewModel::changed()
{
    if (onChange)
        onChange();
}

} // namespace qel
