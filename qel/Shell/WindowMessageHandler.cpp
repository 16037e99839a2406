/*
 * Turns page messages into log lines, answers, update calls and file uploads, with the routing
 * table choosing the method for each type. An upload passes through several messages: openUpload
 * shows the panel, didChooseUploadFile stores the choice under a fresh uuid and announces it to
 * the page, and startUpload with that uuid takes it out and sends it. From there on, progress and
 * completion go straight to the sender, tagged with the uuid, and no longer touch the handler.
 * Payload fields are read through the Json helpers, so a field that doesn't convert is handled
 * like a missing one.
 */
#include "qel/Shell/WindowMessageHandler.h"

#include "QJUpdateKit/UpdateManager.h"
#include "qel/Home/AspectRatioWindowController.h"
#include "qel/Home/WindowManager.h"
#include "qel/Platform/Diagnostics.h"
#include "qel/Platform/Json.h"
#include "qel/Platform/MainQueue.h"
#include "qel/Platform/Paths.h"
#include "qel/Services/FileUploader.h"
#include "qel/Shell/ClientUpdates.h"
#include "qel/Shell/FileDialogUploadPanel.h"
#include "qel/Shell/WebMessageData.h"
#include "qel/Web/Native2WebMessageSender.h"
#include "qel/Web/Native2WebMessageType.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QUuid>

