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

} // namespace qel
