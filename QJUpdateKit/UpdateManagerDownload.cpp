// Downloading a release's disk image: over https only, into a private temporary file, and
// then into the update folder.
#include "QJUpdateKit/UpdateError.h"
#include "QJUpdateKit/UpdateManager.h"
#include "QJUpdateKit/UpdatesDirectory.h"
#include "qel/Platform/FileTree.h"
#include "qel/Platform/MainQueue.h"

#include <QDir>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTemporaryFile>

#include <algorithm>

namespace qel {

namespace {

constexpr int transferTimeoutMs = 60000;
// What the page reads as 99 %, the most a kept download shows before its package is in place.
constexpr double maximumTransferFractionOfKeptDownload = 0.99;

// The download's outcome: an error, or the finished temporary file. A write error comes first:
// it aborted the reply, which then reads as cancelled.
std::optional<Error> outcome(QNetworkReply* reply, const std::optional<Error>& writeError)
{
    if (writeError)
        return writeError;
    if (reply->error() == QNetworkReply::InsecureRedirectError)
        return Error(QStringLiteral("UpdateDownload"), reply->error(),
            QStringLiteral("下载更新失败：下载地址被重定向到不安全的地址（非 HTTPS）"));
    if (reply->error() == QNetworkReply::OperationCanceledError)
        return Error(QStringLiteral("QNetworkReply"), reply->error(), reply->errorString());
    // An error page is no disk image: only a success status counts.
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (status.isValid() && (status.toInt() < 200 || status.toInt() > 299))
        return Error(QStringLiteral("UpdateDownload"), status.toInt(),
            QStringLiteral("下载更新失败：服务器返回 HTTP %1").arg(status.toInt()));
    if (reply->error() != QNetworkReply::NoError)
        return Error(QStringLiteral("QNetworkReply"), reply->error(), reply->errorString());
    return std::nullopt;
}

// Straight to the file, so that a failed write keeps the system's reason (a full disk). The
// error names the file by its template: asking a file that the system made without a name
// for its name gives it one.
std::optional<Error> append(QTemporaryFile& file, const QByteArray& bytes)
{
    if (FileTree::writeAll(file.handle(), bytes))
        return std::nullopt;
    return FileTree::systemError(QStringLiteral("无法写入下载文件"), file.fileTemplate());
}

} // namespace

struct UpdateManager::Download {
    UpdateInfo info;
    Finish finish;
    QString destination;
    QTemporaryFile file { QDir::tempPath() + QStringLiteral("/qel-update-XXXXXX") };
    std::optional<Error> writeError;
};

void UpdateManager::startDownload(const UpdateInfo& info, Finish finish)
{
    if (isRunning_) {
        setState(UpdateState::failed(UpdateError::alreadyRunning().toError()));
        return;
    }
    if (info.downloadURL.scheme().toLower() != QLatin1String("https")) {
        setState(UpdateState::failed(UpdateError::httpsRequired().toError()));
        return;
    }
    isRunning_ = true;
    const quint64 run = ++run_;
    auto download = std::make_shared<Download>();
    download->info = info;
    download->finish = finish;
    download->destination
        = QDir(updatesDirectory_).filePath(QStringLiteral("update-") + newUpdateFileUUID() + QStringLiteral(".dmg"));
    setState(UpdateState::downloading(0.0));
    if (!download->file.open()) {
        fail(FileTree::fileError(QStringLiteral("无法创建下载文件"), download->file.fileTemplate()));
        return;
    }

    QNetworkRequest request(info.downloadURL);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setTransferTimeout(transferTimeoutMs);
    QNetworkReply* reply = network_->get(request);
    downloadTask_ = reply;
    connect(reply, &QNetworkReply::readyRead, this, [reply, download] {
        const QByteArray bytes = reply->readAll();
        if (download->writeError)
            return;
        download->writeError = append(download->file, bytes);
        if (download->writeError)
            reply->abort();
    });
    connect(
        reply, &QNetworkReply::downloadProgress, this, [this, run, reply, finish](qint64 received, qint64 expected) {
            // Without a stated length there is no fraction: the reply's own total at its end is
            // only what arrived.
            if (!isCurrent(run) || expected <= 0 || !reply->header(QNetworkRequest::ContentLengthHeader).isValid())
                return;
            double fraction = double(received) / double(expected);
            // A kept download's 100 % tells the page the package is ready to install: the last
            // bytes arriving are not that yet.
            if (finish == Finish::keep)
                fraction = std::min(fraction, maximumTransferFractionOfKeptDownload);
            setState(UpdateState::downloading(fraction));
        });
    connect(reply, &QNetworkReply::finished, this,
        [this, run, reply, download] { downloadFinished(run, reply, download); });
}

void UpdateManager::downloadFinished(quint64 run, QNetworkReply* reply, const std::shared_ptr<Download>& download)
{
    reply->deleteLater();
    // A download of an older run never acts on a newer one; its file goes with it.
    if (run != run_)
        return;
    if (!download->writeError)
        download->writeError = append(download->file, reply->readAll());
    const std::optional<Error> error = outcome(reply, download->writeError);
    if (error) {
        fail(*error);
        return;
    }
    if (!isRunning_)
        return; // cancelled just as it finished
    download->file.close();
    download->file.setAutoRemove(false);
    if (download->finish == Finish::install)
        installDownloadedPackage(run, download->info, download->destination, download->file.fileName());
    else
        keepPackage(run, download->info, download->file.fileName(), download->destination);
}

void UpdateManager::keepPackage(
    quint64 run, const UpdateInfo& info, const QString& temporary, const QString& destination)
{
    const QString updates = updatesDirectory_;
    worker_.async([this, run, info, temporary, destination, updates] {
        const std::optional<Error> error = moveDownload(temporary, destination, updates);
        MainQueue::async(this, [this, run, info, destination, error] {
            if (!isCurrent(run))
                return;
            if (error) {
                fail(*error);
                return;
            }
            // An earlier kept package is replaced; its file stays in the update folder.
            downloadedPackage_ = DownloadedPackage { info, destination };
            isRunning_ = false;
            setState(UpdateState::downloading(1.0));
        });
    });
}

} // namespace qel
