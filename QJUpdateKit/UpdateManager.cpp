/*
 * Keeps the update's state on the main thread and takes a release from offer to start, failure or
 * cancellation. setState() stores each change at once and shows it later through the main queue.
 * isRunning_ bars a second update, and run_ numbers the runs so that reports of an old or
 * cancelled one can be told apart. Clean-up goes to the serial worker, ahead of package work
 * queued there afterwards.
 */
#include "QJUpdateKit/UpdateManager.h"

#include "QJUpdateKit/DiskImage.h"
#include "QJUpdateKit/UpdateError.h"
#include "QJUpdateKit/UpdateProgressWindowController.h"
#include "QJUpdateKit/UpdatesDirectory.h"
#include "qel/Platform/Bundle.h"
#include "qel/Platform/FileTree.h"
#include "qel/Platform/MainQueue.h"
#include "qel/Platform/Process.h"
#include "qel/Platform/Utf8Text.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QWidget>

namespace qel {

namespace {

constexpr qint64 maximumNoteSize = 4096;

// The default launcher: it reports only a failed start, as nothing waits for the program's end.
std::optional<Error> launchDetached(const QString& program, const QStringList& arguments)
{
    if (Process::startDetached(program, arguments))
        return std::nullopt;
    return Error(QStringLiteral("QProcess"), QProcess::FailedToStart, QStringLiteral("无法启动 ") + program);
}

} // namespace

// Members are initialised in the order the header declares them, so both paths are read from the
// parameter before it is moved into configuration_. Declaring configuration_ ahead of them would
// make them read a moved-from value.
UpdateManager::UpdateManager(Configuration configuration, QObject* parent)
    : QObject(parent)
    , updatesDirectory_(
          configuration.updatesDirectory.isEmpty() ? qel::updatesDirectory() : configuration.updatesDirectory)
    , runningBundlePath_(
          configuration.runningBundlePath.isEmpty() ? Bundle::main().bundlePath() : configuration.runningBundlePath)
    , configuration_(std::move(configuration))
    , network_(new QNetworkAccessManager(this))
{
    if (!configuration_.launchHelper)
        configuration_.launchHelper = launchDetached;
    if (!configuration_.terminate)
        configuration_.terminate = [] { QCoreApplication::quit(); };
}

// Defined here, where the window controller is a complete type, as the unique_ptr needs to delete
// it.
UpdateManager::~UpdateManager() = default;

UpdateManager& UpdateManager::shared()
{
    // Kept for the whole process; never destroyed after the application object.
    static auto* instance = new UpdateManager();
    return *instance;
}

// state() answers the new value at once, while window and handler get a captured copy later. Two
// changes in a row are therefore both shown, even though state_ already holds the second.
void UpdateManager::setState(const UpdateState& state)
{
    state_ = state;
    MainQueue::async(this, [this, state] {
        progressWindow().show(state);
        if (stateHandler_)
            stateHandler_(state);
    });
}

UpdateProgressWindowController& UpdateManager::progressWindow()
{
    if (!progressWindow_) {
        progressWindow_ = std::make_unique<UpdateProgressWindowController>(*this);
        // Hands on a main window that was set before this one existed; setMainWindow() covers the
        // opposite order.
        progressWindow_->setMainWindow(mainWindow_);
    }
    return *progressWindow_;
}

void UpdateManager::setMainWindow(QWidget* window)
{
    mainWindow_ = window;
    if (progressWindow_)
        progressWindow_->setMainWindow(window);
}

void UpdateManager::tidyUpEarlierRuns()
{
    if (isRunning_)
        return;
    // Copied, so that the worker does not read members that belong to the main thread.
    const QString updates = updatesDirectory_;
    const QString kept = downloadedPackage_ ? downloadedPackage_->path : QString();
    // On the worker, before any later download is moved in or attached there.
    worker_.async([updates, kept] {
        const DiskImage image(updates);
        const QDir folder(updates);
        for (const QString& name :
            folder.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System)) {
            const QString path = folder.filePath(name);
            // Images go through detach() rather than plain removal. The kept package is spared by
            // comparing path texts, so its stored path must be spelled as filePath() spells it;
            // with none kept, the empty text matches no path.
            if (name.startsWith(QLatin1String("mnt-")))
                image.detach(path);
            else if ((name.startsWith(QLatin1String("update-")) && name.endsWith(QLatin1String(".dmg")) && path != kept)
                || (name.startsWith(QLatin1String("task-")) && name.endsWith(QLatin1String(".json"))))
                FileTree::removeItem(path);
        }
    });
    QFile note(updateFailureNotePath(updates));
    if (!note.open(QIODevice::ReadOnly))
        return;
    // A longer note is cut at the limit. Text that is empty or not valid UTF-8 gives way to the
    // fixed sentence below.
    const std::optional<QString> text = utf8Text(note.read(maximumNoteSize));
    note.close();
    // Removed before it is shown, so the next start does not repeat it.
    note.remove();
    setState(UpdateState::failed(Error(QStringLiteral("QJUpdateKit.UpdateHelper"), 1,
        text && !text->isEmpty() ? *text : QStringLiteral("更新替换失败，已恢复原应用"))));
}

