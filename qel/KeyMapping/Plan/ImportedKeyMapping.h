#pragma once

#include "qel/KeyMapping/Plan/KeyMappingKeyBinding.h"

#include <QPointF>
#include <QString>

#include <optional>

namespace qel {

// One mapping as a plan file describes it.
struct ImportedKeyMapping {
    // Reading produces only `tap` and `move`.
    enum class MappingType { tap, move, joystick };

    MappingType type = MappingType::tap;
    int windowsKey = 0;
    int secondWindowsKey = 0; // 0: none
    QString displayName;
    std::optional<QString> actionDescription;
    std::optional<quint16> macKeyCode;
    KeyMappingDirectionBindings directionBindings;
    std::optional<double> moveRadius; // normalized units
    QPointF normalizedPoint; // 0...1 per axis

    // Every field, points compared exactly.
    bool operator==(const ImportedKeyMapping& other) const
    {
        return type == other.type && windowsKey == other.windowsKey && secondWindowsKey == other.secondWindowsKey
            && displayName == other.displayName && actionDescription == other.actionDescription
            && macKeyCode == other.macKeyCode && directionBindings == other.directionBindings
            && moveRadius == other.moveRadius && normalizedPoint.x() == other.normalizedPoint.x()
            && normalizedPoint.y() == other.normalizedPoint.y();
    }
};

} // namespace qel
