#include "qel/Home/AspectRatioWindowController.h"

namespace qel {

// Key-mapped input, the editor panel and the overlay are built by their own feature.

void AspectRatioWindowController::stopAllTapTimers() { }

void AspectRatioWindowController::stopMouseLook() { }

void AspectRatioWindowController::releaseAllMoveTouches() { }

void AspectRatioWindowController::clearPressedKeyMappingKeys() { }

void AspectRatioWindowController::refreshKeyMappingPanel() { }

void AspectRatioWindowController::scheduleKeyMappingOverlayRefresh() { }

void AspectRatioWindowController::setKeyMappingPanelVisible(bool) { }

void AspectRatioWindowController::matchCurrentGame() { }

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