namespace qel {

using namespace WebMessageData;

namespace {
const QString kUuid = QStringLiteral("uuid");
const QString kFileName = QStringLiteral("fileName");

// Sends without a request id, since these messages are pushed to the page and answer no request.
void sendData(Native2WebMessageSender& sender, Native2WebMessageType type, const QJsonValue& data)
{
    sender.send(Native2WebMessage(rawValue(type), std::nullopt, data));
}

// 32 lower-case hexadecimal characters.
QString makeUploadId()
{
    return QUuid::createUuid().toString(QUuid::Id128).toLower();
}

// Reports the end of an upload to the page in one message for both outcomes. Success sends
// serverUploadCode 0 and a blank msg; failure sends -1 and the error's text, or a fixed text when
// the uploader gave no error.
void uploadDidComplete(Native2WebMessageSender& sender, const QString& uuid, bool success, const QString& address,
    const std::optional<Error>& error)
{
    QString failure;
    if (success) {
        Diagnostics::line(QStringLiteral("✅ 上传成功: ") + address);
    } else {
        failure = error ? error->localizedDescription() : QStringLiteral("文件上传失败");
        Diagnostics::line(QStringLiteral("❌ 上传失败: ") + failure);
    }
    sendData(sender, Native2WebMessageType::uploadComplete,
        QJsonObject { { QStringLiteral("md5"), QString() }, { kUuid, uuid }, { QStringLiteral("cdnPath"), address },
            { QStringLiteral("uploadFlag"), success }, { QStringLiteral("clientCode"), 0 },
            { QStringLiteral("obsCode"), 0 }, { QStringLiteral("serverCheckCode"), 0 },
            { QStringLiteral("serverUploadCode"), success ? 0 : -1 }, { QStringLiteral("msg"), failure } });
}
} // namespace

WindowMessageHandler::WindowMessageHandler(Collaborators collaborators)
    : c_(std::move(collaborators))
{
}

// Leaves the updates collaborator unset, so updates() falls back to the shared object when an
// update message arrives.
std::shared_ptr<WindowMessageHandler> WindowMessageHandler::makeShared()
{
    return std::make_shared<WindowMessageHandler>(Collaborators { WindowManager::shared(),
        Native2WebMessageSender::shared(), FileUploader::shared(), std::make_shared<FileDialogUploadPanel>(),
        [](const QUrl& url) { return QDesktopServices::openUrl(url); } });
}

const Web2NativeMessageRoutes<WindowMessageHandler>& WindowMessageHandler::routes()
{
    using T = Web2NativeMessageType;
    using H = WindowMessageHandler;
    // Built on the first call and kept for the life of the program. openUploadPanel is overloaded;
    // the table's method type picks the overload that takes a message.
    static const Web2NativeMessageRoutes<WindowMessageHandler> table {
        { T::windowMin, &H::windowMin },
        { T::windowMax, &H::windowMax },
        { T::windowNormal, &H::windowNormal },
        { T::windowClose, &H::windowClose },
        { T::changeWndSize, &H::changeWndSize },
        { T::showWindFrame, &H::noteText },
        { T::shieldTitleDbclick, &H::shieldTitleDbclick },
        { T::requestCanOpenPrev, &H::noteText },
        { T::requestCanOpenMaxPrev, &H::answerMaxOpenWindows },
        { T::requestHasOpenPrev, &H::answerOpenWindows },
        { T::startUpdate, &H::startPendingUpdate },
        { T::downloadUpdate, &H::downloadUpdate },
        { T::openUpload, &H::openUploadPanel },
        { T::startUpload, &H::startSelectedUpload },
        { T::closeUpload, &H::closeUpload },
        { T::requestUploadDelItem, &H::removeUploadFile },
        { T::openBrowser, &H::openBrowser },
    };
    return table;
}

void WindowMessageHandler::windowMin(const Web2NativeMessage&)
{
    Diagnostics::line(QStringLiteral("🔽 最小化窗口"));
}

void WindowMessageHandler::windowMax(const Web2NativeMessage&)
{
    Diagnostics::line(QStringLiteral("🔼 最大化窗口"));
}

void WindowMessageHandler::windowNormal(const Web2NativeMessage&)
{
    Diagnostics::line(QStringLiteral("↔️ 恢复窗口"));
}

void WindowMessageHandler::windowClose(const Web2NativeMessage& message)
{
    // A windowId that is no string is left out of the log line, which is then written without an
    // id.
    const std::optional<QString> id = Json::asString(dictionary(message).value(QStringLiteral("windowId")));
    Diagnostics::line(id ? QStringLiteral("❌ 关闭窗口: ") + quotedInput(*id) : QStringLiteral("❌ 关闭窗口"));
}

void WindowMessageHandler::changeWndSize(const Web2NativeMessage& message)
{
    const QJsonObject data = dictionary(message);
    const std::optional<qint64> width = Json::asInt(data.value(QStringLiteral("width")));
    const std::optional<qint64> height = Json::asInt(data.value(QStringLiteral("height")));
    // Needs both numbers; with only one of them nothing is logged.
    if (width && height) {
        Diagnostics::line(QStringLiteral("📏 改变窗口大小: ") + QString::number(*width) + QStringLiteral(" x ")
            + QString::number(*height));
    }
}

void WindowMessageHandler::shieldTitleDbclick(const Web2NativeMessage&)
{
    Diagnostics::line(QStringLiteral("屏蔽标题栏双击"));
}

void WindowMessageHandler::noteText(const Web2NativeMessage& message)
{
    Diagnostics::line(quotedText(message));
}

void WindowMessageHandler::startPendingUpdate(const Web2NativeMessage&)
{
    updates().manager().startPendingUpdate();
}

void WindowMessageHandler::closeUpload(const Web2NativeMessage&)
{
    // Forgets a file that is still waiting. An upload already under way goes on, because its entry
    // was taken out when it started.
    selectedUploadFiles_.clear();
}

void WindowMessageHandler::removeUploadFile(const Web2NativeMessage& message)
{
    if (const std::optional<QString> uuid = Json::asString(dictionary(message).value(kUuid)))
        selectedUploadFiles_.remove(*uuid);
}

void WindowMessageHandler::answerOpenWindows(const Web2NativeMessage& message)
{
    // Without a request id the page could not match an answer to its question, so none is sent.
    if (!message.macrequestid)
        return;
    QJsonArray ids;
    for (const AspectRatioWindowController* controller : c_.windows.windows()) {
        // Windows whose device id is zero or negative are left out, and ids go out as strings:
        // windows with ids 12, 0 and 7 give ["12", "7"].
        if (controller->deviceID() > 0)
            ids.append(QString::number(controller->deviceID()));
    }
    c_.sender.sendResponse(message.type, message.macrequestid, ids);
}

void WindowMessageHandler::answerMaxOpenWindows(const Web2NativeMessage& message)
{
    // The answer is the fixed limit of 10, however many windows are open at the time.
    if (message.macrequestid)
        c_.sender.send(Native2WebMessage(message.type, message.macrequestid, maxOpenWindows));
}

FileType WindowMessageHandler::uploadFileType(const QString& fileName)
{
    static const QStringList pictures { QStringLiteral("png"), QStringLiteral("jpg"), QStringLiteral("jpeg"),
        QStringLiteral("gif"), QStringLiteral("bmp"), QStringLiteral("tiff"), QStringLiteral("heic") };
    // Only the part after the last dot counts, in any letter case: "a.b.PNG" is a picture,
    // "app.apk.txt" a document, and a name without a dot is a document too.
    const QString extension = QFileInfo(fileName).suffix().toLower();
    if (extension == QLatin1String("apk"))
        return FileType::app;
    return pictures.contains(extension) ? FileType::picture : FileType::document;
}

void WindowMessageHandler::openUploadPanel(const Web2NativeMessage&)
{
    openUploadPanel();
}

void WindowMessageHandler::openUploadPanel()
{
    // Holds the handler weakly while the call waits in the queue, so a queued request doesn't keep
    // it alive. A handler not owned by a shared_ptr would give an empty pointer here, and no panel
    // would appear.
    std::weak_ptr<WindowMessageHandler> weak = weak_from_this();
    MainQueue::async([weak] {
        const std::shared_ptr<WindowMessageHandler> self = weak.lock();
        if (!self)
            return;
        // From here the completion holds the handler strongly, so it survives until the panel has
        // answered and released the callback.
        self->c_.panel->present({ Paths::documents(), QStringLiteral("请选择要上传的文件") },
            [self](const UploadFilePanel::Answer& answer) { self->didChooseUploadFile(answer.ok, answer.path); });
    });
}

// Takes the panel's answer. Cancelling leaves an earlier choice in place and sends the page
// nothing; so does an accepted answer without a path.
void WindowMessageHandler::didChooseUploadFile(bool ok, const std::optional<QString>& path)
{
    if (!ok) {
        Diagnostics::line(QStringLiteral("用户取消了选择"));
        return;
    }
    if (!path)
        return;
    Diagnostics::line(QStringLiteral("选择的文件路径: ") + *path);
    // Each choice gets a new id, even for the same file, so a startUpload carrying an older id no
    // longer matches.
    const QString uuid = makeUploadId();
    const QFileInfo file(*path);
    // QFileInfo gives 0 for a file it cannot read.
    const qint64 size = file.size();
    const QString name = file.fileName();
    // Replaces the whole map, so at most one file waits at a time. It is stored before the
    // messages below go out, so that the page's reply to them finds it.
    selectedUploadFiles_ = { { uuid, QUrl::fromLocalFile(*path) } };

    // The page hears of the choice in three steps: "choose" with the file list, then the details,
    // then "ready". All three carry the same uuid, the one the page must send back in startUpload.
    sendData(c_.sender, Native2WebMessageType::uploadState,
        QJsonObject { { QStringLiteral("state"), QStringLiteral("choose") },
            { QStringLiteral("files"),
                QJsonArray {
                    QJsonObject { { kFileName, name }, { QStringLiteral("fileSize"), size }, { kUuid, uuid } } } } });
    sendData(c_.sender, Native2WebMessageType::uploadDetail,
        QJsonArray {
            QJsonObject { { QStringLiteral("size"), size }, { kFileName, name }, { QStringLiteral("md5"), uuid },
                { QStringLiteral("fileType"), static_cast<int>(uploadFileType(name)) }, { kUuid, uuid } } });
    sendData(c_.sender, Native2WebMessageType::uploadState,
        QJsonObject { { QStringLiteral("state"), QStringLiteral("ready") }, { kUuid, uuid } });
}

void WindowMessageHandler::startSelectedUpload(const Web2NativeMessage& message)
{
    const std::optional<QString> uuid = Json::asString(dictionary(message).value(kUuid));
    // Covers a missing uuid as well as one that was replaced, removed, closed or already started.
    if (!uuid || !selectedUploadFiles_.contains(*uuid)) {
        Diagnostics::line(QStringLiteral("❌ 未找到待上传文件: ") + quotedText(message));
        return;
    }
    // Taking the entry out before the upload begins means a repeated startUpload with the same
    // uuid finds nothing and can't send the file twice.
    startUpload(selectedUploadFiles_.take(*uuid), *uuid);
}

// Uploads a local file and reports to the page under the given uuid. It doesn't consult the
// selection, so a direct caller may pass a file that was never chosen in the panel.
void WindowMessageHandler::startUpload(const QUrl& fileURL, const QString& uuid)
{
    const QString name = fileURL.fileName();
    const QString path = fileURL.toLocalFile();
    Diagnostics::line(QStringLiteral("开始上传文件: ") + name);
    // The upload runs to its end apart from this handler and its selection.
    Native2WebMessageSender& sender = c_.sender;
    // The callbacks capture the sender and uploader by reference and never the handler. The
    // handler may go away during an upload, but these two must outlive it.
    FileUploader& uploader = c_.uploader;
    // The upload starts from the credential callback, so nothing is sent until that callback runs.
    uploader.updateAuthCredentialIfNeeded(false, [&sender, &uploader, name, path, uuid] {
        Diagnostics::line(QStringLiteral("凭证已更新"));
        uploader.uploadFile(
            name, path,
            [&sender, uuid](const QString& speed, const QString& remaining, float fraction) {
                // The fraction is scaled to percent twice: the log keeps one decimal, while the
                // page gets a whole number cut off, not rounded. A fraction of 0.456 is logged as
                // 45.6 and sent as 45.
                Diagnostics::line(QStringLiteral("进度: ") + QString::number(fraction * 100.0, 'f', 1)
                    + QStringLiteral("% | 速度: ") + speed + QStringLiteral(" | 剩余: ") + remaining);
                sendData(sender, Native2WebMessageType::uploadProgress,
                    QJsonObject { { kUuid, uuid }, { QStringLiteral("progress"), static_cast<int>(fraction * 100) } });
            },
            [&sender, uuid](const QString&, const std::optional<Error>& error, const QString& address, bool success) {
                uploadDidComplete(sender, uuid, success, address, error);
            },
            0);
    });
}

bool WindowMessageHandler::isBrowserLink(const QUrl& url)
{
    return url.isValid() && (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https"));
}

void WindowMessageHandler::openBrowser(const Web2NativeMessage& message)
{
    const std::optional<QString> text = Json::asString(dictionary(message).value(QStringLiteral("url")));
    // Strict parsing makes a malformed link invalid instead of repairing it. A missing text gives
    // an empty QUrl, which is invalid as well, so one check below covers both cases.
    const QUrl url = text ? QUrl(*text, QUrl::StrictMode) : QUrl();
    if (!isBrowserLink(url)) {
        Diagnostics::line(QStringLiteral("❌ openBrowser 参数不完整"));
        return;
    }
    c_.openUrl(url);
}

void WindowMessageHandler::downloadUpdate(const Web2NativeMessage& message)
{
    const std::optional<QString> url = Json::asString(dictionary(message).value(QStringLiteral("url")));
    // A missing or empty link is ignored without a log line or an answer to the page.
    if (url && !url->isEmpty())
        updates().startUpdateFromDmgURL(*url);
}

// Chosen at each call, so an injected object takes precedence and the shared one is only asked for
// when none was given.
ClientUpdates& WindowMessageHandler::updates() const
{
    return c_.updates ? *c_.updates : ClientUpdates::shared();
}

} // namespace qel
