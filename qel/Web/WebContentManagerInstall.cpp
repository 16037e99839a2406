// Where the web package lives on disk and how it gets there: the start-up checks,
// the unpacking with unzip, and the packaged copy as the fallback.
#include "qel/Platform/FolderContents.h"
#include "qel/Web/WebContentManager.h"

#include "qel/Platform/Diagnostics.h"
#include "qel/Platform/FileTree.h"
#include "qel/Platform/MainQueue.h"
#include "qel/Platform/Process.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThreadPool>

namespace qel {

namespace {

Error unsafePackageError(const QString& entry)
{
    return Error(QStringLiteral("WebContentManager"), -5, QStringLiteral("Web 包含有不安全的条目：") + entry);
}

Error startError(const QString& program, const Process::Result& result)
{
    return Error(QStringLiteral("Process"), 0,
        QStringLiteral("无法启动 %1：%2").arg(program, QString::fromUtf8(result.standardError)));
}

Error unzipError(const Process::Result& result)
{
    // An exit code of 0 can arrive here when the name listing succeeds but is empty. It becomes
    // -1, as does a crash, so the error does not carry a success code; an exit code of 9 stays 9.
    return Error(QStringLiteral("UnzipError"), result.crashed || result.exitCode == 0 ? -1 : result.exitCode,
        QStringLiteral("Failed to unzip file"));
}

// One unpacking run, on a pool thread. It never touches the manager itself: it only
// posts updates and its outcome to the main thread, where the manager may be gone.
struct UnpackRun {
    // All values are copied in on the main thread before the run starts, so the pool thread does
    // not read the manager's fields. The pointer is only passed on to the posted blocks.
    QPointer<WebContentManager> manager;
    QString zipPath;
    QString contentRoot;
    QString stagingPath;
    QString indexRelative;
    QString unzip;

    using Post = std::function<void(DownloadStep, std::optional<double>, QString)>;

