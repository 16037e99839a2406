/*
 * Finds built-in images by name and recolours icons; path() registers the resources on first use,
 * so lookups go through it.
 */
#include "qel/Platform/ImageAssets.h"

#include <QFile>
#include <QPainter>
#include <QPixmap>

// Outside the namespace: the macro names a global initialiser.
static void initialiseImageResources()
{
    Q_INIT_RESOURCE(images);
}

namespace qel {

QString ImageAssets::path(const QString& name)
{
    // A static initialiser runs once, even with several threads.
    static const bool initialised = (initialiseImageResources(), true);
    Q_UNUSED(initialised);
    return QStringLiteral(":/images/") + name + QStringLiteral(".png");
}

QIcon ImageAssets::icon(const QString& name)
{
    const QString file = path(name);
    return QFile::exists(file) ? QIcon(file) : QIcon();
}

QIcon ImageAssets::tinted(const QIcon& icon, const QColor& colour, QSize size)
{
    // Twice the size keeps the icon sharp on dense screens: 16×16 asks for 32×32.
    QPixmap pixmap = icon.pixmap(size * 2);
    if (pixmap.isNull())
        return icon;
    QPainter painter(&pixmap);
    // SourceIn keeps the pixmap's transparency and replaces its colours.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(pixmap.rect(), colour);
    painter.end();
    return QIcon(pixmap);
}

} // namespace qel
