#include "qel/Home/AspectRatioWindowController.h"

namespace qel {

// Key-mapped input is built by its own feature.

void AspectRatioWindowController::stopAllTapTimers() { }

void AspectRatioWindowController::stopMouseLook() { }

void AspectRatioWindowController::releaseAllMoveTouches() { }

void AspectRatioWindowController::clearPressedKeyMappingKeys() { }

// Until key mapping takes keys, every key goes on to text input.
bool AspectRatioWindowController::handleKeyMappingKeyDown(const QKeyEvent&)
{
    return false;
}

bool AspectRatioWindowController::handleKeyMappingKeyUp(const QKeyEvent&)
{
    return false;
}

bool AspectRatioWindowController::handleKeyMappingFlagsChanged(const QKeyEvent&)
{
    return false;
}

} // namespace qel