    // The outcome: none on success. A refused package fails like an unreadable one: the packaged
    // copy is installed instead.
    std::optional<Error> run(const Post& post) const
    {
        post(DownloadStep::extracting, std::nullopt, QStringLiteral("准备解压文件..."));
        post(DownloadStep::extracting, 0.1, QStringLiteral("清理旧文件..."));
        // A staging folder of an earlier, interrupted run is the only old file here:
        // the installed content stays until the new package has passed its checks.
        if (QFileInfo(stagingPath).exists() || QFileInfo(stagingPath).isSymLink()) {
            // A dangling link is reported by isSymLink() but not by exists(), and it would still
            // block the new folder. A leftover that cannot be removed ends the run, because old
            // files would mix with the new package.
            if (auto error = FileTree::removeItem(stagingPath))
                return error;
        }
        if (!QDir().mkpath(stagingPath))
            return Error(QStringLiteral("QFileDevice"), QFileDevice::FatalError,
                QStringLiteral("无法创建文件夹：") + stagingPath);

        post(DownloadStep::extracting, 0.2, QStringLiteral("分析压缩包..."));
        // Only a failed start ends the run here. The count just scales the progress display, so an
        // odd listing is tolerated, unlike the name listing below.
        const Process::Result listing = Process::run(unzip, { QStringLiteral("-l"), zipPath });
        if (!listing.started)
            return startError(unzip, listing);
        const int total = WebContentManager::listingEntryCount(QString::fromUtf8(listing.standardOutput));
        // -Z1 prints bare entry names, one per line, which makes the check independent of the
        // column layout of -l.
        const Process::Result names = Process::run(unzip, { QStringLiteral("-Z1"), zipPath });
        if (!names.started)
            return startError(unzip, names);
        const QStringList entries
            = QString::fromUtf8(names.standardOutput).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        // Unchecked names are no check: a package whose names cannot be listed is not unpacked.
        if (!names.succeeded() || entries.isEmpty())
            return unzipError(names);
        // Runs before anything is unpacked, and a single bad name refuses the whole package.
        for (const QString& name : entries) {
            if (FolderContents::escapesFolder(name))
                return unsafePackageError(name);
        }

        post(DownloadStep::extracting, 0.3, QStringLiteral("正在解压文件... (0/%1)").arg(total));
        int extracted = 0;
        Process::Options options;
        options.pollIntervalMs = 100;
        // Called with pieces of output while unzip runs; each reported file moves the progress by
        // one entry.
        options.onOutput = [&](const QByteArray& chunk) {
            const QString text = QString::fromUtf8(chunk);
            const int lines = WebContentManager::unzippedEntryLines(text);
            for (int i = 0; i < lines; ++i) {
                ++extracted;
                // Unpacking fills the range from 0.3 to 1. With 100 of 200 entries done this is
                // 0.3 + 0.7 * 0.5 = 0.65, which apply maps to 0.725 overall.
                const double fraction = 0.3 + 0.7 * extracted / std::max(total, 1);
                post(DownloadStep::extracting, fraction,
                    QStringLiteral("正在解压文件... (%1/%2)").arg(extracted).arg(total));
            }
        };
        // -o overwrites without asking; a question from unzip would otherwise wait for an answer.
        // -d directs the output to the staging folder.
        const Process::Result unzipped
            = Process::run(unzip, { QStringLiteral("-o"), zipPath, QStringLiteral("-d"), stagingPath }, options);
        if (!unzipped.started)
            return startError(unzip, unzipped);
        if (!unzipped.succeeded())
            return unzipError(unzipped);

        // The name list does not show which entries are links, so they are looked for on disk
        // after unpacking and before anything reaches the content root.
        if (auto link = FolderContents::firstSymbolicLink(stagingPath))
            return unsafePackageError(*link);
        // The last check before the installed content is touched: a package without its start page
        // leaves the old content in place.
        if (!QFileInfo(QDir(stagingPath).filePath(indexRelative)).isFile())
            return Error(QStringLiteral("WebContentManager"), -6, QStringLiteral("Web 包中缺少 ") + indexRelative);
        // From here on the old content is being removed. If clearing or moving fails, the returned
        // error makes extractPackage install the bundled copy, which clears the root again.
        if (auto error = FolderContents::clearDirectory(contentRoot))
            return error;
        if (auto error = FolderContents::moveDirectoryContents(stagingPath, contentRoot))
            return error;
        // The result is ignored because the installation is already complete; a leftover folder is
        // removed at the start of the next run.
        FileTree::removeItem(stagingPath);

        post(DownloadStep::cleaning, 1.0, QStringLiteral("清理临时文件..."));
        // Reached only on success. After a failure the package file remains until packageReceived
        // replaces it.
        QFile::remove(zipPath);
        return std::nullopt;
    }
};

// The packaged copy's installation, on a pool thread.
std::optional<Error> installBundledCopy(const QString& source, const QString& contentRoot, const QString& indexPath)
{
    // Checked before the root is cleared, so that a missing bundled copy does not cost the user
    // the content already installed.
    if (source.isEmpty() || !QFileInfo(QDir(source).filePath(QStringLiteral("index.html"))).isFile())
        return Error(QStringLiteral("WebContentManager"), -2, QStringLiteral("应用内置 Web 包不存在或不完整"));
    if (auto error = FolderContents::clearDirectory(contentRoot))
        return error;
    // The source holds index.html at its top level, while the index path is web/index.html below
    // the root, hence the added "web" folder.
    if (auto error = FolderContents::copyDirectoryContents(source, QDir(contentRoot).filePath(QStringLiteral("web"))))
        return error;
    if (!QFileInfo(indexPath).isFile())
        return Error(QStringLiteral("WebContentManager"), -3, QStringLiteral("内置 Web 包复制完成后未找到 index.html"));
    return std::nullopt;
}

} // namespace

void WebContentManager::ensureContentDirectory()
{
    if (!QFileInfo::exists(webContentPath_))
        QDir().mkpath(webContentPath_);
}

// Does nothing once the content root has an index file, so newer content is not overwritten.
// Otherwise the older folder names are tried in order and the first successful copy ends the
// search; a failed copy is logged and the next name is tried.
void WebContentManager::migrateLegacyContent()
{
    const QString indexFile = QDir(webContentPath_).filePath(indexPathString());
    if (QFileInfo::exists(indexFile))
        return;
    const QString legacyRoot
        = configuration_.legacyDocumentsPath.isEmpty() ? documentsPath_ : configuration_.legacyDocumentsPath;
    const QString contentRoot = QDir::cleanPath(QFileInfo(webContentPath_).absoluteFilePath());
    for (const char* name : { "QELWebContent", "WebContent" }) {
        const QString candidate = QDir::cleanPath(QDir(legacyRoot).filePath(QLatin1String(name)));
        // Without a separate legacy path the first candidate is normally the content root itself,
        // and copying a folder onto itself has to be avoided.
        if (candidate == contentRoot)
            continue;
        if (!QFileInfo::exists(QDir(candidate).filePath(indexPathString())))
            continue;
        if (auto error = FolderContents::copyDirectoryContents(candidate, webContentPath_)) {
            Diagnostics::line(QStringLiteral("⚠️ Web 内容迁移失败: ") + error->localizedDescription());
            continue;
        }
        Diagnostics::line(QStringLiteral("📦 已迁移 Web 内容到用户文稿目录: ") + webContentPath_);
        return;
    }
}

void WebContentManager::checkContent()
{
    const bool ready = QFileInfo::exists(QDir(webContentPath_).filePath(indexPathString()));
    // Written directly, without a signal: this runs in the constructor, before a listener can be
    // connected. The progress update below is queued instead, so it can reach listeners connected
    // soon after.
    isReady_ = ready;
    if (ready)
        updateProgress(DownloadStep::completed, std::nullopt, std::nullopt, QStringLiteral("Web content ready"));
    else
        updateProgress(DownloadStep::idle, std::nullopt, std::nullopt, QStringLiteral("No web content found"));
}

std::optional<QUrl> WebContentManager::indexURL() const
{
    const QString indexFile = QDir(webContentPath_).filePath(indexPathString());
    if (!QFileInfo::exists(indexFile))
        return std::nullopt;
    return QUrl::fromLocalFile(indexFile);
}

// Looks for the first line with a number right before "files". "123456 42 files" gives 42, while
// "Archive: files.zip" is passed over because "Archive:" is not a number. A summary of "1 file"
// does not match, and that case, like any count below 10, yields 10.
int WebContentManager::listingEntryCount(const QString& listing)
{
    int count = 0;
    for (const QString& line : listing.split(QLatin1Char('\n'))) {
        const qsizetype at = line.indexOf(QLatin1String("files"));
        if (at < 0)
            continue;
        const QStringList before = line.left(at).split(QLatin1Char(' '), Qt::SkipEmptyParts);
        bool isNumber = false;
        const int stated = before.isEmpty() ? 0 : before.last().trimmed().toInt(&isNumber);
        if (isNumber) {
            count = stated;
            break;
        }
    }
    return std::max(count, 10);
}

// Folder lines, which unzip marks with "creating:", are not counted.
int WebContentManager::unzippedEntryLines(const QString& output)
{
    int lines = 0;
    for (const QString& line : output.split(QLatin1Char('\n'))) {
        if (line.contains(QLatin1String("inflating:")) || line.contains(QLatin1String("extracting:")))
            ++lines;
    }
    return lines;
}

// Called on the main thread and returns at once. The staging folder lies next to the content root,
// under a different name, so both can exist while the new package is being checked.
void WebContentManager::extractPackage(const QString& zipPath)
{
    UnpackRun run { QPointer<WebContentManager>(this), zipPath, webContentPath_,
        QDir(documentsPath_).filePath(QStringLiteral(".QELWebContent.unpacking")), indexPathString(),
        configuration_.unzipProgram };
    QThreadPool::globalInstance()->start([run] {
        const QPointer<WebContentManager> manager = run.manager;
        const auto failure = run.run([manager](DownloadStep step, std::optional<double> fraction, QString message) {
            post(manager, Update { step, std::nullopt, fraction, std::move(message) });
        });
        // What a failed unpacking wrote goes at once: on a full disk it holds the space the
        // packaged copy needs.
        if (failure)
            FileTree::removeItem(run.stagingPath);
        // The outcome takes the same queue as the progress updates, and the manager is tested
        // again there because it may have been destroyed during the run.
        MainQueue::async([manager, failure] {
            if (!manager)
                return;
            if (!failure)
                manager->finishInstalled(QStringLiteral("下载解压完成！"), false);
            else
                manager->activateBundledContent(*failure);
        });
    });
}

// The completion is set before the installation starts, so that its outcome reaches these
// callbacks. Resetting the progress also drops the error of an earlier run.
void WebContentManager::useBundledContent(
    std::function<void(const QUrl&)> onCompleted, std::function<void(const Error&)> onFailed)
{
    completion_ = DownloadCompletion { nullptr, nullptr, std::move(onCompleted), std::move(onFailed) };
    setProgress(DownloadProgress {});
    activateBundledContent(std::nullopt);
}

// The installation itself cannot be retried, so its failure ends the run. The download error is
// reported only if the bundled copy fails as well; on success it is dropped.
void WebContentManager::activateBundledContent(const std::optional<Error>& downloadError)
{
    updateProgress(DownloadStep::cleaning, std::nullopt, std::nullopt, QStringLiteral("正在启用内置 Web 资源..."));
    // Local copies let the lambdas below capture values instead of this. downloadError is captured
    // by value too, although it is a reference here, so it outlives the caller's object.
    const QPointer<WebContentManager> manager(this);
    const QString source = bundledWebPath_;
    const QString contentRoot = webContentPath_;
    const QString indexPath = QDir(webContentPath_).filePath(indexPathString());
    QThreadPool::globalInstance()->start([=] {
        const std::optional<Error> error = installBundledCopy(source, contentRoot, indexPath);
        MainQueue::async([=] {
            if (!manager)
                return;
            if (!error) {
                manager->finishInstalled(QStringLiteral("已启用内置 Web 资源"), true);
                return;
            }
            const QString text = downloadError
                ? QStringLiteral("Web 包下载失败（%1），内置包启用失败（%2）")
                      .arg(downloadError->localizedDescription(), error->localizedDescription())
                : QStringLiteral("内置 Web 包启用失败：") + error->localizedDescription();
            manager->finishFailed(Error(QStringLiteral("WebContentManager"), -4, text));
        });
    });
}

void WebContentManager::refreshReadiness()
{
    setReady(QFileInfo::exists(QDir(webContentPath_).filePath(indexPathString())));
}

void WebContentManager::finishInstalled(const QString& message, bool bundled)
{
    if (bundled) {
        isUsingBundledContent_ = true;
        // A bundled copy that works cancels an error left in the progress, which would otherwise
        // stand beside a completed step.
        if (progress_.error) {
            emit willChange();
            progress_.error.reset();
            emit progressChanged();
        }
    }
    // Readiness is updated before the callback, so onCompleted already finds isReady() current.
    // The completed step is only queued by the next call and is applied after onCompleted has run.
    refreshReadiness();
    updateProgress(DownloadStep::completed, std::nullopt, std::nullopt, message);
    if (completion_ && completion_->onCompleted) {
        const auto onCompleted = completion_->onCompleted;
        onCompleted(QUrl::fromLocalFile(QDir(webContentPath_).filePath(indexPathString())));
    }
}

// The error is published at once, whereas the failed step follows through the queue.
void WebContentManager::finishFailed(const Error& error)
{
    emit willChange();
    progress_.error = error;
    emit progressChanged();
    // Readiness depends on the disk, not on the outcome: if the bundled copy was missing and older
    // content survived, the manager stays ready after a failure.
    refreshReadiness();
    updateProgress(DownloadStep::failed, std::nullopt, std::nullopt, error.localizedDescription());
    if (completion_ && completion_->onFailed) {
        const auto onFailed = completion_->onFailed;
        onFailed(error);
    }
}

} // namespace qel
