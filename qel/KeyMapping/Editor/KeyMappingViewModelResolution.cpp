#include "qel/KeyMapping/Editor/KeyMappingViewModel.h"

#include <algorithm>

namespace qel {

namespace {

// One key of a mapping: a key fits it by its Mac key code or by its Windows key.
struct StoredKey {
    std::optional<quint16> keyCode;
    std::optional<int> windowsKey;

    bool fits(const CapturedKey& key) const
    {
        return (keyCode && *keyCode == key.keyCode) || (windowsKey && key.windowsKey && *windowsKey == *key.windowsKey);
    }
};

// A tap item's keys, or the keys of one direction of a move item.
struct KeyChoice {
    const KeyMappingItem* item = nullptr;
    std::optional<KeyMappingDirection> direction;
    StoredKey first;
    StoredKey second;
    std::optional<int> secondWindowsKey;

    bool isCombination() const { return secondWindowsKey && *secondWindowsKey >= 1; }
    KeyMappingMatch match() const { return { *item, direction }; }
};

KeyChoice tapChoice(const KeyMappingItem& item)
{
    return { &item, std::nullopt, { item.keyCode, item.windowsKey }, { std::nullopt, item.secondWindowsKey },
        item.secondWindowsKey };
}

KeyChoice directionChoice(
    const KeyMappingItem& item, KeyMappingDirection direction, const KeyMappingKeyBinding& binding)
{
    return { &item, direction, { binding.keyCode, binding.windowsKey },
        { binding.secondKeyCode, binding.secondWindowsKey }, binding.secondWindowsKey };
}

// The first of the items' choices that `accepts`, in list order and a move item's directions
// up, left, down, right. Each key press walks this, so nothing is collected on the way.
template <typename Accepts>
std::optional<KeyChoice> findChoice(const QList<KeyMappingItem>& items, const Accepts& accepts)
{
    for (const KeyMappingItem& item : items) {
        if (item.type != KeyMappingType::move) {
            if (const KeyChoice choice = tapChoice(item); accepts(choice))
                return choice;
            continue;
        }
        for (const auto& [direction, binding] : item.directionBindings) {
            if (const KeyChoice choice = directionChoice(item, direction, binding); accepts(choice))
                return choice;
        }
    }
    return std::nullopt;
}

// The keys of a match: its direction's binding, else the item's own.
KeyChoice choiceOf(const KeyMappingMatch& match)
{
    if (match.mapping.type == KeyMappingType::move && match.direction) {
        const auto binding = match.mapping.directionBindings.find(*match.direction);
        if (binding != match.mapping.directionBindings.end())
            return directionChoice(match.mapping, *match.direction, binding->second);
    }
    return tapChoice(match.mapping);
}

bool anyHeldFits(const QMap<quint16, CapturedKey>& held, const StoredKey& stored)
{
    return std::any_of(held.cbegin(), held.cend(), [&stored](const CapturedKey& key) { return stored.fits(key); });
}

bool choiceMatches(const KeyChoice& choice, const CapturedKey& key, const QMap<quint16, CapturedKey>& held)
{
    if (!choice.isCombination())
        return choice.first.fits(key);
    return (choice.first.fits(key) || choice.second.fits(key)) && anyHeldFits(held, choice.first)
        && anyHeldFits(held, choice.second);
}

std::optional<KeyMappingMatch> firstMatch(const QList<KeyMappingItem>& items, bool combinations, const CapturedKey& key,
    const QMap<quint16, CapturedKey>& held)
{
    const std::optional<KeyChoice> found = findChoice(items, [&](const KeyChoice& choice) {
        return choice.secondWindowsKey.has_value() == combinations && choiceMatches(choice, key, held);
    });
    return found ? std::optional(found->match()) : std::nullopt;
}

// The press the key made itself, else the one of a combination it took part in (the map's
// entry type is the model's own).
template <typename HeldPresses> auto findHeldPress(HeldPresses& presses, quint16 keyCode)
{
    if (const auto own = presses.find(keyCode); own != presses.end())
        return own;
    return std::find_if(presses.begin(), presses.end(),
        [keyCode](const auto& entry) { return entry.second.partnerKeyCodes.contains(keyCode); });
}

} // namespace

std::optional<KeyMappingMatch> KeyMappingViewModel::matchCombination(const CapturedKey& key) const
{
    return firstMatch(appliedKeyMappings, true, key, currentlyPressedKeys_);
}

std::optional<KeyMappingMatch> KeyMappingViewModel::matchSingleKey(const CapturedKey& key) const
{
    return firstMatch(appliedKeyMappings, false, key, currentlyPressedKeys_);
}

std::optional<KeyMappingMatch> KeyMappingViewModel::matchKey(const CapturedKey& key) const
{
    if (std::optional<KeyMappingMatch> combination = matchCombination(key))
        return combination;
    if (modifierFlag(key.windowsKey) != 0 && belongsToCombination(key))
        return std::nullopt;
    return matchSingleKey(key);
}

bool KeyMappingViewModel::belongsToCombination(const CapturedKey& key) const
{
    return findChoice(appliedKeyMappings, [&key](const KeyChoice& choice) {
        return choice.secondWindowsKey && (choice.first.fits(key) || choice.second.fits(key));
    }).has_value();
}

void KeyMappingViewModel::consumeDeferredModifiers(const KeyMappingMatch& match)
{
    const KeyChoice choice = choiceOf(match);
    for (const CapturedKey& deferred : std::as_const(deferredModifierKeys_)) {
        if (choice.first.fits(deferred) || choice.second.fits(deferred))
            consumedDeferredModifierKeyCodes_.insert(deferred.keyCode);
    }
}

void KeyMappingViewModel::rememberPress(const CapturedKey& key, const KeyMappingMatch& match)
{
    HeldPress press { match, {} };
    const KeyChoice choice = choiceOf(match);
    if (choice.isCombination()) {
        for (const CapturedKey& held : std::as_const(currentlyPressedKeys_)) {
            if (held.keyCode != key.keyCode && (choice.first.fits(held) || choice.second.fits(held)))
                press.partnerKeyCodes.insert(held.keyCode);
        }
    }
    heldPresses_.insert_or_assign(key.keyCode, std::move(press));
}

std::optional<KeyMappingMatch> KeyMappingViewModel::heldPress(quint16 keyCode) const
{
    const auto found = findHeldPress(heldPresses_, keyCode);
    if (found == heldPresses_.end())
        return std::nullopt;
    return found->second.match;
}

QList<KeyMappingMatch> KeyMappingViewModel::takeHeldPresses(quint16 keyCode)
{
    QList<KeyMappingMatch> taken;
    if (const auto own = heldPresses_.find(keyCode); own != heldPresses_.end()) {
        taken.append(std::move(own->second.match));
        heldPresses_.erase(own);
    }
    for (auto it = heldPresses_.begin(); it != heldPresses_.end();) {
        if (it->second.partnerKeyCodes.contains(keyCode)) {
            taken.append(std::move(it->second.match));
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
    currentlyPressedKeys_.insert(key.keyCode, key);
    if (captureKeyDown(event))
        return KeyMappingKeyDownResult::captured();
    // A repeat goes on pressing what the key holds, so that its release ends exactly that.
    std::optional<KeyMappingMatch> match = event.isRepeat ? heldPress(key.keyCode) : std::nullopt;
    if (!match) {
        match = matchKey(key);
        if (!match)
            return KeyMappingKeyDownResult::none(key.windowsKey);
        rememberPress(key, *match);
    }
    consumeDeferredModifiers(*match);
    return KeyMappingKeyDownResult::matched(std::move(*match), key.windowsKey);
}

KeyMappingKeyUpResult KeyMappingViewModel::handleKeyUp(const KeyMappingKeyEvent& event)
{
    currentlyPressedKeys_.remove(event.keyCode);
    QList<KeyMappingMatch> held = takeHeldPresses(event.keyCode);
    if (pendingKeyCapture_)
        return KeyMappingKeyUpResult::captured();
    if (held.isEmpty())
        return KeyMappingKeyUpResult::none();
    for (const KeyMappingMatch& match : std::as_const(held))
        consumeDeferredModifiers(match);
    KeyMappingMatch own = held.takeFirst();
    return KeyMappingKeyUpResult::matched(std::move(own), std::move(held));
}

KeyMappingModifierChangeResult KeyMappingViewModel::handleModifierChange(const KeyMappingKeyEvent& event)
{
    const std::optional<CapturedKey> key = modifierCapturedKey(event.keyCode);
    if (!key)
        return KeyMappingModifierChangeResult::none();

    if (isModifierDown(key->windowsKey, event)) {
        currentlyPressedKeys_.insert(key->keyCode, *key);
        if (std::optional<KeyMappingMatch> combination = matchCombination(*key)) {
            consumeDeferredModifiers(*combination);
            rememberPress(*key, *combination);
            return KeyMappingModifierChangeResult::pressed(std::move(*combination), key->windowsKey);
        }
        if (belongsToCombination(*key)) {
            deferredModifierKeys_.insert(key->keyCode, *key);
            consumedDeferredModifierKeyCodes_.remove(key->keyCode);
            return KeyMappingModifierChangeResult::none();
        }
        std::optional<KeyMappingMatch> single = matchSingleKey(*key);
        if (!single)
            return KeyMappingModifierChangeResult::none();
        rememberPress(*key, *single);
        return KeyMappingModifierChangeResult::pressed(std::move(*single), key->windowsKey);
    }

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
        std::optional<KeyMappingMatch> single = consumed ? std::nullopt : matchSingleKey(*key);
        currentlyPressedKeys_.remove(key->keyCode);
        if (!single)
            return KeyMappingModifierChangeResult::none();
        return KeyMappingModifierChangeResult::tapped(std::move(*single), key->windowsKey);
    }
    currentlyPressedKeys_.remove(key->keyCode);
    return KeyMappingModifierChangeResult::none();
}

} // namespace qel