std::optional<UpdateInfo> UpdateManager::takePendingUpdate()
{
    // Reads and clears in one step: a second call answers nothing, and a later cancel() stops the
    // download instead of withdrawing the offer.
    return std::exchange(pendingUpdate_, std::nullopt);
}

void UpdateManager::offerUpdate(const UpdateInfo& info)
{
    // The new offer is dropped, not queued. fail() is not used because it would clear isRunning_
    // and so end the running update's claim.
    if (isRunning_) {
        setState(UpdateState::failed(UpdateError::alreadyRunning().toError()));
        return;
    }
    pendingUpdate_ = info;
    setState(UpdateState::available(info));
}

// Fetches nothing: the caller already has the release, so checking comes down to offering it.
void UpdateManager::checkForUpdates(const UpdateInfo& info)
{
    offerUpdate(info);
}

void UpdateManager::checkForUpdatesInBackground(const UpdateInfo& info)
{
    offerUpdate(info);
}

void UpdateManager::startUpdate(const UpdateInfo& info)
{
    startDownload(info, Finish::install);
}

void UpdateManager::downloadUpdate(const UpdateInfo& info)
{
    startDownload(info, Finish::keep);
}

void UpdateManager::startPendingUpdate()
{
    if (!downloadedPackage_ || isRunning_)
        return;
    // Taken out before the install begins, so that one kept package is not started twice.
    const DownloadedPackage package = *std::exchange(downloadedPackage_, std::nullopt);
    isRunning_ = true;
    // A new number outdates earlier reports: if run_ was 4, this run is 5 and isCurrent(4) is
    // false. The empty last argument says that the package is already in place.
    installDownloadedPackage(++run_, package.info, package.path, std::nullopt);
}

void UpdateManager::cancel()
{
    // A pending offer goes first and returns early, leaving isRunning_ and the download task
    // untouched.
    if (pendingUpdate_) {
        pendingUpdate_.reset();
        progressWindow().close();
        setState(UpdateState::idle());
        return;
    }
    // The state reads `cancelled` before the aborted download reports its cancellation.
    const QPointer<QNetworkReply> reply = std::exchange(downloadTask_, nullptr);
    // Makes isCurrent() false before abort(), which emits the reply's finished signal, so that
    // late report cannot act.
    isRunning_ = false;
    setState(UpdateState::cancelled());
    // Null when no download was under way or the reply has been deleted, which QPointer notices.
    if (reply)
        reply->abort();
}

// Clears the flag before reporting, so that a handler reacting to the failure can start another
// update.
void UpdateManager::fail(const Error& error)
{
    isRunning_ = false;
    setState(UpdateState::failed(error));
}

} // namespace qel
