#pragma once

#include "qel/KeyMapping/Plan/CapturedKey.h"
#include "qel/KeyMapping/Plan/KeyMappingSlot.h"

#include <QList>

namespace qel {

// A capture whose keys other slots already use; the same keys again replace them.
struct PendingKeyConflict {
    KeyMappingSlot target;
    QList<CapturedKey> keys;
    QList<KeyMappingSlot> conflictingSlots;
    bool operator==(const PendingKeyConflict&) const = default;
};

} // namespace qel
