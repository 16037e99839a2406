#pragma once

#include "QJUpdateKit/PackageInspection.h"
#include "QJUpdateKit/UpdateInfo.h"
#include "QJUpdateKit/UpdateState.h"
#include "qel/Platform/Error.h"
#include "qel/Platform/SerialQueue.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <variant>

class QNetworkAccessManager;
class QNetworkReply;
class QWidget;

namespace qel {

class UpdateProgressWindowController;

// The driver of the self-update: holds the one update state, offers a release, downloads its
// disk image over https into the update folder, installs it or keeps it for a later request,
// and cancels. Every state is shown in the progress window, which it makes on first use, and
// then handed to the state handler. Lives on the main thread; all of its state is read and
// written there, and checking and unpacking a package run on a worker of its own.
class UpdateManager : public QObject {
    Q_OBJECT
public:
    struct Configuration {
        QString updatesDirectory; // empty: updatesDirectory()
        QString runningBundlePath; // empty: the running application's bundle
        // Starts the helper without waiting for it; the default starts it detached.
        std::function<std::optional<Error>(const QString& program, const QStringList& arguments)> launchHelper;
        // Asks the application to end normally; the default quits the application loop.
        std::function<void()> terminate;
    };

    // A finished web-requested download waiting for installation.
    struct DownloadedPackage {
        UpdateInfo info;
        QString path;
        bool operator==(const DownloadedPackage& other) const = default;
    };

    explicit UpdateManager(Configuration configuration = {}, QObject* parent = nullptr);
    ~UpdateManager() override;
    static UpdateManager& shared();

    const UpdateState& state() const { return state_; }
    // Called on the main thread after every state change, in order.
    void setStateHandler(std::function<void(const UpdateState&)> handler) { stateHandler_ = std::move(handler); }
    bool isRunning() const { return isRunning_; }
    const std::optional<UpdateInfo>& pendingUpdate() const { return pendingUpdate_; }
    // The offered release, cleared: what the offer's update button starts.
    std::optional<UpdateInfo> takePendingUpdate();
    const std::optional<DownloadedPackage>& downloadedPackage() const { return downloadedPackage_; }
    // The progress window once it is made; nothing before.
    UpdateProgressWindowController* madeProgressWindow() const { return progressWindow_.get(); }

    // Offers a release to the user (state `available`), unless an update runs.
    void offerUpdate(const UpdateInfo& info);
    void checkForUpdates(const UpdateInfo& info);
    void checkForUpdatesInBackground(const UpdateInfo& info);
    // Downloads the release and installs it.
    void startUpdate(const UpdateInfo& info);
    // Downloads the release and keeps it as the downloaded package.
    void downloadUpdate(const UpdateInfo& info);
    // Installs the downloaded package unless an update runs.
    void startPendingUpdate();
    // With an offer pending: withdraws it (state `idle`); otherwise stops the running download
    // (state `cancelled`).
    void cancel();
    // The client's main window, which the progress window stays above.
    void setMainWindow(QWidget* window);
    // At start-up: removes what earlier runs left in the update folder (unpacked images,
    // packages and task files; never the downloaded package, nor anything while an update
    // runs), and shows once the failure that a helper run left a note of.
    void tidyUpEarlierRuns();

private:
    enum class Finish { install, keep };
    struct Download;

    void setState(const UpdateState& state);
    UpdateProgressWindowController& progressWindow();
    void startDownload(const UpdateInfo& info, Finish finish);
    void downloadFinished(quint64 run, QNetworkReply* reply, const std::shared_ptr<Download>& download);
    void keepPackage(quint64 run, const UpdateInfo& info, const QString& temporary, const QString& destination);
    // The install road: the package is moved into place when `temporary` names it, checked and
    // attached on the worker, then the task file is written and the helper started here.
    void installDownloadedPackage(
        quint64 run, const UpdateInfo& info, const QString& packagePath, const std::optional<QString>& temporary);
    void finishInstall(
        quint64 run, const UpdateInfo& info, const QString& packagePath, const PackageInspection::Result& inspection);
    void fail(const Error& error);
    // Whether a report of this run may still act: it is the newest run, and it was not cancelled.
    bool isCurrent(quint64 run) const { return run == run_ && isRunning_; }

    QString updatesDirectory_;
    QString runningBundlePath_;
    Configuration configuration_;
    UpdateState state_;
    std::function<void(const UpdateState&)> stateHandler_;
    QPointer<QNetworkReply> downloadTask_;
    bool isRunning_ = false;
    std::optional<UpdateInfo> pendingUpdate_;
    std::optional<DownloadedPackage> downloadedPackage_;
    quint64 run_ = 0;
    QNetworkAccessManager* network_;
    std::unique_ptr<UpdateProgressWindowController> progressWindow_;
    QPointer<QWidget> mainWindow_;
    // Last, so that it is drained and stopped first: its work may post back to this object.
    SerialQueue worker_ { QStringLiteral("update-road") };
};

} // namespace qel
