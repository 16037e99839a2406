/*
 * Adds one menu item per aspect ratio, each carrying its raw value as data, and on a click turns
 * that value back into a ratio and sends it as a command.
 */
#include "qel/Home/AspectRatioMenu.h"

#include <QAction>
#include <QMenu>

namespace qel {

void AspectRatioMenu::addItems(QMenu& menu, NotificationCenter& center)
{
    for (CommandProcessor::AspectRatio ratio : CommandProcessor::allAspectRatios()) {
        QAction* item = menu.addAction(CommandProcessor::rawValue(ratio));
        item->setData(CommandProcessor::rawValue(ratio));
        // The center is captured by reference and must outlive the item; the item as context ends
        // the connection with it.
        QObject::connect(item, &QAction::triggered, item, [item, &center] { setAspectRatio(item, center); });
    }
}

void AspectRatioMenu::setAspectRatio(const QAction* sender, NotificationCenter& center)
{
    if (!sender || sender->data().typeId() != QMetaType::QString)
        return;
    if (const auto ratio = CommandProcessor::aspectRatio(sender->data().toString()))
        CommandProcessor::sendAspectRatioCommand(*ratio, 0, center);
}

} // namespace qel
