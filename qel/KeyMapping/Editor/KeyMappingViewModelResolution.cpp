/*
 * Turns key and modifier events into presses and releases of applied mappings. A key going down is
 * added to the pressed keys, matched through the prepared lookup and remembered in heldPresses_;
 * its release answers from that memory instead of matching again. A modifier that belongs to a
 * combination is deferred: it presses nothing by itself, and its release becomes a tap unless a
 * combination has consumed it. While a capture is pending, key-downs and key-ups answer as
 * captured.
 */
#include "qel/KeyMapping/Editor/KeyMappingViewModel.h"

#include <algorithm>

namespace qel {

namespace {

using Choice = KeyMappingKeyLookup::Choice;

// Where the key's own press is, or would go (the entry type is the model's own).
template <typename HeldPresses> auto ownPlace(HeldPresses& presses, quint16 keyCode)
{
    // Relies on heldPresses_ being sorted by key code. With entries for 5 and 9, asking for 7
    // gives the place of 9, where an insert keeps the order, so callers must still compare the
    // code.
    return std::lower_bound(
        presses.begin(), presses.end(), keyCode, [](const auto& entry, quint16 code) { return entry.first < code; });
}

template <typename HeldPresses> auto findOwn(HeldPresses& presses, quint16 keyCode)
{
    const auto place = ownPlace(presses, keyCode);
    return place != presses.end() && place->first == keyCode ? place : presses.end();
}

// The press the key made itself, else the one of a combination it took part in.
template <typename HeldPresses> auto findHeldPress(HeldPresses& presses, quint16 keyCode)
{
    if (const auto own = findOwn(presses, keyCode); own != presses.end())
        return own;
    return std::find_if(presses.begin(), presses.end(),
        [keyCode](const auto& entry) { return entry.second.partnerKeyCodes.contains(keyCode); });
}

} // namespace

// Choice pointers come from this lookup, so use them before appliedKeyMappings can change and the
// next call replaces it.
const KeyMappingKeyLookup& KeyMappingViewModel::keyLookup() const
{
    if (!keyLookup_.isPreparedFrom(appliedKeyMappings))
        keyLookup_ = KeyMappingKeyLookup(appliedKeyMappings);
    return keyLookup_;
}

const Choice* KeyMappingViewModel::findKey(const CapturedKey& key) const
{
    const KeyMappingKeyLookup& lookup = keyLookup();
    // The key has to be in currentlyPressedKeys_ by now, as handleKeyDown sees to.
    if (const Choice* combination = lookup.matchCombination(key, currentlyPressedKeys_))
        return combination;
    if (modifierFlag(key.windowsKey) != 0 && lookup.belongsToCombination(key))
        return nullptr;
    return lookup.matchSingleKey(key);
}

// Ignores held keys and combinations, so a modifier's tap can find its single mapping here
// although findKey would refuse it.
std::optional<KeyMappingMatch> KeyMappingViewModel::matchSingleKey(const CapturedKey& key) const
{
    const KeyMappingKeyLookup& lookup = keyLookup();
    const Choice* single = lookup.matchSingleKey(key);
    return single ? std::optional(lookup.match(*single)) : std::nullopt;
}

// A consumed modifier gives no tap when it is released. The mark stays until the modifier is
// deferred again or its deferred release takes it.
void KeyMappingViewModel::consumeDeferredModifiers(const Choice& choice)
{
    for (const CapturedKey& deferred : std::as_const(deferredModifierKeys_)) {
        if (choice.takesPart(deferred))
            consumedDeferredModifierKeyCodes_.insert(deferred.keyCode);
    }
}

void KeyMappingViewModel::consumeDeferredModifiers(const KeyMappingMatch& match)
{
    if (!deferredModifierKeys_.isEmpty())
        consumeDeferredModifiers(KeyMappingKeyLookup::choiceOf(match));
}

// Reads keyLookup_ directly, so the choice must come from that same lookup with no rebuild in
// between. The press keeps that mapping list and an index into it, which is why a later edit
// cannot redirect the release.
void KeyMappingViewModel::rememberPress(const CapturedKey& key, const Choice& choice)
{
    HeldPress press { keyLookup_.mappings(), choice.index, choice.direction, {} };
    if (choice.isCombination()) {
        // With Ctrl held, C going down is stored under C with Ctrl as its partner.
        for (const CapturedKey& held : std::as_const(currentlyPressedKeys_)) {
            if (held.keyCode != key.keyCode && choice.takesPart(held))
                press.partnerKeyCodes.insert(held.keyCode);
        }
    }
    // One entry per key code: a new press of the same key replaces the old one.
    if (const auto place = ownPlace(heldPresses_, key.keyCode);
        place != heldPresses_.end() && place->first == key.keyCode)
        place->second = std::move(press);
    else
        heldPresses_.emplace(place, key.keyCode, std::move(press));
}

std::optional<KeyMappingMatch> KeyMappingViewModel::heldPress(quint16 keyCode) const
{
    const auto found = findHeldPress(heldPresses_, keyCode);
    if (found == heldPresses_.end())
        return std::nullopt;
    return found->second.match();
}

// If A pressed its own mapping and B then completed A+B, releasing A takes both, A's own first,
// and B's later release finds nothing. Each match is built before its entry is erased, since the
// entry holds the mapping list.
QList<KeyMappingMatch> KeyMappingViewModel::takeHeldPresses(quint16 keyCode)
{
    QList<KeyMappingMatch> taken;
    if (const auto own = findOwn(heldPresses_, keyCode); own != heldPresses_.end()) {
        taken.append(own->second.match());
        heldPresses_.erase(own);
    }
    for (auto it = heldPresses_.begin(); it != heldPresses_.end();) {
        if (it->second.partnerKeyCodes.contains(keyCode)) {
            taken.append(it->second.match());
            it = heldPresses_.erase(it);
        } else {
            ++it;
        }
    }
    return taken;
}

KeyMappingKeyDownResult KeyMappingViewModel::handleKeyDown(const KeyMappingKeyEvent& event)
{
    const CapturedKey key = eventCapturedKey(event);
    // Comes before matching, and stays even when nothing matches, so that this key can be the
    // first half of a combination completed later.
    currentlyPressedKeys_.insert(key.keyCode, key);
    if (captureKeyDown(event))
        return KeyMappingKeyDownResult::captured();
    // A repeat goes on pressing what the key holds, so that its release ends exactly that.
    if (std::optional<KeyMappingMatch> held = event.isRepeat ? heldPress(key.keyCode) : std::nullopt) {
        consumeDeferredModifiers(*held);
        return KeyMappingKeyDownResult::matched(std::move(*held), key.windowsKey);
    }
    const Choice* found = findKey(key);
    // A repeat that holds no press also gets this far and is matched like a new key.
    if (!found)
        return KeyMappingKeyDownResult::none(key.windowsKey);
    rememberPress(key, *found);
    consumeDeferredModifiers(*found);
    return KeyMappingKeyDownResult::matched(keyLookup_.match(*found), key.windowsKey);
}

KeyMappingKeyUpResult KeyMappingViewModel::handleKeyUp(const KeyMappingKeyEvent& event)
{
    // The key is dropped even during a capture; otherwise it would still count as held and could
    // complete a combination afterwards.
    currentlyPressedKeys_.remove(event.keyCode);
    QList<KeyMappingMatch> held = takeHeldPresses(event.keyCode);
    if (pendingKeyCapture_)
        return KeyMappingKeyUpResult::captured();
    if (held.isEmpty())
        return KeyMappingKeyUpResult::none();
    // Once C of Ctrl+C is up, a deferred Ctrl must not tap when it follows.
    for (const KeyMappingMatch& match : std::as_const(held))
        consumeDeferredModifiers(match);
    // The key's own press if it had one, otherwise the first combination it ended; the rest go
    // along as further releases.
    KeyMappingMatch own = held.takeFirst();
    return KeyMappingKeyUpResult::matched(std::move(own), std::move(held));
}

KeyMappingModifierChangeResult KeyMappingViewModel::handleModifierChange(const KeyMappingKeyEvent& event)
{
    const std::optional<CapturedKey> key = modifierCapturedKey(event.keyCode);
    if (!key)
        return KeyMappingModifierChangeResult::none();

    // Not done through findKey, which answers null both for a modifier to defer and for one
    // without a mapping; here the two differ.
    if (isModifierDown(key->windowsKey, event)) {
        currentlyPressedKeys_.insert(key->keyCode, *key);
        const KeyMappingKeyLookup& lookup = keyLookup();
        if (const Choice* combination = lookup.matchCombination(*key, currentlyPressedKeys_)) {
            consumeDeferredModifiers(*combination);
            rememberPress(*key, *combination);
            return KeyMappingModifierChangeResult::pressed(lookup.match(*combination), key->windowsKey);
        }
        if (lookup.belongsToCombination(*key)) {
            deferredModifierKeys_.insert(key->keyCode, *key);
            // Clears the mark of an earlier hold, so that this one can tap again.
            consumedDeferredModifierKeyCodes_.remove(key->keyCode);
            return KeyMappingModifierChangeResult::none();
        }
        const Choice* single = lookup.matchSingleKey(*key);
        if (!single)
            return KeyMappingModifierChangeResult::none();
        rememberPress(*key, *single);
        return KeyMappingModifierChangeResult::pressed(lookup.match(*single), key->windowsKey);
    }

    // Held presses come before the deferred check: Ctrl let go while C is still down has to end
    // Ctrl+C, not tap.
    if (QList<KeyMappingMatch> held = takeHeldPresses(key->keyCode); !held.isEmpty()) {
        for (const KeyMappingMatch& match : std::as_const(held))
            consumeDeferredModifiers(match);
        currentlyPressedKeys_.remove(key->keyCode);
        KeyMappingMatch own = held.takeFirst();
        return KeyMappingModifierChangeResult::released(std::move(own), std::move(held));
    }
    // A modifier held back for a combination and released alone taps its own mapping, unless
    // it took part in a combination meanwhile.
    if (deferredModifierKeys_.remove(key->keyCode) > 0) {
        const bool consumed = consumedDeferredModifierKeyCodes_.remove(key->keyCode);
        // With Shift and Shift+A both mapped, Shift down and up taps Shift, while Shift, A, A up,
        // Shift up gives nothing here. The tap is matched against the mappings applied now, as no
        // press was remembered for it.
        std::optional<KeyMappingMatch> single = consumed ? std::nullopt : matchSingleKey(*key);
        currentlyPressedKeys_.remove(key->keyCode);
        if (!single)
            return KeyMappingModifierChangeResult::none();
        return KeyMappingModifierChangeResult::tapped(std::move(*single), key->windowsKey);
    }
    // A modifier with no press and no deferral just stops counting as held.
    currentlyPressedKeys_.remove(key->keyCode);
    return KeyMappingModifierChangeResult::none();
}

} // namespace qel
