#pragma once

#include "qel/KeyMapping/KeyMappingDirection.h"

#include <QUuid>

#include <optional>

namespace qel {

// Where a captured key goes: the key of the tap item `mappingID` (no direction), or the
// binding of one direction of the move item `mappingID`.
struct KeyMappingSlot {
    QUuid mappingID;
    std::optional<KeyMappingDirection> direction;

    static KeyMappingSlot tap(const QUuid& mappingID) { return { mappingID, std::nullopt }; }
    static KeyMappingSlot directionBinding(const QUuid& mappingID, KeyMappingDirection direction)
    {
        return { mappingID, direction };
    }
    bool isTap() const { return !direction.has_value(); }
    bool operator==(const KeyMappingSlot&) const = default;
};

} // namespace qel
