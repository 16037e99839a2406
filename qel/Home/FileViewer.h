#pragma once

#include <QDBusConnection>
#include <QString>
#include <QUrl>

#include <functional>

namespace qel {

// Shows a file in the desktop's file manager: the freedesktop FileManager1 "ShowItems" call
// selects it in a file-manager window; when no file manager answers, the file's folder is opened.
class FileViewer {
public:
    using FolderOpener = std::function<void(const QUrl& folder)>;

    // Asynchronous: returns at once; the fallback, when needed, runs later on this thread's loop.
    static void reveal(const QString& filePath);
    static void reveal(const QString& filePath, const QDBusConnection& bus, FolderOpener openFolder);
};

} // namespace qel
