#pragma once

#include <QSize>

#include <optional>

class QWindow;

namespace qel {

// The X11 counterpart of a live resize that keeps the picture's ratio: the ICCCM size hints'
// aspect ratio (WM_NORMAL_HINTS, min_aspect = max_aspect) on the window's native window, which
// the window manager applies while the user drags an edge. The base size goes with it: ICCCM
// subtracts it before it checks the ratio, so the ratio holds for the video area alone.
//
// Qt writes the size hints afresh whenever it shows the window or sets its geometry or size
// limits, without the aspect ratio: set them again after each of those. Off X11, or before the
// native window exists, nothing happens.
class StreamWindowSizeHints {
public:
    // Whether hints set on the window reach a window manager.
    static bool isEffective(QWindow* window);

    // `ratio` is width / height of the video area, none for no ratio at all; `baseSize` is what
    // the client window holds besides the video area (the bars, the panel column, the toolbar).
    static void setAspectRatio(QWindow* window, std::optional<double> ratio, QSize baseSize);

    // The video height that a window manager holding the ratio keeps for a video width: the
    // height the hint's fraction gives, rounded down. A size set with it is not corrected.
    static int heldHeight(int width, double ratio);
};

} // namespace qel
