/*
 * Runs the client from start to exit. launch() cleans up, writes the settings, brings up streaming
 * and the image server, and then asks for the version answer; that answer, or its failure, decides
 * whether the main window opens at once, the bundled web package is installed first, or a launch
 * window fetches a package. When the launch window reports completion, a hidden main window is
 * made and the two cross-fade. Callbacks that outlast a call hold the delegate through a QPointer
 * and return to the main queue before they touch it. window_ is set once a main window is on
 * screen, while madeMainWindow_ is set as soon as it exists.
 */
#include "qel/Shell/AppDelegate.h"

#include "QJUpdateKit/UpdateManager.h"
#include "qel/Home/ApplicationShortcuts.h"
#include "qel/Home/AspectRatioMenu.h"
#include "qel/Home/WindowManager.h"
#include "qel/KeyMapping/Files/KeyMappingConfigManager.h"
#include "qel/Platform/BuildValues.h"
#include "qel/Platform/Diagnostics.h"
#include "qel/Platform/MainQueue.h"
#include "qel/Platform/NumericCompare.h"
#include "qel/Platform/Paths.h"
#include "qel/Platform/WindowCentring.h"
#include "qel/Services/CurrentForceInfo.h"
#include "qel/Services/DeviceInfoManager.h"
#include "qel/Services/FileUploader.h"
#include "qel/Services/QELGlobalAPI.h"
#include "qel/Services/QJNetworkManager.h"
#include "qel/Services/SecureStorageManager.h"
#include "qel/Services/SentryService.h"
#include "qel/Services/SettingsManager.h"
#include "qel/Services/WUVUserTool.h"
#include "qel/Shell/ClientUpdates.h"
#include "qel/Shell/LaunchViewController.h"
#include "qel/Shell/LogMessageHandler.h"
#include "qel/Shell/MainWindow.h"
#include "qel/Streaming/CloudPhoneCommunicator.h"
#include "qel/Streaming/StoredUserIdentityProvider.h"
#include "qel/Web/BusyIndicator.h"
#include "qel/Web/LocalImageServer.h"
#include "qel/Web/Native2WebMessageSender.h"
#include "qel/Web/WebContentManager.h"
#include "qel/Web/WebViewController.h"

#include <QCoreApplication>
#include <QDir>
#include <QMenu>
#include <QMenuBar>
#include <QParallelAnimationGroup>
#include <QPropertyAnimation>
#include <QVBoxLayout>

