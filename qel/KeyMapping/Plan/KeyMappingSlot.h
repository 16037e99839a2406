#pragma once

#include "qel/KeyMapping/Plan/KeyMappingDirection.h"

#include <QString>
#include <QUuid>

#include <optional>

namespace qel {

// The text form of a mapping id, as plan files, markers and controls carry it: upper case,
// without braces.
QString mappingIDText(const QUuid& mappingID);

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

    // How an editor control names the slot it captures: the mapping's id text, and for a
    // direction "|" and its raw value.
    QString controlIdentifier() const;
    // The slot a control's name stands for: the part before the first "|" must be a UUID;
    // the rest names a direction, or none when it is absent or no direction's raw value.
    static std::optional<KeyMappingSlot> fromControlIdentifier(const QString& identifier);
};

} // namespace qel
