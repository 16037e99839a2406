#pragma once

#include "qel/Services/FileType.h"
#include "qel/Web/Web2NativeMessageRoutes.h"

#include <QHash>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>

namespace qel {

class ClientUpdates;
class FileUploader;
class Native2WebMessageSender;
class UploadFilePanel;
class WindowManager;

// Answers the page's messages about the main window, the open-window limits, uploads of a
// file the user picks, links to open in the browser and the self-update. The window messages are only
// logged: the main window keeps its own title bar and controls. Keeps the file chosen for
// upload until the page starts, drops or closes it. Main thread; own it by a shared_ptr (the
// panel is shown on a later turn and only while the handler lives).
class WindowMessageHandler : public RoutedWeb2NativeMessageHandler<WindowMessageHandler>,
                             public std::enable_shared_from_this<WindowMessageHandler> {
public:
    struct Collaborators {
        WindowManager& windows;
        Native2WebMessageSender& sender;
        FileUploader& uploader;
        std::shared_ptr<UploadFilePanel> panel;
        // Hands a link to the user's default browser.
        std::function<bool(const QUrl&)> openUrl;
        ClientUpdates* updates = nullptr; // unset: the shared one
    };

    static constexpr int maxOpenWindows = 10;

    explicit WindowMessageHandler(Collaborators collaborators);
    // The shared registry, sender and uploader, a file dialog and the desktop's browser.
    static std::shared_ptr<WindowMessageHandler> makeShared();

    static const Web2NativeMessageRoutes<WindowMessageHandler>& routes();

    const QHash<QString, QUrl>& selectedUploadFiles() const { return selectedUploadFiles_; }

    // "apk" an app, common picture formats a picture, anything else a document.
    static FileType uploadFileType(const QString& fileName);
    // Only web links go to the browser.
    static bool isBrowserLink(const QUrl& url);

    void openUploadPanel();
    void didChooseUploadFile(bool ok, const std::optional<QString>& path);
    void startUpload(const QUrl& fileURL, const QString& uuid);

private:
    void windowMin(const Web2NativeMessage& message);
    void windowMax(const Web2NativeMessage& message);
    void windowNormal(const Web2NativeMessage& message);
    void windowClose(const Web2NativeMessage& message);
    void changeWndSize(const Web2NativeMessage& message);
    void shieldTitleDbclick(const Web2NativeMessage& message);
    void noteText(const Web2NativeMessage& message);
    void answerOpenWindows(const Web2NativeMessage& message);
    void answerMaxOpenWindows(const Web2NativeMessage& message);
    void startPendingUpdate(const Web2NativeMessage& message);
    void downloadUpdate(const Web2NativeMessage& message);
    void openUploadPanel(const Web2NativeMessage& message);
    void startSelectedUpload(const Web2NativeMessage& message);
    void closeUpload(const Web2NativeMessage& message);
    void removeUploadFile(const Web2NativeMessage& message);
    void openBrowser(const Web2NativeMessage& message);
    ClientUpdates& updates() const;

    Collaborators c_;
    QHash<QString, QUrl> selectedUploadFiles_;
};

} // namespace qel
