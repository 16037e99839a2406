#pragma once

#include <QPointF>

namespace qel {

// A mouse or wheel event of a stream window as key mapping sees it, whatever the platform
// delivered.
struct KeyMappingMouseEvent {
    enum class Kind {
        leftDown,
        leftUp,
        rightDown,
        rightUp,
        otherDown,
        otherUp,
        moved,
        leftDragged,
        rightDragged,
        otherDragged,
        scrollWheel,
    };

    Kind kind = Kind::moved;
    // Of the button that went down or up: 0 left, 1 right, 2 middle, 3 and 4 the side buttons.
    int buttonNumber = 0;
    // In the window, from its top-left corner.
    QPointF windowPosition;
    // The pointer's movement since the previous event, x right and y down.
    QPointF movement;
    // The wheel: greater than 0 when its top turned away from the user, unless the device
    // inverts the direction (natural scrolling).
    double scrollingDeltaY = 0;
    bool isDirectionInvertedFromDevice = false;

    bool operator==(const KeyMappingMouseEvent&) const = default;
};

} // namespace qel
