#pragma once

#include <QColor>
#include <QIcon>
#include <QSize>
#include <QString>

namespace qel {

// The application's own image assets (resources/images.qrc), by name ("back", "pin_normal"...).
class ImageAssets {
public:
    // A null icon when the application has no asset of that name.
    static QIcon icon(const QString& name);
    static QString path(const QString& name);
    // The image used as a template: its shape filled with one colour.
    static QIcon tinted(const QIcon& icon, const QColor& colour, QSize size);
};

} // namespace qel
