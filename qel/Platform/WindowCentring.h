#pragma once

#include <QMargins>
#include <QRect>
#include <QSize>

class QWidget;

namespace qel {

// Fits the top-level window's frame inside its screen's available area and centres it there.
// The window keeps its size where its frame fits; otherwise it shrinks, no further than its
// minimum size, and a frame larger still keeps its title bar on the screen. A window manager's
// frame is known only once the window is on screen: until its first exposure the window is
// fitted again whenever the frame turns out different from the one it was fitted with.
void centreOnScreen(QWidget* window);

// The client geometry of that placement, for a window of `clientSize` (at least
// `minimumSize`) whose frame adds `frame` around it.
QRect fittedClientGeometry(QSize clientSize, QSize minimumSize, const QMargins& frame, const QRect& area);

} // namespace qel
