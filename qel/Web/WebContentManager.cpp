/*
 * Fetches the web package over https into a partial file, renames the complete file and passes it
 * on for unpacking. startDownload opens one attempt, receive writes its bytes, and onReplyFinished
 * decides between packageReceived, retryOrFallback and the bundled copy. reply_ marks the current
 * attempt, and signals from another reply are ignored. Progress from all steps goes through
 * updateProgress to the main queue, where apply changes the published state and calls the
 * callbacks. The download address, the retry count and the completion have to be set before
 * startDownload.
 */
#include "qel/Web/WebContentManager.h"

#include "qel/Platform/Bundle.h"
#include "qel/Platform/Diagnostics.h"
#include "qel/Platform/MainQueue.h"
#include "qel/Platform/Paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

namespace qel {

namespace {

// The first try plus the retries: 2 + 1 = 3, the total shown in texts such as "2/3".
constexpr int attemptsPerRun = WebContentManager::maxRetryCount + 1;

Error fileError(const QFile& file, const QString& what)
{
    return Error(QStringLiteral("QFileDevice"), static_cast<int>(file.error()),
        what + QStringLiteral("：") + file.errorString());
}

// Domain, code and userInfo stay those of the writer's error; only the text gains a prefix.
Error receiveFileError(const Error& error)
{
    return Error(
        error.domain, error.code, QStringLiteral("无法写入下载文件：") + error.localizedDescription(), error.userInfo);
}

} // namespace

WebContentManager::WebContentManager()
    : WebContentManager(Configuration {})
{
}

// The order matters: the three checks at the end read the paths set here, and checkContent comes
// last so that content just migrated already counts as ready.
WebContentManager::WebContentManager(Configuration configuration, QObject* parent)
    : QObject(parent)
    , configuration_(std::move(configuration))
{
    documentsPath_ = configuration_.documentsPath.isEmpty() ? Paths::documents() : configuration_.documentsPath;
    webContentPath_ = QDir(documentsPath_).filePath(QStringLiteral("QELWebContent"));
    bundledWebPath_ = configuration_.bundledWebPath.isEmpty() ? Bundle::main().resourcePath(QStringLiteral("web"))
                                                              : configuration_.bundledWebPath;
    temporaryPath_ = configuration_.temporaryPath.isEmpty()
        ? QDir(Paths::applicationSupport()).filePath(QStringLiteral("tmp"))
        : configuration_.temporaryPath;

    network_ = new QNetworkAccessManager(this);
    idleTimer_.setSingleShot(true);
    totalTimer_.setSingleShot(true);
    // A time-out aborts the reply like a cancellation would; remember which it was.
    auto expire = [this] {
        // With no current reply there is nothing to time out, so a late timer event has no effect.
        if (!reply_)
            return;
        // Set before abort(), which can deliver finished before it returns; onReplyFinished reads
        // the flag to tell a time-out from a cancellation.
        timedOut_ = true;
        reply_->abort();
    };
    connect(&idleTimer_, &QTimer::timeout, this, expire);
    connect(&totalTimer_, &QTimer::timeout, this, expire);

    ensureContentDirectory();
    migrateLegacyContent();
    checkContent();
}

WebContentManager::~WebContentManager()
{
    if (reply_) {
        // Disconnected first, so that the finished signal caused by abort() does not run
        // onReplyFinished on an object being destroyed.
        reply_->disconnect(this);
        reply_->abort();
    }
}

WebContentManager& WebContentManager::shared()
{
    // Kept for the whole process; never destroyed after the application object.
    static auto* instance = new WebContentManager();
    return *instance;
}

QString WebContentManager::packageFilePath() const
{
    return QDir(temporaryPath_).filePath(QStringLiteral("qel_webcontent_download.zip"));
}

Error WebContentManager::invalidAddressError(const QString& address)
{
    return Error(QStringLiteral("WebContentManager"), -1, QStringLiteral("Web 包下载地址无效：") + address);
}

// Replaces the whole progress at once, not through the queue. The separate fields such as
// downloadProgress_ and statusMessage_ keep their values.
void WebContentManager::setProgress(const DownloadProgress& progress)
{
    emit willChange();
    progress_ = progress;
    emit progressChanged();
}

// The state is still the old one when this returns. An argument of nullopt leaves the matching
// value as it is.
void WebContentManager::updateProgress(DownloadStep step, std::optional<double> downloadFraction,
    std::optional<double> extractionFraction, std::optional<QString> message)
{
    post(QPointer<WebContentManager>(this), Update { step, downloadFraction, extractionFraction, std::move(message) });
}

// Static, so that a pool thread can post without using the manager; the pointer is tested only in
// the queued block, on the main thread.
void WebContentManager::post(const QPointer<WebContentManager>& manager, Update update)
{
    MainQueue::async([manager, update = std::move(update)] {
        if (manager)
            manager->apply(update);
    });
}

// Takes over the step, the fractions and the message first, then derives the overall share and the
// flags from them. onProgress therefore sees a consistent state, while onStepChanged runs earlier,
// with the old fractions and overall share.
void WebContentManager::apply(const Update& update)
{
    emit willChange();
    if (update.step != progress_.currentStep) {
        progress_.currentStep = update.step;
        if (completion_ && completion_->onStepChanged) {
            // The copy keeps the function alive if the callback itself replaces completion_.
            const auto onStepChanged = completion_->onStepChanged;
            onStepChanged(update.step);
        }
    }
    if (update.downloadFraction) {
        progress_.downloadProgress = *update.downloadFraction;
        if (downloadProgress_ != *update.downloadFraction) {
            downloadProgress_ = *update.downloadFraction;
            emit downloadProgressChanged(downloadProgress_);
        }
    }
    if (update.extractionFraction)
        progress_.extractionProgress = *update.extractionFraction;
    if (update.message) {
        progress_.statusMessage = *update.message;
        if (statusMessage_ != *update.message) {
            statusMessage_ = *update.message;
            emit statusMessageChanged(statusMessage_);
        }
    }
    // Each step owns a band of the bar: downloading 0 to 0.4, extracting 0.4 to 0.9, then the
    // fixed values 0.95 and 1. An extraction fraction of 0.3 gives 0.4 + 0.5 * 0.3 = 0.55.
    switch (progress_.currentStep) {
    case DownloadStep::idle:
        progress_.overallProgress = 0;
        break;
    case DownloadStep::downloading:
        progress_.overallProgress = 0.4 * progress_.downloadProgress;
        break;
    case DownloadStep::downloaded:
        progress_.overallProgress = 0.4;
        break;
    case DownloadStep::extracting:
        progress_.overallProgress = 0.4 + 0.5 * progress_.extractionProgress;
        break;
    case DownloadStep::cleaning:
        progress_.overallProgress = 0.95;
        break;
    case DownloadStep::completed:
        progress_.overallProgress = 1.0;
        break;
    // A failure leaves the bar where it stopped.
    case DownloadStep::failed:
        break;
    }
    const DownloadStep step = progress_.currentStep;
    setPublished(isDownloading_, step == DownloadStep::downloading, &WebContentManager::isDownloadingChanged);
    setPublished(isExtracting_, step == DownloadStep::extracting, &WebContentManager::isExtractingChanged);
    // The downloaded step is not in this list, so the flag is false between download and
    // extraction.
    setPublished(isProcessing_,
        step == DownloadStep::downloading || step == DownloadStep::extracting || step == DownloadStep::cleaning,
        &WebContentManager::isProcessingChanged);
    emit progressChanged();
    if (completion_ && completion_->onProgress) {
        const auto onProgress = completion_->onProgress;
        onProgress(progress_);
    }
    logProgress();
}

// An unchanged value emits nothing. Otherwise willChange goes out while the field still holds the
// old value, and the specific signal after the write.
void WebContentManager::setPublished(bool& field, bool value, void (WebContentManager::*changed)(bool))
{
    if (field == value)
        return;
    emit willChange();
    field = value;
    emit(this->*changed)(value);
}

void WebContentManager::setReady(bool value)
{
    setPublished(isReady_, value, &WebContentManager::isReadyChanged);
}

void WebContentManager::logProgress() const
{
    const DownloadStep step = progress_.currentStep;
    Diagnostics::line(QStringLiteral("📦 [%1/%2] %3 - %4 - %5")
                          .arg(downloadStepNumber(step))
                          .arg(downloadStepTotal)
                          .arg(downloadStepRawValue(step),
                              QString::asprintf("%.1f%%", progress_.overallProgress * 100.0), progress_.statusMessage));
}

bool WebContentManager::preparePrivateFolder(Error* error) const
{
    // The package is code that drives the whole native bridge: it never waits in a
    // folder that other accounts can write to.
    QFileInfo info(temporaryPath_);
    // The link test is separate because exists() and isDir() follow a link and would accept one
    // that leads to a folder elsewhere.
    if (info.isSymLink() || (info.exists() && !info.isDir())) {
        *error = Error(QStringLiteral("WebContentManager"), -7, QStringLiteral("临时目录不可用：") + temporaryPath_);
        return false;
    }
    // mkpath() also succeeds for an existing folder, so the permissions are set on each attempt
    // and narrow a folder that was created with wider ones.
    if (!QDir().mkpath(temporaryPath_)
        || !QFile::setPermissions(
            temporaryPath_, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner)) {
        *error = Error(QStringLiteral("WebContentManager"), -7, QStringLiteral("临时目录不可用：") + temporaryPath_);
        return false;
    }
    return true;
}

// Without an address this returns silently, with no callback. A bad address, an unusable folder or
// a file that cannot be opened goes straight to the bundled copy, since another attempt would meet
// the same obstacle. retryCount_ is only read here; resetting it is up to the caller.
void WebContentManager::startDownload()
{
    if (!downloadURL_)
        return;
    const QUrl url = *downloadURL_;
    if (!url.isValid() || url.scheme() != QLatin1String("https") || url.host().isEmpty()) {
        activateBundledContent(invalidAddressError(url.toString()));
        return;
    }
    Error folderError;
    if (!preparePrivateFolder(&folderError)) {
        activateBundledContent(folderError);
        return;
    }
    receivingFile_
        = std::make_unique<FileWriter>(QDir(temporaryPath_).filePath(QStringLiteral("qel_webcontent_download.part")),
            FileWriter::Mode::truncate, FileWriter::ownerOnly);
    if (receivingFile_->error()) {
        const Error error = receiveFileError(*receivingFile_->error());
        receivingFile_.reset();
        activateBundledContent(error);
        return;
    }
    // Results of the previous attempt have to go, or onReplyFinished would judge this one by them.
    receiveError_.reset();
    timedOut_ = false;

    QNetworkRequest request(url);
    // Redirects are followed, but not from https down to http.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    QNetworkReply* reply = network_->get(request);
    reply_ = reply;
    // The lambdas carry their own reply, which lets the handlers compare it with reply_ and drop
    // signals of an earlier attempt.
    connect(reply, &QNetworkReply::readyRead, this, [this, reply] { receive(reply); });
    connect(reply, &QNetworkReply::downloadProgress, this, &WebContentManager::onDownloadProgress);
    connect(reply, &QNetworkReply::finished, this, [this, reply] { onReplyFinished(reply); });
    idleTimer_.start(configuration_.idleTimeoutMs);
    totalTimer_.start(configuration_.totalTimeoutMs);

    // retryCount_ counts finished failures, so a value of 1 is shown as attempt 2 of 3.
    const QString text = retryCount_ == 0
        ? QStringLiteral("开始下载...")
        : QStringLiteral("正在重试下载（第 %1/%2 次）...").arg(retryCount_ + 1).arg(attemptsPerRun);
    updateProgress(DownloadStep::downloading, 0.0, std::nullopt, text);
}

void WebContentManager::onDownloadProgress(qint64 received, qint64 expected)
{
    // Only arriving bytes extend the idle limit; the total limit keeps running from the start of
    // the attempt.
    if (received > 0)
        idleTimer_.start(configuration_.idleTimeoutMs);
    const double receivedMB = static_cast<double>(received) / 1024.0 / 1024.0;
    // Without a length the share is unknown: show what has arrived and keep the share at 0.
    if (expected <= 0) {
        updateProgress(
            DownloadStep::downloading, 0.0, std::nullopt, QString::asprintf("正在下载... %.1f MB", receivedMB));
        return;
    }
    const double expectedMB = static_cast<double>(expected) / 1024.0 / 1024.0;
    // With 1572864 of 5242880 bytes the text shows 1.5/5.0 MB and the share is 0.3, which apply
    // turns into 0.12 overall.
    updateProgress(DownloadStep::downloading, static_cast<double>(received) / static_cast<double>(expected),
        std::nullopt, QString::asprintf("正在下载... %.1f/%.1f MB", receivedMB, expectedMB));
}

void WebContentManager::receive(QNetworkReply* reply)
{
    // Read before the checks, so that the reply's buffer is emptied even when the bytes are not
    // wanted any more.
    const QByteArray bytes = reply->readAll();
    if (reply != reply_ || receiveError_ || !receivingFile_)
        return;
    idleTimer_.start(configuration_.idleTimeoutMs);
    // A full disk ends the attempt at once, with its reason; what was written is removed.
    if (!receivingFile_->write(bytes)) {
        // Stored before abort(), because the finished handler needs it to choose the fallback
        // instead of treating the end as a cancellation.
        receiveError_ = receiveFileError(*receivingFile_->error());
        reply->abort();
    }
}

// The order of the tests matters. A time-out and a write error both end in abort() and so look
// like OperationCanceledError; they are handled before the test that silently drops cancelled
// replies.
void WebContentManager::onReplyFinished(QNetworkReply* reply)
{
    if (reply == reply_)
        receive(reply); // what arrived with the end
    // Deletion waits for the event loop, so the reply can still be read in the rest of this
    // method.
    reply->deleteLater();
    if (reply != reply_)
        return;
    idleTimer_.stop();
    totalTimer_.stop();
    // Cleared before the outcome is handled, so that a retry starts with no current reply.
    reply_.clear();

    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // A reply without an HTTP status is judged by its network error alone.
    const bool accepted = !timedOut_ && !receiveError_ && reply->error() == QNetworkReply::NoError
        && (!status.isValid() || (status.toInt() >= 200 && status.toInt() <= 299));
    QString receivedPath;
    if (receivingFile_) {
        // finish() is called only for a complete, accepted body. If it fails, the error counts as
        // a write error and leads to the bundled copy, not to a retry.
        if (accepted && receivingFile_->finish())
            receivedPath = receivingFile_->path();
        else if (accepted)
            receiveError_ = receiveFileError(*receivingFile_->error());
        receivingFile_.reset(); // an unfinished file is removed with its writer
    }
    if (timedOut_) {
        retryOrFallback(Error(
            QStringLiteral("QNetworkReply"), QNetworkReply::TimeoutError, QStringLiteral("The request timed out.")));
        return;
    }
    if (receiveError_) {
        activateBundledContent(*receiveError_);
        return;
    }
    if (reply->error() == QNetworkReply::OperationCanceledError)
        return; // cancelled: no retry, no callback
    // Tested before the general network error, which Qt also sets for such answers; a 404 is thus
    // reported with code 404 and its own text.
    if (status.isValid() && (status.toInt() < 200 || status.toInt() > 299)) {
        const int code = status.toInt();
        retryOrFallback(
            Error(QStringLiteral("WebContentManager"), code, QStringLiteral("服务器返回 HTTP %1").arg(code)));
        return;
    }
    if (reply->error() != QNetworkReply::NoError) {
        retryOrFallback(Error(QStringLiteral("QNetworkReply"), reply->error(), reply->errorString()));
        return;
    }
    packageReceived(receivedPath);
}

void WebContentManager::packageReceived(const QString& receivedPath)
{
    updateProgress(DownloadStep::downloaded, std::nullopt, std::nullopt, QStringLiteral("下载完成，准备解压..."));
    const QString packagePath = packageFilePath();
    // QFile::rename() does not overwrite, so a package left by an earlier run has to be removed
    // first.
    QFile old(packagePath);
    if (old.exists() && !old.remove()) {
        activateBundledContent(fileError(old, QStringLiteral("无法删除旧的下载文件")));
        return;
    }
    QFile received(receivedPath);
    if (!received.rename(packagePath)) {
        activateBundledContent(fileError(received, QStringLiteral("无法移动下载文件")));
        return;
    }
    extractPackage(packagePath);
}

// The wait grows with the count. The first failure waits 1 second and announces attempt 2/3, the
// second waits 2 seconds and announces 3/3, and the third installs the bundled copy with the last
// error. The step stays at downloading during the wait.
void WebContentManager::retryOrFallback(const Error& error)
{
    closeAttempt();
    if (retryCount_ >= maxRetryCount) {
        activateBundledContent(error);
        return;
    }
    ++retryCount_;
    const int delay = retryCount_;
    updateProgress(DownloadStep::downloading, 0.0, std::nullopt,
        QStringLiteral("下载失败，%1 秒后进行第 %2/%3 次尝试...").arg(delay).arg(retryCount_ + 1).arg(attemptsPerRun));
    MainQueue::asyncAfter(delay, this, [this] { startDownload(); });
}

void WebContentManager::closeAttempt()
{
    idleTimer_.stop();
    totalTimer_.stop();
    if (reply_) {
        // reply_ is cleared and the signals are cut before abort(), so this deliberate end is not
        // handled as another failed attempt.
        QNetworkReply* reply = reply_;
        reply_.clear();
        reply->disconnect(this);
        reply->abort();
        reply->deleteLater();
    }
    receivingFile_.reset(); // removes what it received
}

} // namespace qel

#include "moc_WebContentManager.cpp"
