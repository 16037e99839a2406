#pragma once

#include "qel/KeyMapping/Plan/KeyMappingMatch.h"

#include <QList>

#include <optional>

namespace qel {

// What a key-down means for key mapping.
struct KeyMappingKeyDownResult {
    enum class Kind { none, matched, captured };

    Kind kind = Kind::none;
    std::optional<KeyMappingMatch> match; // matched only
    std::optional<int> eventWindowsKey; // none and matched

    static KeyMappingKeyDownResult none(std::optional<int> eventWindowsKey)
    {
        return { Kind::none, std::nullopt, eventWindowsKey };
    }
    static KeyMappingKeyDownResult matched(KeyMappingMatch match, std::optional<int> eventWindowsKey)
    {
        return { Kind::matched, std::move(match), eventWindowsKey };
    }
    static KeyMappingKeyDownResult captured() { return { Kind::captured, std::nullopt, std::nullopt }; }
    bool operator==(const KeyMappingKeyDownResult&) const = default;
};

// What a key-up means: the mapping to release, nothing, or a key the capture took.
struct KeyMappingKeyUpResult {
    enum class Kind { matched, none, captured };

    Kind kind = Kind::none;
    std::optional<KeyMappingMatch> match; // matched only
    // Released with the match: the combinations the key took part in after its own press.
    QList<KeyMappingMatch> alsoReleased;

    static KeyMappingKeyUpResult matched(KeyMappingMatch match, QList<KeyMappingMatch> alsoReleased = {})
    {
        return { Kind::matched, std::move(match), std::move(alsoReleased) };
    }
    static KeyMappingKeyUpResult none() { return { Kind::none, std::nullopt, {} }; }
    static KeyMappingKeyUpResult captured() { return { Kind::captured, std::nullopt, {} }; }
    bool operator==(const KeyMappingKeyUpResult&) const = default;
};

// What a modifier going down or up means: hold the mapping, press and release it at once
// (a held-back modifier released alone), release it, or nothing.
struct KeyMappingModifierChangeResult {
    enum class Kind { pressed, tapped, released, none };

    Kind kind = Kind::none;
    std::optional<KeyMappingMatch> match; // all but none
    std::optional<int> eventWindowsKey; // pressed and tapped
    // Released with the match: the combinations the key took part in after its own press.
    QList<KeyMappingMatch> alsoReleased;

    static KeyMappingModifierChangeResult pressed(KeyMappingMatch match, std::optional<int> eventWindowsKey)
    {
        return { Kind::pressed, std::move(match), eventWindowsKey, {} };
    }
    static KeyMappingModifierChangeResult tapped(KeyMappingMatch match, std::optional<int> eventWindowsKey)
    {
        return { Kind::tapped, std::move(match), eventWindowsKey, {} };
    }
    static KeyMappingModifierChangeResult released(KeyMappingMatch match, QList<KeyMappingMatch> alsoReleased = {})
    {
        return { Kind::released, std::move(match), std::nullopt, std::move(alsoReleased) };
    }
    static KeyMappingModifierChangeResult none() { return { Kind::none, std::nullopt, std::nullopt, {} }; }
    bool operator==(const KeyMappingModifierChangeResult&) const = default;
};

} // namespace qel
