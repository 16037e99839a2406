/*
 * Asks the desktop's file manager over D-Bus to show a file, and opens the containing folder
 * instead when that is not possible. The folder is opened at once when the bus is not connected,
 * or later when the reply is an error. The one-argument form supplies the session bus and
 * QDesktopServices to the other.
 */
#include "qel/Home/FileViewer.h"

#include "qel/Platform/Diagnostics.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDesktopServices>
#include <QFileInfo>

namespace qel {

void FileViewer::reveal(const QString& filePath)
{
    reveal(filePath, QDBusConnection::sessionBus(), [](const QUrl& folder) { QDesktopServices::openUrl(folder); });
}

void FileViewer::reveal(const QString& filePath, const QDBusConnection& bus, FolderOpener openFolder)
{
    const QFileInfo info(filePath);
    const QUrl folder = QUrl::fromLocalFile(info.absolutePath());
    if (!bus.isConnected()) {
        openFolder(folder);
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.FileManager1"),
        QStringLiteral("/org/freedesktop/FileManager1"), QStringLiteral("org.freedesktop.FileManager1"),
        QStringLiteral("ShowItems"));
    call << QStringList { QUrl::fromLocalFile(info.absoluteFilePath()).toString() } << QString();
    // The watcher has no parent, so the handler frees it with deleteLater. The handler holds its
    // own copies of the folder and the opener because this function has returned by the time the
    // reply arrives.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call));
    QObject::connect(
        watcher, &QDBusPendingCallWatcher::finished, watcher, [watcher, folder, openFolder = std::move(openFolder)] {
            watcher->deleteLater();
            if (!watcher->isError())
                return;
            Diagnostics::line(QStringLiteral("⚠️ 文件管理器不可用: ") + watcher->error().name());
            openFolder(folder);
        });
}

} // namespace qel
