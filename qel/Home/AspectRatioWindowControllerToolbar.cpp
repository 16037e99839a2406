#include "qel/Home/AspectRatioWindowController.h"

namespace qel {

// The toolbar and the network-delay button are built by their own feature.

void AspectRatioWindowController::setupToolbar() { }

void AspectRatioWindowController::refreshPingButton() { }

void AspectRatioWindowController::refreshInputSyncToolbarItem() { }

} // namespace qel
