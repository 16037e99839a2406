#pragma once

#include <QPointF>

#include <optional>

namespace qel {

// A plan's mouse: the touch point of the left button during mouse look, and mouse look.
struct ImportedMouseConfiguration {
    enum class DragMode { sight = 0, view = 1 };

    // Mouse look: the mouse drags a touch around a centre.
    struct Drag {
        int windowsKey = 0;
        DragMode mode = DragMode::sight;
        QPointF normalizedPoint; // the centre, 0...1 per axis
        double sensitivityX = 1.0;
        double sensitivityY = 1.0;

        bool operator==(const Drag& other) const
        {
            return windowsKey == other.windowsKey && mode == other.mode
                && normalizedPoint.x() == other.normalizedPoint.x() && normalizedPoint.y() == other.normalizedPoint.y()
                && sensitivityX == other.sensitivityX && sensitivityY == other.sensitivityY;
        }
    };

    std::optional<QPointF> triggerPoint; // 0...1 per axis
    std::optional<Drag> drag;

    // Neither a trigger point nor a drag.
    bool isEmpty() const { return !triggerPoint && !drag; }

    bool operator==(const ImportedMouseConfiguration& other) const
    {
        if (triggerPoint.has_value() != other.triggerPoint.has_value() || drag != other.drag)
            return false;
        return !triggerPoint
            || (triggerPoint->x() == other.triggerPoint->x() && triggerPoint->y() == other.triggerPoint->y());
    }
};

} // namespace qel
