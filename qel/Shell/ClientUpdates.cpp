/*
 * Turns version answers and page requests into work for the update manager. A version answer is
 * reduced to its highest client release, which is offered if it is newer than the running one and
 * comes as a disk image; a page's address is instead downloaded without an offer. Offers,
 * downloads and alerts are queued on the main queue with their data copied, so callers return
 * before they take effect. Download progress flows the other way, from the manager's state handler
 * to the page, once forwardDownloadProgress() has been called.
 */
#include "qel/Shell/ClientUpdates.h"

#include "QJUpdateKit/UpdateManager.h"
#include "qel/Platform/DecimalText.h"
#include "qel/Platform/Diagnostics.h"
#include "qel/Platform/MainQueue.h"
#include "qel/Platform/NumericCompare.h"
#include "qel/Services/DeviceInfoManager.h"
#include "qel/Shell/UpdateAlertPresenter.h"
#include "qel/Web/Native2WebMessageSender.h"

#include <QFileInfo>

#include <algorithm>
#include <cmath>

namespace qel {

namespace {

// Gives the last suffix in lower case, so "Client.DMG" yields "dmg"; a name without a dot yields
// an empty string.
QString pathExtension(const QString& path)
{
    return QFileInfo(path).suffix().toLower();
}

// At least two dot-separated parts, each a decimal 64-bit integer with an optional sign.
bool isVersion(const QString& piece)
{
    // "3.1.4" passes; "3" has too few parts, and "v3.1" fails on "v3". Empty parts are dropped, so
    // "3..1" counts as two.
    const QStringList parts = piece.split(QLatin1Char('.'), Qt::SkipEmptyParts);
    return parts.size() >= 2 && std::all_of(parts.begin(), parts.end(), [](const QString& part) {
        return decimalInteger(part).has_value();
    });
}

} // namespace

ClientUpdates::ClientUpdates(Collaborators collaborators)
    : c_(std::move(collaborators))
{
}

ClientUpdates& ClientUpdates::shared()
{
    static ClientUpdates instance({ UpdateManager::shared(), Native2WebMessageSender::shared(),
        std::make_shared<MessageBoxUpdateAlertPresenter>(), [] { return DeviceInfoManager::appVersion(); } });
    return instance;
}

// Picks the highest version first and only then checks its address, so a newest record without a
// usable disk image gives nothing, even if an older record has one.
std::optional<UpdateInfo> ClientUpdates::makeUpdateInfo(const VersionResponse& response, const QString& runningVersion)
{
    if (!response.forceInfo || response.forceInfo->empty())
        return std::nullopt;
    const std::vector<ForceInfo>& records = *response.forceInfo;
    const ForceInfo* best = &records.front();
    const QString zero = QStringLiteral("0");
    // Equal versions keep the earlier record.
    for (const ForceInfo& record : records) {
        // A record without a version ranks as "0", so it loses to any higher version. Numeric
        // order places 1.10.0 above 1.9.0, which text order would not.
        if (compareNumeric(best->pcClientVersion.value_or(zero), record.pcClientVersion.value_or(zero)) < 0)
            best = &record;
    }
    // An equal version is no update. The first test covers an answer in which the winning record
    // has no version at all.
    if (!best->pcClientVersion || compareNumeric(*best->pcClientVersion, runningVersion) <= 0)
        return std::nullopt;
    if (!best->pcClientDownload)
        return std::nullopt;
    const QUrl url(*best->pcClientDownload, QUrl::StrictMode);
    if (!url.isValid() || url.isEmpty() || pathExtension(url.path()) != QLatin1String("dmg"))
        return std::nullopt;
    std::optional<QString> notes = best->pcClientUpdateContent;
    // Only this exact spelling of the tag becomes a line break; other markup stays in the notes as
    // it is.
    if (notes)
        notes->replace(QStringLiteral("<br />"), QStringLiteral("\n"));
    return UpdateInfo { *best->pcClientVersion, std::nullopt, url, best->pcClientSHA256,
        best->pcClientIsMandatory.value_or(false), notes };
}

std::optional<QString> ClientUpdates::dmgURLVersion(const QString& urlText)
{
    const QUrl url(urlText, QUrl::StrictMode);
    if (!url.isValid() || url.scheme().toLower() != QLatin1String("https"))
        return std::nullopt;
    const QString fileName = url.fileName();
    if (pathExtension(fileName) != QLatin1String("dmg"))
        return std::nullopt;
    // completeBaseName() drops only the last suffix: "client-3.1.4.dmg" becomes "client-3.1.4",
    // where baseName() would stop at "client-3".
    const QStringList pieces = QFileInfo(fileName).completeBaseName().split(QLatin1Char('-'), Qt::SkipEmptyParts);
    // Searched from the end, so "client-1.2-3.4.5.dmg" gives "3.4.5", and in
    // "client-3.1.4-beta.dmg" the trailing "beta" is passed over.
    for (auto piece = pieces.crbegin(); piece != pieces.crend(); ++piece) {
        if (isVersion(*piece))
            return *piece;
    }
    return std::nullopt;
}

// 0.347 gives "35", without a percent sign.
QString ClientUpdates::downloadProgressText(double fraction)
{
    // std::llround rounds halves away from zero.
    return QString::number(std::llround(fraction * 100));
}

// Finding no update is always logged, but alerted only when showLatestAlert is set, as it is for
// the menu's check and not at start-up.
void ClientUpdates::processVersionResponse(const VersionResponse& response, bool showLatestAlert)
{
    const std::optional<UpdateInfo> info = makeUpdateInfo(response, c_.appVersion());
    if (!info) {
        Diagnostics::line(
            QStringLiteral("ℹ️ 当前已是最新客户端版本，或接口未返回有效的 DMG 更新参数"));
        if (showLatestAlert)
            showUpdateAlert(QStringLiteral("暂无更新"), QStringLiteral("当前已经是最新版本"));
        return;
    }
    UpdateManager* manager = &c_.manager;
    MainQueue::async(manager, [manager, info = *info] { manager->offerUpdate(info); });
}

void ClientUpdates::handleUpdateCheckResult(const NetworkResult<VersionResponse>& result)
{
    if (const auto* error = std::get_if<NetworkError>(&result)) {
        // The log gets the message in quoted form, while the alert shows it as it came.
        Diagnostics::line(QStringLiteral("❌ 重新获取客户端更新信息失败：") + quotedInput(error->errorMessage()));
        showUpdateAlert(QStringLiteral("检查更新失败"), error->errorMessage());
        return;
    }
    processVersionResponse(std::get<VersionResponse>(result), true);
}

void ClientUpdates::startUpdateFromDmgURL(const QString& urlText)
{
    const std::optional<QString> version = dmgURLVersion(urlText);
    if (!version)
        return;
    // The version is checked against the running one by the install road.
    const UpdateInfo info { *version, std::nullopt, QUrl(urlText, QUrl::StrictMode), std::nullopt, false,
        std::nullopt };
    UpdateManager* manager = &c_.manager;
    MainQueue::async(manager, [manager, info] { manager->downloadUpdate(info); });
}

void ClientUpdates::showUpdateAlert(const QString& title, const QString& message)
{
    // The lambda holds its own share of the presenter, which keeps it alive until the alert has
    // been shown.
    MainQueue::async([alerts = c_.alerts, title, message] { alerts->showUpdateAlert(title, message); });
}

void ClientUpdates::forwardDownloadProgress()
{
    Native2WebMessageSender* sender = &c_.sender;
    // The handler captures the sender rather than this object, so the sender must live as long as
    // the manager can report states. Progress is read only after the kind is known to be
    // downloading; other states send nothing.
    c_.manager.setStateHandler([sender](const UpdateState& state) {
        if (state.kind() == UpdateState::Case::downloading)
            sender->sendDownloadUpdateProgress(downloadProgressText(*state.progress()));
    });
}

} // namespace qel
