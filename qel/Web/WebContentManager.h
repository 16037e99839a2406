#pragma once

#include "qel/Platform/Error.h"
#include "qel/Platform/FileWriter.h"
#include "qel/Web/DownloadCompletion.h"
#include "qel/Web/DownloadProgress.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QUrl>

#include <memory>
#include <optional>

class QNetworkAccessManager;
class QNetworkReply;

namespace qel {

// Keeps the web user interface on disk: downloads the web package, unpacks it into the
// content root under Documents and falls back to the packaged copy. Lives on the main
// thread; every published change and every callback happens there.
class WebContentManager : public QObject {
    Q_OBJECT
public:
    struct Configuration {
        QString documentsPath; // empty: the user's documents folder (Paths::documents())
        QString legacyDocumentsPath; // empty: the documents folder above, where an older copy may lie
        QString bundledWebPath; // empty: the application's "web" resource folder
        QString temporaryPath; // empty: a private per-user folder for the package file
        QString unzipProgram = QStringLiteral("/usr/bin/unzip");
        int idleTimeoutMs = 30000; // no byte for this long ends an attempt
        int totalTimeoutMs = 180000; // an attempt never lasts longer
    };

    WebContentManager();
    explicit WebContentManager(Configuration configuration, QObject* parent = nullptr);
    ~WebContentManager() override;
    static WebContentManager& shared();

    // Published state.
    const DownloadProgress& progress() const { return progress_; }
    void setProgress(const DownloadProgress& progress);
    bool isProcessing() const { return isProcessing_; }
    bool isReady() const { return isReady_; }
    double downloadProgress() const { return downloadProgress_; }
    bool isDownloading() const { return isDownloading_; }
    bool isExtracting() const { return isExtracting_; }
    const QString& statusMessage() const { return statusMessage_; }

    // Plain state; callers set these on the main thread before a run.
    bool isUsingBundledContent() const { return isUsingBundledContent_; }
    void setUsingBundledContent(bool value) { isUsingBundledContent_ = value; }
    const std::optional<QUrl>& downloadURL() const { return downloadURL_; }
    void setDownloadURL(const std::optional<QUrl>& url) { downloadURL_ = url; }
    int retryCount() const { return retryCount_; }
    void setRetryCount(int count) { retryCount_ = count; }
    static constexpr int maxRetryCount = 2;
    const std::optional<DownloadCompletion>& completion() const { return completion_; }
    void setCompletion(const std::optional<DownloadCompletion>& completion) { completion_ = completion; }

    const QString& documentsPath() const { return documentsPath_; }
    const QString& webContentPath() const { return webContentPath_; }
    QString indexPathString() const { return QStringLiteral("web/index.html"); }
    QString packageFilePath() const;

    // One download attempt of downloadURL(); only https addresses are fetched.
    void startDownload();
    // Queues one progress update on the main queue; safe from any thread.
    void updateProgress(DownloadStep step, std::optional<double> downloadFraction,
        std::optional<double> extractionFraction, std::optional<QString> message);
    void logProgress() const;

    // The installed index file, when it exists.
    std::optional<QUrl> indexURL() const;
    // Unpacks a received package off the main thread and installs it.
    void extractPackage(const QString& zipPath);
    // Installs the packaged copy at the start-up's request.
    void useBundledContent(std::function<void(const QUrl&)> onCompleted, std::function<void(const Error&)> onFailed);
    // Installs the packaged copy after a failed download (or none).
    void activateBundledContent(const std::optional<Error>& downloadError);

    // The error of an address that cannot be downloaded.
    static Error invalidAddressError(const QString& address);
    // The entry count that `unzip -l` states in its summary line, at least 10.
    static int listingEntryCount(const QString& listing);
    // The lines of unzip output that report an unpacked file entry.
    static int unzippedEntryLines(const QString& output);

signals:
    void willChange();
    void progressChanged();
    void isProcessingChanged(bool value);
    void isReadyChanged(bool value);
    void downloadProgressChanged(double value);
    void isDownloadingChanged(bool value);
    void isExtractingChanged(bool value);
    void statusMessageChanged(const QString& value);

private:
    struct Update {
        DownloadStep step;
        std::optional<double> downloadFraction;
        std::optional<double> extractionFraction;
        std::optional<QString> message;
    };
    static void post(const QPointer<WebContentManager>& manager, Update update);
    void apply(const Update& update);

    void ensureContentDirectory();
    void migrateLegacyContent();
    void checkContent();

    void receive(QNetworkReply* reply);
    void onReplyFinished(QNetworkReply* reply);
    void onDownloadProgress(qint64 received, qint64 expected);
    void packageReceived(const QString& receivedPath);
    void retryOrFallback(const Error& error);
    void closeAttempt();
    bool preparePrivateFolder(Error* error) const;

    // Ends of a run, on the main thread.
    void finishInstalled(const QString& message, bool bundled);
    void finishFailed(const Error& error);
    void refreshReadiness();
    void setReady(bool value);
    void setPublished(bool& field, bool value, void (WebContentManager::*changed)(bool));

    Configuration configuration_;
    QString documentsPath_;
    QString webContentPath_;
    QString bundledWebPath_;
    QString temporaryPath_;

    DownloadProgress progress_;
    bool isProcessing_ = false;
    bool isReady_ = false;
    bool isUsingBundledContent_ = false;
    double downloadProgress_ = 0;
    bool isDownloading_ = false;
    bool isExtracting_ = false;
    QString statusMessage_;
    std::optional<QUrl> downloadURL_;
    int retryCount_ = 0;
    std::optional<DownloadCompletion> completion_;

    QNetworkAccessManager* network_ = nullptr;
    QPointer<QNetworkReply> reply_;
    std::unique_ptr<FileWriter> receivingFile_;
    std::optional<Error> receiveError_;
    bool timedOut_ = false;
    QTimer idleTimer_;
    QTimer totalTimer_;
};

} // namespace qel
