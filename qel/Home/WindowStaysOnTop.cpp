/*
 * Switches a window's stay-on-top flag while keeping its place and visibility.
 */
#include "qel/Home/WindowStaysOnTop.h"

#include <QWidget>

namespace qel {

void setWindowStaysOnTop(QWidget* window, bool onTop)
{
    if (!window || window->windowFlags().testFlag(Qt::WindowStaysOnTopHint) == onTop)
        return;
    const bool wasVisible = window->isVisible();
    // Read before the flag changes, because that change hides the window and may lose its
    // position.
    const QRect geometry = window->geometry();
    window->setWindowFlag(Qt::WindowStaysOnTopHint, onTop);
    if (!wasVisible)
        return;
    window->setGeometry(geometry);
    window->show();
    window->raise();
    window->activateWindow();
}

} // namespace qel
