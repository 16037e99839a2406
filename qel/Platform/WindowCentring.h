#pragma once

class QWidget;

namespace qel {

// Moves the top-level window so that its frame is centred on its screen's available area.
void centreOnScreen(QWidget* window);

} // namespace qel
