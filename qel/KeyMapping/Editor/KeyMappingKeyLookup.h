#pragma once

#include "qel/KeyMapping/Plan/CapturedKey.h"
#include "qel/KeyMapping/Plan/KeyMappingItem.h"
#include "qel/KeyMapping/Plan/KeyMappingMatch.h"

#include <QHash>
#include <QList>
#include <QMap>
#include <QSet>

#include <optional>
#include <vector>

namespace qel {

// The applied mappings prepared for key resolution, once for each list of mappings: every
// key then finds its mapping by its key code and its Windows key, without walking or copying
// the mappings. A choice is a tap item's keys, or the keys of one direction of a move item,
// in list order and a move item's directions up, left, down, right.
class KeyMappingKeyLookup {
public:
    // One key of a mapping: a key fits it by its Mac key code or by its Windows key.
    struct StoredKey {
        std::optional<quint16> keyCode;
        std::optional<int> windowsKey;

        bool fits(const CapturedKey& key) const
        {
            return (keyCode && *keyCode == key.keyCode)
                || (windowsKey && key.windowsKey && *windowsKey == *key.windowsKey);
        }
    };

    struct Choice {
        qsizetype index = 0; // in the mappings
        std::optional<KeyMappingDirection> direction;
        StoredKey first;
        StoredKey second;
        std::optional<int> secondWindowsKey;

        bool isCombination() const { return secondWindowsKey && *secondWindowsKey >= 1; }
        // A key that is one of the choice's keys.
        bool takesPart(const CapturedKey& key) const { return first.fits(key) || second.fits(key); }
    };

    KeyMappingKeyLookup() = default;
    explicit KeyMappingKeyLookup(const QList<KeyMappingItem>& mappings);

    // The keys of a match: its direction's binding, else the item's own.
    static Choice choiceOf(const KeyMappingMatch& match);

    // True while `mappings` is the list this was prepared from. The lookup keeps a shared copy
    // of it, so any change to that list detaches it into other storage first (a reference into
    // the list taken before a key resolved must not be written through after it).
    bool isPreparedFrom(const QList<KeyMappingItem>& mappings) const
    {
        return mappings.constData() == mappings_.constData() && mappings.size() == mappings_.size();
    }
    const QList<KeyMappingItem>& mappings() const { return mappings_; }
    KeyMappingMatch match(const Choice& choice) const { return { mappings_.at(choice.index), choice.direction }; }

    // The first choice with a second key that the key completes with the held keys (one whose
    // second Windows key is below 1 is a single key); null when none does.
    const Choice* matchCombination(const CapturedKey& key, const QMap<quint16, CapturedKey>& held) const;
    // The first choice without a second key that the key fits; null when none does.
    const Choice* matchSingleKey(const CapturedKey& key) const;
    // Whether the key is one of the keys of a choice with a second key.
    bool belongsToCombination(const CapturedKey& key) const;

private:
    QList<KeyMappingItem> mappings_;
    std::vector<Choice> choices_;
    std::vector<qsizetype> combinations_; // the choices with a second key, in order
    // The first choice without a second key that each key code and Windows key fits.
    QHash<quint16, qsizetype> singleByKeyCode_;
    QHash<int, qsizetype> singleByWindowsKey_;
    // The keys of the choices with a second key.
    QSet<quint16> combinationKeyCodes_;
    QSet<int> combinationWindowsKeys_;
};

} // namespace qel
