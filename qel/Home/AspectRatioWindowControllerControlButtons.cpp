#include "qel/Home/AspectRatioWindowController.h"

namespace qel {

// The control buttons of the right and bottom bars are built by their own feature.

void AspectRatioWindowController::setupControlButtons() { }

void AspectRatioWindowController::layoutButtonContainers() { }

} // namespace qel
