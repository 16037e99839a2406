#pragma once

#include "QJUpdateKit/UpdateInfo.h"
#include "QJUpdateKit/UpdateState.h"
#include "qel/Services/QJAPIResponse.h"
#include "qel/Services/VersionResponse.h"

#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

namespace qel {

class Native2WebMessageSender;
class UpdateAlertPresenter;
class UpdateManager;

// The client's side of the self-update: offers the newest client release that the version
// check names, answers the menu's check with alerts, starts the silent download of a disk image
// that the page asks for, and forwards the download's progress to the page. Main thread; what
// it hands to the update manager and the alerts runs on a later turn of the main queue.
class ClientUpdates {
public:
    struct Collaborators {
        UpdateManager& manager;
        Native2WebMessageSender& sender;
        std::shared_ptr<UpdateAlertPresenter> alerts;
        std::function<QString()> appVersion; // the running client's version
    };

    explicit ClientUpdates(Collaborators collaborators);
    // The shared update manager and sender, message boxes and the bundle's version.
    static ClientUpdates& shared();

    UpdateManager& manager() const { return c_.manager; }

    // The newest release of the answer when it is newer than the running version and its
    // address is a disk image; otherwise nothing.
    static std::optional<UpdateInfo> makeUpdateInfo(const VersionResponse& response, const QString& runningVersion);
    // The version that a disk image's file name carries ("client-3.1.4.dmg": "3.1.4"), for an
    // https address of a .dmg; otherwise nothing.
    static std::optional<QString> dmgURLVersion(const QString& urlText);
    // The page's progress text: the percentage rounded to the nearest whole number.
    static QString downloadProgressText(double fraction);

    // Offers the newest release, or says that there is none (in an alert only when asked to).
    void processVersionResponse(const VersionResponse& response, bool showLatestAlert);
    // The answer of the menu's check: a failure in an alert, else processVersionResponse.
    void handleUpdateCheckResult(const NetworkResult<VersionResponse>& result);
    // Downloads the disk image silently and keeps it for "start-update"; anything that is not
    // an https address of a .dmg with a version in its file name is ignored.
    void startUpdateFromDmgURL(const QString& urlText);
    void showUpdateAlert(const QString& title, const QString& message);
    // Becomes the manager's state handler: each download state goes to the page as
    // "download-update-progress".
    void forwardDownloadProgress();

private:
    Collaborators c_;
};

} // namespace qel
