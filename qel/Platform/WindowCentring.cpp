#include "qel/Platform/WindowCentring.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

namespace qel {

void centreOnScreen(QWidget* window)
{
    QScreen* screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    QRect frame = window->frameGeometry();
    frame.moveCenter(screen->availableGeometry().center());
    window->move(frame.topLeft());
}

} // namespace qel
