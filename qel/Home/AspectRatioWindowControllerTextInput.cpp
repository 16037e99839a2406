#include "qel/Home/AspectRatioWindowController.h"

namespace qel {

// Keyboard text entry and the clipboard exchange are built by their own feature.

void AspectRatioWindowController::copyToSystemPasteboard(const QString&) { }

void AspectRatioWindowController::activateInputContext() { }

void AspectRatioWindowController::releaseInputContext() { }

} // namespace qel
