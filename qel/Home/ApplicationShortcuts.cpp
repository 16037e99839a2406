/*
 * Keeps one process-wide list of actions, so that a key combination can trigger them from code as
 * well as through Qt's own shortcut handling.
 */
#include "qel/Home/ApplicationShortcuts.h"

#include <QAction>
#include <QKeySequence>
#include <QList>
#include <QPointer>

namespace qel {

namespace {

// Main thread only, like the actions.
QList<QPointer<QAction>>& actions()
{
    // Holds no ownership: an entry turns null when its action is deleted, add() drops such entries
    // and trigger() skips them.
    static QList<QPointer<QAction>> added;
    return added;
}

} // namespace

void ApplicationShortcuts::add(QAction& action)
{
    action.setShortcutContext(Qt::ApplicationShortcut);
    actions().removeAll(nullptr);
    if (!actions().contains(&action))
        actions().append(&action);
}

bool ApplicationShortcuts::trigger(QKeyCombination key)
{
    // A single-chord sequence, so a shortcut of several chords never equals it.
    const QKeySequence pressed(key);
    for (const QPointer<QAction>& action : std::as_const(actions())) {
        // The earliest added match wins; a disabled action is passed over, leaving the key to a
        // later one.
        if (action && action->isEnabled() && action->shortcuts().contains(pressed)) {
            action->trigger();
            // Leaving at once also means the loop never resumes on a list that a slot may have
            // changed.
            return true;
        }
    }
    return false;
}

} // namespace qel
