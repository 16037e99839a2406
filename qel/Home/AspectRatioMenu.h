#pragma once

#include "qel/Home/CommandProcessor.h"

class QAction;
class QMenu;

namespace qel {

// The application menu's aspect-ratio items: one per ratio, titled with its raw value and
// carrying it; choosing one sends the ratio to every stream window.
class AspectRatioMenu {
public:
    static void addItems(QMenu& menu, NotificationCenter& center = NotificationCenter::shared());
    // The menu action: an item that carries a ratio sends it to every window; any other does nothing.
    static void setAspectRatio(const QAction* sender, NotificationCenter& center = NotificationCenter::shared());
};

} // namespace qel