namespace qel {

// Serves as both the threshold a remote package must exceed and the version stored once the
// bundled package is in use, so it has to match the package that ships with the build.
const QString AppDelegate::bundledWebVersion = QStringLiteral("1.202.0");

namespace {

constexpr int launchWindowWidth = 600;
constexpr int launchWindowHeight = 400;
constexpr int defaultFadeMs = 250; // the platform's default animation duration

// The log path and the client options are set before the failure handler is attached. Signing out
// empties the device list, so no device stays connected under the old user's identity.
void setUpSharedStreaming()
{
    CloudPhoneCommunicator& communicator = CloudPhoneCommunicator::shared();
    WUVUserTool::shared().setSignedOutAction([] { CloudPhoneCommunicator::shared().removeAllDevices(); });
    communicator.setupWithLogPath(LogMessageHandler::logFolder());
    communicator.config(CloudPhoneCommunicator::ClientInitOptions::deployed(),
        std::make_shared<StoredUserIdentityProvider>(WUVUserTool::shared()));
    // The handler passes the device ID by value to the main queue, so the page message is sent
    // from there whichever thread reports the failure.
    communicator.setAuthenticationFailureHandler([](const QString& deviceID) {
        MainQueue::async([deviceID] { Native2WebMessageSender::shared().sendTokenAuthFail(deviceID); });
    });
}

void requestSharedVersion(std::function<void(AppDelegate::VersionResult)> completion)
{
    QJNetworkManager::shared().request<VersionResponse>(
        QELGlobalAPI::versionJson(), std::nullopt, std::move(completion));
}

// No start value is set, so Qt takes the window's opacity at the moment the animation starts. A
// main window made at 0.0 therefore fades in from 0.0, and a visible launch window fades out from
// where it stands.
QPropertyAnimation* fade(QWidget* window, double to, int durationMs, QObject* parent)
{
    auto* animation = new QPropertyAnimation(window, "windowOpacity", parent);
    animation->setDuration(durationMs);
    animation->setEndValue(to);
    animation->setEasingCurve(QEasingCurve::InOutQuad);
    return animation;
}

} // namespace

AppDelegate::AppDelegate()
    : AppDelegate(Collaborators {})
{
}

// The members are initialised in their declared order, so collaborators_ is already filled when
// settings_ and webContent_ bind to it. Both are references and cannot be rebound later; an
// injected object must outlive the delegate.
AppDelegate::AppDelegate(Collaborators collaborators, QObject* parent)
    : QObject(parent)
    , collaborators_(std::move(collaborators))
    , settings_(collaborators_.settings ? *collaborators_.settings : SettingsManager::shared())
    , webContent_(collaborators_.webContent ? *collaborators_.webContent : WebContentManager::shared())
{
    // Works on the stored member, because the parameter of nearly the same name has been moved
    // from. Each default is filled in only where the caller left a gap, so the rest of the class
    // can call these functions without testing them.
    Collaborators& c = collaborators_;
    if (!c.requestVersion)
        c.requestVersion = requestSharedVersion;
    if (!c.startCrashReporting)
        c.startCrashReporting = [] { SentryService::shared().startIfNeeded(); };
    if (!c.setUploaderAuthDomain)
        c.setUploaderAuthDomain = [](const QString& domain) { FileUploader::shared().setAuthDomain(domain); };
    if (!c.setUpStreaming)
        c.setUpStreaming = setUpSharedStreaming;
    if (!c.tearDownStreaming)
        c.tearDownStreaming = [] { CloudPhoneCommunicator::shared().destory(); };
    if (!c.startImageServer)
        c.startImageServer = [](std::function<void()> completion) { LocalImageServer::shared().start(completion); };
    if (!c.stopImageServer)
        c.stopImageServer = [] { LocalImageServer::shared().stop(); };
    if (!c.makeMainContent) {
        // The default content uses the manager chosen above, so an injected one serves the page as
        // well as the package decision.
        WebContentManager* manager = &webContent_;
        c.makeMainContent = [manager] { return new WebViewController(std::nullopt, { manager, {} }); };
    }
    if (!c.terminate)
        c.terminate = [] { QCoreApplication::quit(); };
    if (!c.newWindow)
        c.newWindow = [] { WindowManager::shared().createWindow(); };
    if (!c.removeFileLeftovers) {
        c.removeFileLeftovers = [] {
            SecureStorageManager::shared().removeLeftovers(WUVUserTool::userDataFile());
            KeyMappingConfigManager::shared().removeLeftovers();
        };
    }
    if (c.defaultWebPackageURL.isEmpty())
        c.defaultWebPackageURL = QString::fromUtf8(BuildValues::defaultWebPackageUrl);
}

AppDelegate::~AppDelegate()
{
    // Neither window is a child of this object. The QPointers are null if a window has already
    // gone, which makes the delete a no-op, and madeMainWindow_ also covers a main window still
    // waiting to be shown.
    delete launchWindow_;
    delete madeMainWindow_;
}

// The order matters: leftovers go before anything saves again, the settings are written before the
// services start, and the progress handler is in place before the version answer can lead to a
// download. The version request waits for the image server's completion.
void AppDelegate::launch()
{
    Diagnostics::line(QStringLiteral("🚀 应用启动"));
    // This is the one running client (a later start hands over before it gets here), so what
    // an interrupted save left beside a file is nobody's.
    settings_.removeLeftovers();
    collaborators_.removeFileLeftovers();
    LogMessageHandler::pruneOldLogs();
    logCleanupTimer_ = new QTimer(this);
    // QTimer counts in milliseconds: 21600 s becomes 21,600,000 ms, or six hours, which fits an
    // int.
    logCleanupTimer_->setInterval(logCleanupIntervalSeconds * 1000);
    connect(logCleanupTimer_, &QTimer::timeout, this, [] { LogMessageHandler::pruneOldLogs(); });
    logCleanupTimer_->start();
    collaborators_.startCrashReporting();
    writeLaunchSettings();
    updates().forwardDownloadProgress();
    updates().manager().tidyUpEarlierRuns();
    QPointer<AppDelegate> self(this);
    setUpServices([self] {
        if (self)
            self->requestVersionInfo();
    });
}

// Builds the list without storing it, so the values can be checked apart from the settings. A
// machine without a readable MAC address gets "0" rather than a missing entry.
std::vector<std::pair<SettingKey, QString>> AppDelegate::launchSettings(
    const std::optional<QString>& macAddress, const QString& versionCode, const QString& appVersion)
{
    return {
        { SettingKey::macAddress, macAddress.value_or(QStringLiteral("0")) },
        { SettingKey::pcId, QStringLiteral("8787") },
        { SettingKey::pcChannelId, QStringLiteral("17500") },
        { SettingKey::pcPChannelId, QStringLiteral("17505") },
        { SettingKey::nversion, versionCode },
        { SettingKey::clientVersion, appVersion },
    };
}

// Overwrites these keys on every launch, so a version left by an earlier client does not survive
// an upgrade.
void AppDelegate::writeLaunchSettings()
{
    for (const auto& [key, value] : launchSettings(
             DeviceInfoManager::macAddress(), DeviceInfoManager::versionCode(), DeviceInfoManager::appVersion()))
        settings_.set(value, key);
    collaborators_.setUploaderAuthDomain(QString::fromUtf8(BuildValues::apiBaseUrl));
}

// Streaming is set up synchronously, before the image server is started. The completion runs on
// the main queue, and not at all if the delegate is gone by then.
void AppDelegate::setUpServices(std::function<void()> completion)
{
    collaborators_.setUpStreaming();
    // The server reports on its own thread; the delegate is held weakly there.
    QPointer<AppDelegate> self(this);
    // The weak pointer is only carried through the server's thread and is tested on the main
    // queue, where the delegate lives; testing it earlier could race with its destruction.
    collaborators_.startImageServer([self, completion = std::move(completion)] {
        MainQueue::async([self, completion] {
            if (self)
                completion();
        });
    });
}

void AppDelegate::requestVersionInfo()
{
    QPointer<AppDelegate> self(this);
    collaborators_.requestVersion([self](VersionResult result) {
        if (self)
            self->handleVersionResponse(result);
    });
}

// Without a usable answer the client still starts: the launch window gets the default package
// address under the bundled version's number.
void AppDelegate::handleVersionResponse(const VersionResult& result)
{
    const auto* response = std::get_if<VersionResponse>(&result);
    if (!response) {
        showLaunchWindow(collaborators_.defaultWebPackageURL, bundledWebVersion);
        return;
    }
    // The start-up check passes false, so having no newer client is only logged. The offer of a
    // client update and the choice of a web package below are independent of each other.
    updates().processVersionResponse(*response, false);
    if (const std::optional<ForceInfo> record = matchingForceInfo(*response, DeviceInfoManager::appVersion()))
        prepareWebContent(*record);
    else
        showLaunchWindow(collaborators_.defaultWebPackageURL, bundledWebVersion);
}

// Unlike requestVersionInfo(), this leaves the web package and the windows alone; the answer only
// reaches the update check, which reports the outcome in alerts.
void AppDelegate::checkForUpdates()
{
    QPointer<AppDelegate> self(this);
    collaborators_.requestVersion([self](VersionResult result) {
        if (self)
            self->updates().handleUpdateCheckResult(result);
    });
}

// Looked up at each use, so the shared instance is not created when another one was supplied.
ClientUpdates& AppDelegate::updates() const
{
    return collaborators_.updates ? *collaborators_.updates : ClientUpdates::shared();
}

// Versions are compared as text, so "3.1" does not match a record for "3.1.0". The first exact
// match wins, and without one the last record stands in; only a missing or empty list gives
// nothing.
std::optional<ForceInfo> AppDelegate::matchingForceInfo(const VersionResponse& response, const QString& appVersion)
{
    if (!response.forceInfo || response.forceInfo->empty())
        return std::nullopt;
    for (const ForceInfo& record : *response.forceInfo) {
        if (record.pcClientVersion && *record.pcClientVersion == appVersion)
            return record;
    }
    return response.forceInfo->back();
}

// Decides from its arguments alone. With 1.202.0 bundled and a valid address for 1.203.0, an
// installed 1.202.0 leads to the launch window, and an installed, ready 1.203.0 to the main
// window. With 1.202.0 or lower on offer, an installed, ready 1.202.0 opens at once; anything
// else, even an installed 1.203.0, is replaced by the bundled package.
AppDelegate::WebContentPlan AppDelegate::planWebContent(
    const ForceInfo& forceInfo, const std::optional<QString>& installedVersion, bool isReady)
{
    using Kind = WebContentPlan::Kind;
    // Both defaults rank below the bundled version: a record without a web version cannot trigger
    // a download, and a missing stored version never counts as up to date.
    const QString remoteVersion = forceInfo.pcClientWebVersion.value_or(QStringLiteral("1.0.0"));
    const QString installed = installedVersion.value_or(QStringLiteral("1.0"));
    // The package drives the whole native bridge: only an https address is ever fetched.
    QString remoteURL;
    if (forceInfo.pcClientWebDownload) {
        const QUrl url(*forceInfo.pcClientWebDownload, QUrl::StrictMode);
        if (url.isValid() && url.scheme() == QLatin1String("https") && !url.host().isEmpty())
            remoteURL = *forceInfo.pcClientWebDownload;
    }
    if (!remoteURL.isEmpty() && compareNumeric(remoteVersion, bundledWebVersion) > 0) {
        // Any difference in text counts, and so does a matching version whose files are not ready,
        // so a damaged or removed package is fetched again.
        if (installed != remoteVersion || !isReady)
            return { Kind::showLaunchWindow, remoteURL, remoteVersion };
        return { Kind::showMainWindow, {}, {} };
    }
    if (installed == bundledWebVersion && isReady)
        return { Kind::showMainWindow, {}, {} };
    // The remote address and version go along as the fallback in case the bundled package cannot
    // be put in place.
    return { Kind::installBundledContent, remoteURL, remoteVersion };
}

// The record is published before any window is made, so code that runs with the windows can
// already read it.
void AppDelegate::prepareWebContent(const ForceInfo& forceInfo)
{
    setCurrentForceInfo(forceInfo);
    const WebContentPlan plan
        = planWebContent(forceInfo, settings_.string(SettingKey::webVersion), webContent_.isReady());
    switch (plan.kind) {
    case WebContentPlan::Kind::showLaunchWindow:
        showLaunchWindow(plan.urlString, plan.webVersion);
        break;
    case WebContentPlan::Kind::showMainWindow:
        showMainWindowAtOnce();
        break;
    case WebContentPlan::Kind::installBundledContent:
        installBundledContent(plan.urlString, plan.webVersion);
        break;
    }
}

// Exactly one of three ways follows: the main window after success, the launch window with the
// remote package after a failure, or the main window anyway when there is no remote address to
// fall back on.
void AppDelegate::installBundledContent(const QString& remoteURL, const QString& remoteVersion)
{
    QPointer<AppDelegate> self(this);
    webContent_.useBundledContent(
        [self](const QUrl&) {
            if (!self)
                return;
            // Stored only after success. On the next start planWebContent() finds the bundled
            // version installed and, if it is ready, skips this step.
            self->settings_.set(bundledWebVersion, SettingKey::webVersion);
            self->showMainWindowAtOnce();
        },
        [self, remoteURL, remoteVersion](const Error& error) {
            if (!self)
                return;
            if (!remoteURL.isEmpty()) {
                Diagnostics::line(QStringLiteral("⚠️ 内置 Web 包启用失败，尝试下载远端版本：")
                    + error.localizedDescription());
                self->showLaunchWindow(remoteURL, remoteVersion);
                return;
            }
            Diagnostics::line(
                QStringLiteral("❌ 内置 Web 包启用失败，且远端下载地址为空：") + error.localizedDescription());
            self->showMainWindowAtOnce();
        });
}

// The direct road, without a launch window. makeMainWindow() leaves the opacity at 0.0, so the
// window is shown first and then faded in; without the fade it would stay invisible.
void AppDelegate::showMainWindowAtOnce()
{
    MainWindow* mainWindow = makeMainWindow();
    mainWindow->show();
    mainWindow->raise();
    mainWindow->activateWindow();
    fade(mainWindow, 1.0, defaultFadeMs, mainWindow)->start(QAbstractAnimation::DeleteWhenStopped);
    window_ = mainWindow;
}

void AppDelegate::showLaunchWindow(const QString& urlString, const QString& webVersion)
{
    Diagnostics::line(QStringLiteral("🎬 显示启动窗口"));
    auto* launchWindow = new QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    launchWindow->setAttribute(Qt::WA_TranslucentBackground);
    launchWindow->resize(launchWindowWidth, launchWindowHeight);
    // The controller is a child of the launch window and is destroyed with it, so
    // launchViewController_ only observes it.
    auto* controller = new LaunchViewController(webContent_, settings_, launchWindow);
    controller->urlString = urlString;
    controller->webVersion = webVersion;
    auto* layout = new QVBoxLayout(launchWindow);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(controller);
    QPointer<AppDelegate> self(this);
    // The transition is queued rather than called directly, so the controller's own call has
    // returned before its window is faded out and removed.
    controller->completionHandler = [self] {
        MainQueue::async([self] {
            if (self)
                self->transitionToMainWindow();
        });
    };
    centreOnScreen(launchWindow);
    launchWindow->show();
    launchWindow->raise();
    launchWindow->activateWindow();
    launchWindow_ = launchWindow;
    launchViewController_ = controller;
    Diagnostics::line(QStringLiteral("✅ 启动窗口已显示"));
}

// The flag makes a second completion harmless: it would otherwise build another main window. It is
// cleared in cleanUpLaunchWindow(), once the launch window has been taken down.
void AppDelegate::transitionToMainWindow()
{
    if (isTransitioning_) {
        Diagnostics::line(QStringLiteral("⚠️ 过渡已在进行中"));
        return;
    }
    isTransitioning_ = true;
    Diagnostics::line(QStringLiteral("🎬 开始过渡到主窗口"));
    QPointer<MainWindow> mainWindow(makeMainWindow());
    QPointer<AppDelegate> self(this);
    // The main window exists but stays hidden for the 0.5 s. Either object may be destroyed during
    // the wait, so both are tested before the animation starts.
    MainQueue::asyncAfter(crossFadeDelaySeconds, [self, mainWindow] {
        if (self && mainWindow)
            self->animateTransition(mainWindow);
    });
}

// Shows the main window while it is still fully transparent and starts the fades on the next turn
// of the queue. The launch window stays on top by its window flag, so it fades out over the main
// window appearing beneath it.
void AppDelegate::animateTransition(MainWindow* mainWindow)
{
    Diagnostics::line(QStringLiteral("🎬 执行过渡动画"));
    mainWindow->show();
    mainWindow->raise();
    mainWindow->activateWindow();
    QPointer<AppDelegate> self(this);
    QPointer<MainWindow> target(mainWindow);
    MainQueue::async([self, target] {
        if (!self || !target)
            return;
        auto* group = new QParallelAnimationGroup(self);
        // The launch window may already be gone; the main window then fades in alone. Both fades
        // last 500 ms, so the group finishes when they do.
        if (self->launchWindow_)
            group->addAnimation(fade(self->launchWindow_, 0.0, crossFadeMs, group));
        group->addAnimation(fade(target, 1.0, crossFadeMs, group));
        connect(group, &QAbstractAnimation::finished, self, [self] {
            // The clean-up waits for another turn, so the launch window is not removed while the
            // group is still emitting its signal.
            MainQueue::async([self] {
                if (self)
                    self->cleanUpLaunchWindow();
                Diagnostics::line(QStringLiteral("✅ 过渡完成"));
            });
        });
        group->start(QAbstractAnimation::DeleteWhenStopped);
        self->window_ = target;
    });
}

void AppDelegate::cleanUpLaunchWindow()
{
    Diagnostics::line(QStringLiteral("🧹 清理启动窗口"));
    if (!launchWindow_)
        return;
    launchWindow_->hide();
    // Deletion is left to the event loop, so events already under way for the window can finish.
    // The pointers are cleared at once, and bringForward() cannot pick the hidden window.
    launchWindow_->deleteLater();
    launchWindow_ = nullptr;
    launchViewController_ = nullptr;
    isTransitioning_ = false;
    Diagnostics::line(QStringLiteral("✅ 启动窗口已清理"));
}

// Builds the window, its menus and its close rule but does not show it: the caller must call
// show() and raise the opacity from 0.0. The menu actions are connected with the delegate as
// context, so they stop working when it is destroyed.
MainWindow* AppDelegate::makeMainWindow()
{
    Diagnostics::line(QStringLiteral("🔨 创建主窗口"));
    auto* mainWindow = new MainWindow(collaborators_.makeMainContent());
    mainWindow->setWindowTitle(QString::fromUtf8(BuildValues::displayName));
    mainWindow->setShouldClose([this](MainWindow* window) { return windowShouldClose(window); });
    QMenu* appMenu = mainWindow->menuBar()->addMenu(QString::fromUtf8(BuildValues::displayName));
    QAction* newWindow = appMenu->addAction(QStringLiteral("新建窗口"));
    newWindow->setShortcut(QKeySequence::New);
    ApplicationShortcuts::add(*newWindow);
    connect(newWindow, &QAction::triggered, this, [this] { collaborators_.newWindow(); });
    QAction* quit = appMenu->addAction(QStringLiteral("退出 ") + QString::fromUtf8(BuildValues::displayName));
    // Ctrl+Q on every desktop, whatever key scheme its theme reports (Cmd+Q on the Mac).
    quit->setShortcut(QKeySequence(Qt::ControlModifier | Qt::Key_Q));
    ApplicationShortcuts::add(*quit);
    connect(quit, &QAction::triggered, this, [this] { collaborators_.terminate(); });
    auto* checkForUpdates = new QAction(QStringLiteral("检查更新…"), appMenu);
    // Inserted before the quit item, which gives the order new window, check for updates, quit.
    appMenu->insertAction(quit, checkForUpdates);
    connect(checkForUpdates, &QAction::triggered, this, [this] { this->checkForUpdates(); });
    AspectRatioMenu::addItems(*mainWindow->menuBar()->addMenu(QStringLiteral("画面比例")));
    centreOnScreen(mainWindow);
    mainWindow->setWindowOpacity(0.0);
    updates().manager().setMainWindow(mainWindow);
    ++mainWindowsMade_;
    // Recorded before anything is shown, so the destructor can free the window even if the
    // transition never runs.
    madeMainWindow_ = mainWindow;
    Diagnostics::line(QStringLiteral("✅ 主窗口已创建（未显示）"));
    return mainWindow;
}

// The comparison ignores case, so "MIN" minimizes as well. A missing setting or any other text
// means quit.
bool AppDelegate::closePanelMinimizes(const std::optional<QString>& closePanel)
{
    return closePanel && closePanel->toLower() == QLatin1String("min");
}

// The setting is read at each click, so a change applies without a restart. Returning false keeps
// the window itself open in both cases; on the quit road it goes away with the application.
bool AppDelegate::windowShouldClose(MainWindow* window)
{
    if (closePanelMinimizes(settings_.string(SettingKey::closePanel)))
        window->showMinimized();
    else
        collaborators_.terminate();
    return false;
}

void AppDelegate::bringForward()
{
    // window_ is still null until the main window is shown, so a repeated start during loading
    // brings the launch window forward instead.
    QWidget* shown = window_ ? static_cast<QWidget*>(window_.data()) : launchWindow_.data();
    if (!shown) {
        Diagnostics::line(QStringLiteral("⚠️ 重复启动：还没有可显示的窗口"));
        return;
    }
    // Raising a minimized window does not restore it, so it has to be brought back to normal
    // first.
    if (shown->isMinimized())
        shown->showNormal();
    shown->raise();
    shown->activateWindow();
    Diagnostics::line(QStringLiteral("✅ 重复启动：已将窗口置于最前"));
}

// The settings are flushed after streaming and the image server have stopped, so a value stored
// while they shut down still reaches the disk. The timer is null if launch() never ran.
void AppDelegate::shutDown()
{
    collaborators_.tearDownStreaming();
    collaborators_.stopImageServer();
    if (logCleanupTimer_)
        logCleanupTimer_->stop();
    // The settings' writer runs behind the callers; what it still holds goes to disk now.
    settings_.flush();
    Diagnostics::line(QStringLiteral("🛑 应用即将退出"));
}

} // namespace qel
