/*
 * Finds the mapping a captured key triggers. The constructor flattens the mappings into one list
 * of choices, then sorts positions in it by whether a choice has a second Windows key: those with
 * one are scanned in order, the rest are found through two hashes. Queries only read these indexes
 * and return pointers into the choices, which hold until the lookup is assigned to or destroyed.
 */
#include "qel/KeyMapping/Editor/KeyMappingKeyLookup.h"

#include <algorithm>

namespace qel {

namespace {

using Choice = KeyMappingKeyLookup::Choice;

Choice tapChoice(qsizetype index, const KeyMappingItem& item)
{
    // A tap item's second key has no key code, so a held key can fit it by its Windows key alone.
    return { index, std::nullopt, { item.keyCode, item.windowsKey }, { std::nullopt, item.secondWindowsKey },
        item.secondWindowsKey };
}

Choice directionChoice(qsizetype index, KeyMappingDirection direction, const KeyMappingKeyBinding& binding)
{
    return { index, direction, { binding.keyCode, binding.windowsKey },
        { binding.secondKeyCode, binding.secondWindowsKey }, binding.secondWindowsKey };
}

bool anyHeldFits(const QMap<quint16, CapturedKey>& held, const KeyMappingKeyLookup::StoredKey& stored)
{
    return std::any_of(held.cbegin(), held.cend(), [&stored](const CapturedKey& key) { return stored.fits(key); });
}

template <typename Key> void noteFirst(QHash<Key, qsizetype>& firsts, const std::optional<Key>& key, qsizetype at)
{
    // The earlier position stays when two choices share a key, so list order decides which mapping
    // wins.
    if (key && !firsts.contains(*key))
        firsts.insert(*key, at);
}

template <typename Key> void noteKey(QSet<Key>& keys, const std::optional<Key>& key)
{
    if (key)
        keys.insert(*key);
}

} // namespace

KeyMappingKeyLookup::KeyMappingKeyLookup(const QList<KeyMappingItem>& mappings)
    : mappings_(mappings)
{
    for (qsizetype index = 0; index < mappings_.size(); ++index) {
        const KeyMappingItem& item = mappings_.at(index);
        if (item.type != KeyMappingType::move) {
            choices_.push_back(tapChoice(index, item));
            continue;
        }
        for (const auto& [direction, binding] : item.directionBindings)
            choices_.push_back(directionChoice(index, direction, binding));
    }
    for (qsizetype at = 0; at < qsizetype(choices_.size()); ++at) {
        const Choice& choice = choices_[size_t(at)];
        // Presence decides here, not isCombination(): a second Windows key of 0 still files the
        // choice under combinations, and its keys count in belongsToCombination.
        if (choice.secondWindowsKey) {
            combinations_.push_back(at);
            for (const StoredKey& stored : { choice.first, choice.second }) {
                noteKey(combinationKeyCodes_, stored.keyCode);
                noteKey(combinationWindowsKeys_, stored.windowsKey);
            }
        } else {
            noteFirst(singleByKeyCode_, choice.first.keyCode, at);
            noteFirst(singleByWindowsKey_, choice.first.windowsKey, at);
        }
    }
}

Choice KeyMappingKeyLookup::choiceOf(const KeyMappingMatch& match)
{
    if (match.mapping.type == KeyMappingType::move && match.direction) {
        const auto binding = match.mapping.directionBindings.find(*match.direction);
        // The index is 0 whatever the mapping's place in the list, so this result must not be
        // passed to match().
        if (binding != match.mapping.directionBindings.end())
            return directionChoice(0, *match.direction, binding->second);
    }
    return tapChoice(0, match.mapping);
}

const Choice* KeyMappingKeyLookup::matchCombination(
    const CapturedKey& key, const QMap<quint16, CapturedKey>& held) const
{
    for (const qsizetype at : combinations_) {
        const Choice& choice = choices_[size_t(at)];
        // Both keys are looked for among the held ones, so the caller must have added the pressed
        // key to `held` already. takesPart stops an unrelated key from firing a combination that
        // is already held down.
        const bool matches = choice.isCombination()
            ? choice.takesPart(key) && anyHeldFits(held, choice.first) && anyHeldFits(held, choice.second)
            : choice.first.fits(key);
        if (matches)
            return &choice;
    }
    return nullptr;
}

const Choice* KeyMappingKeyLookup::matchSingleKey(const CapturedKey& key) const
{
    // The size lies past every position, so a failed lookup loses to a found one in the minimum.
    // With 5 choices, a key code found at 3 and a Windows key at 1 give 1; two misses give 5,
    // hence null.
    const qsizetype none = qsizetype(choices_.size());
    const qsizetype byKeyCode = singleByKeyCode_.value(key.keyCode, none);
    const qsizetype byWindowsKey = key.windowsKey ? singleByWindowsKey_.value(*key.windowsKey, none) : none;
    const qsizetype first = std::min(byKeyCode, byWindowsKey);
    return first < none ? &choices_[size_t(first)] : nullptr;
}

bool KeyMappingKeyLookup::belongsToCombination(const CapturedKey& key) const
{
    return combinationKeyCodes_.contains(key.keyCode)
        || (key.windowsKey && combinationWindowsKeys_.contains(*key.windowsKey));
}

} // namespace qel
