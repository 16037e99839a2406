#include "qel/Home/ImageAssets.h"

#include <QFile>

// Outside the namespace: the macro names a global initialiser.
static void initialiseImageResources()
{
    Q_INIT_RESOURCE(images);
}

namespace qel {

QString ImageAssets::path(const QString& name)
{
    static const bool initialised = (initialiseImageResources(), true);
    Q_UNUSED(initialised);
    return QStringLiteral(":/images/") + name + QStringLiteral(".png");
}

QIcon ImageAssets::icon(const QString& name)
{
    const QString file = path(name);
    return QFile::exists(file) ? QIcon(file) : QIcon();
}

} // namespace qel
