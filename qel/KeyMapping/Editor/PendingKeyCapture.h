#pragma once

#include "qel/KeyMapping/Plan/CapturedKey.h"
#include "qel/KeyMapping/Plan/KeyMappingDirection.h"
#include "qel/KeyMapping/Plan/KeyMappingSlot.h"

#include <QList>
#include <QUuid>

#include <optional>

namespace qel {

// The editor waiting for the keys of one slot: the tap slot of `mappingID`, or the
// binding of `direction` when one is given.
struct PendingKeyCapture {
    QUuid mappingID;
    std::optional<KeyMappingDirection> direction;
    // At most two, in the order pressed, no two equal.
    QList<CapturedKey> capturedKeys;

    KeyMappingSlot slot() const { return { mappingID, direction }; }
    bool operator==(const PendingKeyCapture&) const = default;
};

} // namespace qel
