#pragma once

#include "qel/KeyMapping/Plan/KeyMappingDirection.h"
#include "qel/KeyMapping/Plan/KeyMappingItem.h"

#include <optional>

namespace qel {

// A key matched against the mappings: a copy of the item, and the direction for a move item.
struct KeyMappingMatch {
    KeyMappingItem mapping;
    std::optional<KeyMappingDirection> direction;
    bool operator==(const KeyMappingMatch&) const = default;
};

} // namespace qel
