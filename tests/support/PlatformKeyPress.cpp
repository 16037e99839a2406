/*
 * Sends a key to the focus widget in two stages, the shortcut stage first and then plain key
 * events.
 */
#include "tests/support/PlatformKeyPress.h"

#include <QApplication>
#include <QKeyEvent>
#include <QTest>
#include <QWidget>

namespace qel::test {

bool platformKeyClick(int key, Qt::KeyboardModifiers modifiers, quint32 scanCode, const QString& text)
{
    // False also covers the case without a focus widget, where nothing is sent at all.
    QWidget* focus = QApplication::focusWidget();
    if (!focus)
        return false;
    if (qt_sendShortcutOverrideEvent(focus, 0, key, modifiers, text))
        return true;
    for (const QEvent::Type type : { QEvent::KeyPress, QEvent::KeyRelease }) {
        QKeyEvent event(type, key, modifiers, scanCode, 0, 0, text);
        QApplication::sendEvent(focus, &event);
    }
    return false;
}

} // namespace qel::test
