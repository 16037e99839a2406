#pragma once

#include <QIcon>
#include <QString>

namespace qel {

// The application's own image assets (resources/images.qrc), by name ("back", "pin_normal"...).
class ImageAssets {
public:
    // A null icon when the application has no asset of that name.
    static QIcon icon(const QString& name);
    static QString path(const QString& name);
};

} // namespace qel
