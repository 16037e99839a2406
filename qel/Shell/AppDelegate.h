#pragma once

#include "qel/Services/ForceInfo.h"
#include "qel/Services/QJAPIResponse.h"
#include "qel/Services/SettingKey.h"
#include "qel/Services/VersionResponse.h"
#include "qel/Shell/LaunchViewController.h"
#include "qel/Shell/MainWindow.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace qel {

class ClientUpdates;
class Native2WebMessageSender;
class SettingsManager;
class WebContentManager;

// Starts and stops the client: brings the services up in order, chooses from the version
// check which web package the main window loads, shows the launch window while a package is
// fetched, and makes the main window. Main thread only.
class AppDelegate : public QObject {
    Q_OBJECT
public:
    using VersionResult = NetworkResult<VersionResponse>;

    // Everything the start-up reaches; unset members are the process-wide services.
    struct Collaborators {
        SettingsManager* settings = nullptr;
        WebContentManager* webContent = nullptr;
        // Sends the version check; the completion runs on the main queue.
        std::function<void(std::function<void(VersionResult)>)> requestVersion;
        ClientUpdates* updates = nullptr; // the client's side of the self-update; unset: the shared one
        std::function<void()> startCrashReporting;
        std::function<void(const QString& apiBaseURL)> setUploaderAuthDomain;
        // The streaming SDK set-up: log folder, client options, identity provider, failure handler.
        std::function<void()> setUpStreaming;
        std::function<void()> tearDownStreaming;
        // Starts the image server; the completion may run on any thread.
        std::function<void(std::function<void()>)> startImageServer;
        std::function<void()> stopImageServer;
        // The main window's content; unset: a WebViewController over the web package manager.
        std::function<QWidget*()> makeMainContent;
        std::function<void()> terminate; // unset: quit the application loop
        std::function<void()> newWindow; // unset: a window without a device in the stream-window registry
        // Removes what saves cut short by an earlier run left beside the files that are replaced
        // whole, besides the settings'; unset: the user store's and the plan store's.
        std::function<void()> removeFileLeftovers;
        QString defaultWebPackageURL; // empty: the deployment value
    };

    // What the web package decision asks for.
    struct WebContentPlan {
        enum class Kind { showMainWindow, showLaunchWindow, installBundledContent };
        Kind kind = Kind::showMainWindow;
        QString urlString; // showLaunchWindow; installBundledContent: the remote fallback, empty for none
        QString webVersion;
        bool operator==(const WebContentPlan&) const = default;
    };

    static constexpr int logCleanupIntervalSeconds = 21600;
    static constexpr double crossFadeDelaySeconds = 0.5;
    static constexpr int crossFadeMs = 500;

    AppDelegate();
    explicit AppDelegate(Collaborators collaborators, QObject* parent = nullptr);
    ~AppDelegate() override;

    void launch();
    void writeLaunchSettings();
    void setUpServices(std::function<void()> completion);
    void requestVersionInfo();
    void handleVersionResponse(const VersionResult& result);
    // The menu's check: the version request again; its answer goes to the update check.
    void checkForUpdates();
    void prepareWebContent(const ForceInfo& forceInfo);
    void showLaunchWindow(const QString& urlString, const QString& webVersion);
    void transitionToMainWindow();
    MainWindow* makeMainWindow();
    void cleanUpLaunchWindow();
    void shutDown();
    // The main window's close button: miniaturizes or quits as "close-panel" says; never closes.
    bool windowShouldClose(MainWindow* window);
    // A later start of the client: the main window (or, before it, the launch window) comes forward.
    void bringForward();

    MainWindow* window() const { return window_; }
    QWidget* launchWindow() const { return launchWindow_; }
    LaunchViewController* launchViewController() const { return launchViewController_; }
    bool isTransitioning() const { return isTransitioning_; }
    const QTimer* logCleanupTimer() const { return logCleanupTimer_; }
    int mainWindowsMade() const { return mainWindowsMade_; }

    // The pure rules.
    static std::vector<std::pair<SettingKey, QString>> launchSettings(
        const std::optional<QString>& macAddress, const QString& versionCode, const QString& appVersion);
    static std::optional<ForceInfo> matchingForceInfo(const VersionResponse& response, const QString& appVersion);
    static WebContentPlan planWebContent(
        const ForceInfo& forceInfo, const std::optional<QString>& installedVersion, bool isReady);
    static bool closePanelMinimizes(const std::optional<QString>& closePanel);

    static const QString bundledWebVersion;

private:
    void showMainWindowAtOnce();
    void installBundledContent(const QString& remoteURL, const QString& remoteVersion);
    void animateTransition(MainWindow* mainWindow);
    ClientUpdates& updates() const;

    Collaborators collaborators_;
    SettingsManager& settings_;
    WebContentManager& webContent_;

    QPointer<MainWindow> window_;
    QPointer<MainWindow> madeMainWindow_; // the one made, also before it is shown
    QPointer<QWidget> launchWindow_;
    QPointer<LaunchViewController> launchViewController_;
    bool isTransitioning_ = false;
    QTimer* logCleanupTimer_ = nullptr;
    int mainWindowsMade_ = 0;
};

} // namespace qel
