/*
 * Drives the application's launch, its choice of web content, its windows and menus, and its
 * shutdown through AppDelegate. The first tests call its static rules with tables. The others use
 * a fixture whose collaborators append words to events, and which holds back the completions of
 * the image server and the version request, so that a test decides when they answer. The image
 * server's completion leads to the version request, and the record picked from the answer leads to
 * a download in the launch window, an installation of the packaged copy, or the main window. Much
 * of this goes on after a call returns, so the tests wait before they look.
 */
#include "qel/Shell/AppDelegate.h"
#include "QJUpdateKit/UpdateManager.h"
#include "qel/Home/CommandProcessor.h"
#include "qel/Platform/BuildValues.h"
#include "qel/Platform/Diagnostics.h"
#include "qel/Platform/NotificationName.h"
#include "qel/Platform/Paths.h"
#include "qel/Services/CurrentForceInfo.h"
#include "qel/Services/SecureStorageManager.h"
#include "qel/Services/SettingsManager.h"
#include "qel/Shell/ClientUpdates.h"
#include "qel/Web/WebContentManager.h"
#include "tests/Shell/RecordingUpdateAlerts.h"
#include "tests/Shell/ShellFixture.h"
#include "tests/support/LoopbackServer.h"
#include "tests/support/PlatformKeyPress.h"
#include "tests/support/TestSupport.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <thread>

using namespace qel;
using namespace qel::test;

namespace {

using Kind = AppDelegate::WebContentPlan::Kind;
using Plan = AppDelegate::WebContentPlan;

// Passing std::nullopt leaves a member unset, which is how the tables express a reply that lacks
// it.
ForceInfo record(std::optional<QString> webVersion, std::optional<QString> webDownload,
    std::optional<QString> clientVersion = std::nullopt)
{
    ForceInfo made;
    made.pcClientWebVersion = std::move(webVersion);
    made.pcClientWebDownload = std::move(webDownload);
    made.pcClientVersion = std::move(clientVersion);
    return made;
}

const QString remote = QStringLiteral("https://cdn.example/web-1.210.0.zip");

// The packaged copy is 1.202.0, and "newer" is measured against it part by part as numbers:
// 1.1000.0 is newer although it would sort lower as text. When the packaged copy is chosen, it is
// 1.202.0 that must be installed, not the record's version, so a ready 1.99.0 is still replaced. A
// record without a version is planned as 1.0.0.
TEST(AppDelegateRules, PlanWebContentDecisionTable)
{
    struct Case {
        ForceInfo forceInfo;
        std::optional<QString> installed;
        bool ready;
        Plan expected;
    } cases[] = {
        // A newer package with an address: fetched unless that version is installed and ready.
        { record("1.210.0", remote), std::nullopt, true, { Kind::showLaunchWindow, remote, "1.210.0" } },
        { record("1.210.0", remote), "1.202.0", true, { Kind::showLaunchWindow, remote, "1.210.0" } },
        { record("1.210.0", remote), "1.210.0", false, { Kind::showLaunchWindow, remote, "1.210.0" } },
        { record("1.210.0", remote), "1.210.0", true, { Kind::showMainWindow, {}, {} } },
        { record("1.1000.0", remote), "1.202.0", true, { Kind::showLaunchWindow, remote, "1.1000.0" } },
        // Not newer, or no address: the packaged copy unless it is installed and ready.
        { record("1.202.0", remote), "1.202.0", true, { Kind::showMainWindow, {}, {} } },
        { record("1.202.0", remote), "1.202.0", false, { Kind::installBundledContent, remote, "1.202.0" } },
        { record("1.202.0", remote), std::nullopt, true, { Kind::installBundledContent, remote, "1.202.0" } },
        { record(std::nullopt, remote), "1.202.0", false, { Kind::installBundledContent, remote, "1.0.0" } },
        { record("1.99.0", remote), "1.99.0", true, { Kind::installBundledContent, remote, "1.99.0" } },
        { record("1.210.0", std::nullopt), "1.210.0", true, { Kind::installBundledContent, {}, "1.210.0" } },
        // An address that is not https is never fetched.
        { record("1.210.0", "http://cdn.example/web.zip"), std::nullopt, true,
            { Kind::installBundledContent, {}, "1.210.0" } },
        { record("1.210.0", "file:///tmp/web.zip"), "1.202.0", true, { Kind::showMainWindow, {}, {} } },
    };
    for (const Case& c : cases) {
        // The plan is compared as a whole, so a plan of the right kind with a wrong address or
        // version fails too.
        const Plan plan = AppDelegate::planWebContent(c.forceInfo, c.installed, c.ready);
        EXPECT_TRUE(plan == c.expected) << c.forceInfo.pcClientWebVersion.value_or("-").toStdString() << " "
                                        << c.forceInfo.pcClientWebDownload.value_or("-").toStdString() << " "
                                        << c.installed.value_or("-").toStdString() << " " << c.ready;
    }
}

TEST(AppDelegateRules, MatchingForceInfoTakesTheRunningVersionElseTheLast)
{
    VersionResponse response;
    EXPECT_FALSE(AppDelegate::matchingForceInfo(response, "1.3.0.2"));
    response.forceInfo = std::vector<ForceInfo> {};
    EXPECT_FALSE(AppDelegate::matchingForceInfo(response, "1.3.0.2"));
    response.forceInfo = std::vector<ForceInfo> {
        record("1", std::nullopt, std::nullopt),
        record("2", std::nullopt, "1.3.0.2"),
        record("3", std::nullopt, "1.3.0.2"),
        record("4", std::nullopt, "1.4.0.0"),
    };
    EXPECT_EQ(AppDelegate::matchingForceInfo(response, "1.3.0.2")->pcClientWebVersion, "2");
    EXPECT_EQ(AppDelegate::matchingForceInfo(response, "9.9")->pcClientWebVersion, "4");
}

TEST(AppDelegateRules, LaunchSettingsInTheirOrder)
{
    using Settings = std::vector<std::pair<SettingKey, QString>>;
    // The settings are a sequence of pairs, so their order is part of the comparison and not just
    // their values.
    EXPECT_EQ(AppDelegate::launchSettings(QStringLiteral("02:42:ac:11:00:02"), "1003000002", "1.3.0.2"),
        (Settings { { SettingKey::macAddress, "02:42:ac:11:00:02" }, { SettingKey::pcId, "8787" },
            { SettingKey::pcChannelId, "17500" }, { SettingKey::pcPChannelId, "17505" },
            { SettingKey::nversion, "1003000002" }, { SettingKey::clientVersion, "1.3.0.2" } }));
    // Without a hardware address the first setting is still present, with the text "0".
    EXPECT_EQ(AppDelegate::launchSettings(std::nullopt, "", "1.0").front().second, "0");
}

TEST(AppDelegateRules, ClosePanelMinimizesOnlyForMinInAnyCase)
{
    // The whole value has to be "min" apart from letter case. It is neither trimmed nor matched by
    // its beginning, so " min" and "minimize" don't count.
    const std::pair<std::optional<QString>, bool> cases[] = {
        { "min", true },
        { "MIN", true },
        { "Min", true },
        { std::nullopt, false },
        { "", false },
        { "minimize", false },
        { " min", false },
        { "close", false },
    };
    for (const auto& [value, minimizes] : cases)
        EXPECT_EQ(AppDelegate::closePanelMinimizes(value), minimizes) << value.value_or("<unset>").toStdString();
}

// Holds the collaborators that the delegate gets by address or through callbacks capturing the
// fixture, so they have to live longer than the delegate.
class AppDelegateTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        // updates is declared after delegate and would be destroyed before it. Resetting the
        // delegate here ends it while the objects it was given still exist.
        delegate.reset();
        // The current record lives outside the fixture, so without this line it would carry over
        // into the next test.
        setCurrentForceInfo(std::nullopt);
    }

    // The paths that the manager writes to lie below the temporary home. When bundledCopyExists is
    // false, the packaged copy's path names a folder that isn't there, which is how the tests make
    // its installation fail.
    std::unique_ptr<WebContentManager> makeManager(bool bundledCopyExists)
    {
        WebContentManager::Configuration config;
        config.documentsPath = home.filePath(QStringLiteral("Documents"));
        config.legacyDocumentsPath = home.filePath(QStringLiteral("legacy"));
        config.temporaryPath = home.filePath(QStringLiteral("private/tmp"));
        config.bundledWebPath = bundledCopyExists ? builtBundlePath() + QStringLiteral("/Contents/Resources/web")
                                                  : home.filePath(QStringLiteral("missing-web"));
        auto made = std::make_unique<WebContentManager>(config);
        // Lets the event loop run first, so that work the manager may have queued while being
        // built is done before a test begins.
        spin(20);
        return made;
    }

    // May be called more than once in a test. settings, home and events carry over, so the new
    // delegate finds what the previous one stored, much like a restart of the application.
    void makeDelegate(bool bundledCopyExists = true)
    {
        manager = makeManager(bundledCopyExists);
        AppDelegate::Collaborators c;
        c.settings = &settings;
        c.webContent = manager.get();
        c.requestVersion = [this](std::function<void(AppDelegate::VersionResult)> completion) {
            // Only notes the request and keeps its completion. No answer arrives until a test
            // calls versionCompletion itself.
            events.append("version");
            versionCompletion = std::move(completion);
        };
        c.updates = &updates;
        c.startCrashReporting = [this] { events.append("crash"); };
        c.setUploaderAuthDomain = [this](const QString& domain) { events.append("authDomain:" + domain); };
        c.setUpStreaming = [this] {
            // The word depends on whether the client version is already stored, which makes the
            // rule that settings come before streaming visible in events.
            events.append(settings.string(SettingKey::clientVersion) ? "streaming(after settings)" : "streaming");
        };
        c.tearDownStreaming = [this] { events.append("streaming-down"); };
        c.startImageServer = [this](std::function<void()> completion) {
            events.append("image-server");
            imageServerCompletion = std::move(completion);
        };
        c.stopImageServer = [this] { events.append("image-server-stop"); };
        c.makeMainContent = [] { return new QWidget(); };
        c.terminate = [this] { events.append("terminate"); };
        c.newWindow = [this] { events.append("new-window"); };
        c.defaultWebPackageURL = QStringLiteral("https://default.example/web.zip");
        delegate = std::make_unique<AppDelegate>(c);
    }

    // The main menu's item whose text begins with `text` and that has the shortcut (none when not given).
    static QAction* menuItem(const MainWindow& window, const QString& text, const QKeySequence& shortcut = {})
    {
        for (QAction* menu : window.menuBar()->actions()) {
            // Each entry of the menu bar must own a submenu, because menu() returns null for a
            // plain action.
            for (QAction* item : menu->menu()->actions()) {
                if (item->text().startsWith(text) && item->shortcut() == QKeySequence(shortcut))
                    return item;
            }
        }
        // Callers have to check for null before they trigger the item.
        return nullptr;
    }

    TemporaryHome home;
    SettingsManager settings { home.filePath(QStringLiteral("settings.json")) };
    std::unique_ptr<WebContentManager> manager;
    std::unique_ptr<AppDelegate> delegate;
    QStringList events;
    std::function<void(AppDelegate::VersionResult)> versionCompletion;
    std::function<void()> imageServerCompletion;
    Diagnostics::Capture diagnostics;
    // The update side: a manager of the test's own, alerts answered at once, a recording page.
    QTemporaryDir updateFolder;
    RecordingPage page;
    Native2WebMessageSender sender;
    UpdateManager updateManager { { updateFolder.filePath(QStringLiteral("Updates")),
        updateFolder.filePath(QStringLiteral("qel.app")), {}, [] {} } };
    std::shared_ptr<RecordingUpdateAlerts> alerts = std::make_shared<RecordingUpdateAlerts>();
    // The running client counts as 1.0.0 here, so a record for 1.1.0 is a newer release.
    ClientUpdates updates { { updateManager, sender, alerts, [] { return QStringLiteral("1.0.0"); } } };
};

TEST_F(AppDelegateTest, LaunchRemovesWhatInterruptedSavesLeftBehindAndNothingElse)
{
    const QString userFolder = SecureStorageManager::mainBundleStorageDirectoryPath();
    const QString plans = Paths::dataHome() + QStringLiteral("/DIVazaz/keymapping");
    // A leftover is a final name followed by a dot and six letters, or a hidden folder whose name
    // ends in a dash and six letters. The list after it holds near misses: the final files, the
    // dated damaged copies, and notes.txt.AbCdEf, whose ending fits but whose name is not that of
    // a plan file.
    const QStringList leftovers { home.filePath(QStringLiteral("settings.json.AbCdEf")),
        userFolder + QStringLiteral("/user_data.encrypted.QwErTy"),
        plans + QStringLiteral("/package_configs_1005.rcc.zXcVbN"),
        plans + QStringLiteral("/custom/com.a.game_night.kmp.PoIuYt"),
        plans + QStringLiteral("/selected/com.a.game.smp.MnBvCx"),
        plans + QStringLiteral("/.package_configs_1005-LkJhGf/dir_kmps.dir") };
    const QStringList kept { home.filePath(QStringLiteral("settings.json.damaged-20260101000000")),
        userFolder + QStringLiteral("/user_data.encrypted"),
        userFolder + QStringLiteral("/user_data.encrypted.damaged-20260101000000"),
        plans + QStringLiteral("/custom/com.a.game_night.kmp"), plans + QStringLiteral("/custom/notes.txt.AbCdEf"),
        plans + QStringLiteral("/package_configs_1005/dir_kmps.dir") };
    for (const QString& path : leftovers + kept)
        ASSERT_TRUE(writeFile(path, "x"));

    makeDelegate();
    delegate->launch();
    // Removal may finish after launch returns, so each path is awaited. The kept files are checked
    // last, when the cleanup has had its chance to take them.
    for (const QString& path : leftovers)
        EXPECT_TRUE(waitUntil([&] { return !QFileInfo::exists(path); })) << path.toStdString();
    // The path awaited above is a file inside this folder, and the folder itself has to go as
    // well.
    EXPECT_FALSE(QFileInfo::exists(plans + QStringLiteral("/.package_configs_1005-LkJhGf")));
    for (const QString& path : kept)
        EXPECT_TRUE(QFileInfo::exists(path)) << path.toStdString();
}

TEST_F(AppDelegateTest, LaunchRunsItsStepsInOrderAndChecksTheVersionOnlyOnceTheImageServerReported)
{
    makeDelegate();
    // Starts right before launch, so its first line belongs to launch and not to the construction
    // of the fixture's objects.
    Diagnostics::Capture launchLines;
    delegate->launch();
    // The full list is compared, so an extra step or a version request made too early fails here
    // as well.
    EXPECT_EQ(events,
        QStringList({ "crash", "authDomain:" + QString::fromUtf8(BuildValues::apiBaseUrl), "streaming(after settings)",
            "image-server" }));
    EXPECT_EQ(settings.string(SettingKey::pcId), "8787");
    EXPECT_EQ(settings.string(SettingKey::pcPChannelId), "17505");
    ASSERT_TRUE(delegate->logCleanupTimer());
    EXPECT_TRUE(delegate->logCleanupTimer()->isActive());
    // QTimer counts in milliseconds: 21600 seconds are six hours, or 21,600,000 ms.
    EXPECT_EQ(delegate->logCleanupTimer()->interval(), 21600 * 1000);
    EXPECT_EQ(launchLines.lines().first(), QStringLiteral("🚀 应用启动"));

    // Gives a request that was merely queued time to show up. Checked at once, the next line could
    // pass by accident.
    spin(50);
    EXPECT_FALSE(events.contains("version"));
    // The server reports from its own thread.
    std::thread([completion = imageServerCompletion] { completion(); }).join();
    // The join proves only that the completion returned on its thread. The request may come later
    // through this thread's event loop, so it is awaited.
    ASSERT_TRUE(waitUntil([&] { return events.contains("version"); }));
    // The request was made but has no answer yet, and until then neither window may exist.
    EXPECT_FALSE(delegate->launchWindow());
    EXPECT_FALSE(delegate->window());

    delegate->shutDown();
    // Only the last two words are compared: streaming goes down before the image server stops.
    EXPECT_EQ(events.mid(events.size() - 2), QStringList({ "streaming-down", "image-server-stop" }));
    EXPECT_FALSE(delegate->logCleanupTimer()->isActive());
    EXPECT_EQ(diagnostics.lines().last(), QStringLiteral("🛑 应用即将退出"));
}

TEST_F(AppDelegateTest, QuittingDuringABurstOfSettingsLeavesTheLatestValuesInTheFile)
{
    makeDelegate();
    const QString padding(300, 'v');
    // i % 50 spreads 2000 writes over 50 keys, 40 writes to each. Key 7 receives 7, 57 and so on
    // up to 1957, so the last value of a key ends in 1950 + key, as checked below.
    for (int i = 0; i < 2000; ++i)
        settings.set(padding + QString::number(i), QStringLiteral("burst-%1").arg(i % 50));
    // No event loop runs between the burst and this call, so shutDown itself has to bring any
    // pending write to the file.
    delegate->shutDown();
    // Read as the next start would: the file alone, nothing of the store's memory.
    const QJsonObject onDisk = QJsonDocument::fromJson(readFile(settings.filePath())).object();
    for (int key = 0; key < 50; ++key)
        EXPECT_EQ(onDisk.value(QStringLiteral("burst-%1").arg(key)).toString(), padding + QString::number(1950 + key));
}

TEST_F(AppDelegateTest, AFailedCheckOrNoRecordShowsTheLaunchWindowForTheDefaultPackage)
{
    // The second answer is a success that has no records. It must end just like the failed
    // request: with the default address and the version of the packaged copy.
    const AppDelegate::VersionResult answers[] = { NetworkError::noData(), VersionResponse {} };
    for (const AppDelegate::VersionResult& answer : answers) {
        makeDelegate();
        delegate->handleVersionResponse(answer);
        ASSERT_TRUE(delegate->launchViewController());
        EXPECT_EQ(delegate->launchViewController()->urlString, "https://default.example/web.zip");
        EXPECT_EQ(delegate->launchViewController()->webVersion, "1.202.0");
        EXPECT_TRUE(delegate->launchWindow()->isVisible());
        EXPECT_EQ(delegate->launchWindow()->size(), QSize(600, 400));
        EXPECT_EQ(delegate->mainWindowsMade(), 0);
        // No record was chosen, so none may have been published as the current one.
        EXPECT_FALSE(currentForceInfo());
    }
}

TEST_F(AppDelegateTest, PackagedCopyInstalledOpensTheMainWindowAtOnceAndRecordsItsVersion)
{
    makeDelegate(true);
    const ForceInfo forceInfo = record("1.202.0", remote, "1.3.0.2");
    delegate->prepareWebContent(forceInfo);
    EXPECT_EQ(currentForceInfo(), forceInfo);
    // The installation goes on after prepareWebContent returns, hence the wait with a longer
    // limit.
    ASSERT_TRUE(waitUntil([&] { return delegate->window() != nullptr; }, 8000));
    EXPECT_EQ(settings.string(SettingKey::webVersion), "1.202.0");
    EXPECT_TRUE(manager->isReady());
    EXPECT_FALSE(delegate->launchWindow());
    EXPECT_TRUE(delegate->window()->isVisible());
    EXPECT_EQ(delegate->window()->minimumSize(), QSize(800, 600));
    EXPECT_EQ(delegate->window()->windowTitle(), QString::fromUtf8(BuildValues::displayName));
    // 1325 x 740 where that fits. The test screen is narrower than that even at the minimum
    // width: the window takes its minimum and its frame starts at the screen's left edge, as
    // high as it is and no higher than the screen. The frame is the platform's once the
    // window is on screen.
    const QWidget& shown = *delegate->window();
    const QRect area = shown.screen()->availableGeometry();
    // The geometry expected below holds only on a screen narrower than 1325, so on a wider one the
    // test stops here with a clear cause.
    ASSERT_LT(area.width(), 1325);
    EXPECT_TRUE(waitUntil([&] {
        const QRect frame = shown.frameGeometry();
        // The frame starts at the left edge and is centred vertically. In an area 768 high, a
        // frame of 760 starts (768 - 760) / 2 = 4 below the top.
        return frame.topLeft() == area.topLeft() + QPoint(0, (area.height() - frame.height()) / 2)
            && frame.height() <= area.height();
    })) << shown.frameGeometry().x()
        << "," << shown.frameGeometry().y();
    // The two sides are settled separately: the width drops to the minimum of 800 while the height
    // stays at 740.
    EXPECT_EQ(shown.size(), QSize(800, 740));

    // The next start finds it installed and ready: no second install.
    makeDelegate(true);
    // The version in settings and the files below home are still there. The window is expected
    // without waiting, which an installation in between would not allow, and the count is 1
    // because the new delegate counts its own windows.
    delegate->prepareWebContent(forceInfo);
    EXPECT_TRUE(delegate->window());
    EXPECT_EQ(delegate->mainWindowsMade(), 1);
}

TEST_F(AppDelegateTest, PackagedCopyFailingFetchesTheRecordsPackageOrOpensTheMainWindow)
{
    makeDelegate(false);
    // 1.202.0 is not newer than the packaged copy, so that copy is tried first although the record
    // has an address. The address is used only once the installation has failed.
    delegate->prepareWebContent(record("1.202.0", remote));
    ASSERT_TRUE(waitUntil([&] { return delegate->launchViewController() != nullptr; }, 8000));
    EXPECT_EQ(delegate->launchViewController()->urlString, remote);
    EXPECT_EQ(delegate->launchViewController()->webVersion, "1.202.0");
    EXPECT_TRUE(
        diagnostics.contains(QStringLiteral("⚠️ 内置 Web 包启用失败，尝试下载远端版本：")));
    EXPECT_EQ(delegate->mainWindowsMade(), 0);

    makeDelegate(false);
    // With no packaged copy and no address there is nothing left to try. The main window opens all
    // the same, and no web version is recorded because nothing was installed.
    delegate->prepareWebContent(record("1.202.0", std::nullopt));
    ASSERT_TRUE(waitUntil([&] { return delegate->window() != nullptr; }, 8000));
    EXPECT_TRUE(diagnostics.contains(QStringLiteral("❌ 内置 Web 包启用失败，且远端下载地址为空：")));
    EXPECT_FALSE(delegate->launchWindow());
    EXPECT_FALSE(settings.string(SettingKey::webVersion));
}

TEST_F(AppDelegateTest, TheLaunchWindowHandsOverWithTheCrossFadeAndOneMainWindow)
{
    makeDelegate();
    delegate->showLaunchWindow(QStringLiteral("https://default.example/web.zip"), QStringLiteral("1.202.0"));
    QElapsedTimer clock;
    clock.start();
    delegate->transitionToMainWindow();
    EXPECT_EQ(delegate->mainWindowsMade(), 1);
    EXPECT_TRUE(delegate->isTransitioning());
    // A second call during the transition may only log its warning. Building another main window
    // would raise the count checked below to 2.
    delegate->transitionToMainWindow();
    EXPECT_TRUE(diagnostics.contains(QStringLiteral("⚠️ 过渡已在进行中")));
    EXPECT_EQ(delegate->mainWindowsMade(), 1);

    ASSERT_TRUE(waitUntil([&] { return diagnostics.contains(QStringLiteral("🎬 执行过渡动画")); }, 3000));
    // The clock started before the transition, so these are lower bounds: the fade begins after
    // about half a second and ends about half a second later. 490 and 990 leave a little room for
    // timer precision, and 2500 catches a transition that drags.
    EXPECT_GE(clock.elapsed(), 490);
    ASSERT_TRUE(waitUntil([&] { return diagnostics.contains(QStringLiteral("✅ 过渡完成")); }, 3000));
    EXPECT_GE(clock.elapsed(), 990);
    EXPECT_LT(clock.elapsed(), 2500);
    // By the end the launch window has been given up, and the main window made at the start is the
    // one left, fully opaque.
    EXPECT_FALSE(delegate->launchWindow());
    EXPECT_FALSE(delegate->isTransitioning());
    ASSERT_TRUE(delegate->window());
    EXPECT_TRUE(delegate->window()->isVisible());
    EXPECT_DOUBLE_EQ(delegate->window()->windowOpacity(), 1.0);
    EXPECT_EQ(delegate->mainWindowsMade(), 1);
}

TEST_F(AppDelegateTest, TheCloseButtonMinimizesOrQuitsAndNeverClosesTheWindow)
{
    const std::pair<std::optional<QString>, bool> cases[]
        = { { "Min", true }, { std::nullopt, false }, { "x", false } };
    for (const auto& [closePanel, minimizes] : cases) {
        makeDelegate();
        // settings outlives each round's delegate, so the value has to be written every time, the
        // unset one included. Otherwise "Min" from the first round would still apply in the
        // second.
        settings.set(closePanel, SettingKey::closePanel);
        MainWindow* window = delegate->makeMainWindow();
        window->show();
        events.clear();
        // close() returns false whenever the close event is refused, which holds for both
        // outcomes. The setting only decides whether the window is minimized or termination is
        // requested.
        EXPECT_FALSE(window->close());
        EXPECT_TRUE(window->isVisible());
        EXPECT_EQ(window->isMinimized(), minimizes);
        EXPECT_EQ(events.contains("terminate"), !minimizes);
        // makeMainWindow leaves the window to its caller, and it has to go before the next round
        // replaces the delegate behind it.
        delete window;
    }
}

TEST_F(AppDelegateTest, TheMenusQuitItemQuits)
{
    makeDelegate();
    std::unique_ptr<MainWindow> window(delegate->makeMainWindow());
    // On macOS Qt's ControlModifier means the Command key, so there this is Command+Q.
    QAction* quit = menuItem(*window, "退出", QKeySequence(Qt::ControlModifier | Qt::Key_Q));
    ASSERT_TRUE(quit);
    quit->trigger();
    EXPECT_EQ(events, QStringList({ "terminate" }));
}

TEST_F(AppDelegateTest, TheMenusNewWindowItemOpensAWindow)
{
    makeDelegate();
    std::unique_ptr<MainWindow> window(delegate->makeMainWindow());
    QAction* newWindow = menuItem(*window, "新建窗口", QKeySequence::New);
    ASSERT_TRUE(newWindow);
    newWindow->trigger();
    EXPECT_EQ(events, QStringList({ "new-window" }));
}

// The menu's shortcuts work in every window of the client, not only in the main window.
TEST_F(AppDelegateTest, TheMenusShortcutsWorkInEveryWindow)
{
    makeDelegate();
    std::unique_ptr<MainWindow> window(delegate->makeMainWindow());
    window->show();
    // A separate top-level widget without a parent or a menu of its own. StrongFocus lets it take
    // the keyboard focus, which a plain QWidget does not accept by default.
    QWidget other;
    other.setFocusPolicy(Qt::StrongFocus);
    other.show();
    other.activateWindow();
    // Keys go to the active window. Without this wait they could still reach the main window, and
    // the test would pass without proving anything.
    ASSERT_TRUE(waitUntil([&] { return other.isActiveWindow() && other.hasFocus(); }));
    events.clear();
    EXPECT_TRUE(platformKeyClick(Qt::Key_N, Qt::ControlModifier));
    EXPECT_TRUE(platformKeyClick(Qt::Key_Q, Qt::ControlModifier));
    EXPECT_EQ(events, (QStringList { "new-window", "terminate" }));
}

TEST_F(AppDelegateTest, TheMenusAspectRatioItemsSendTheirRatioToEveryWindow)
{
    makeDelegate();
    std::unique_ptr<MainWindow> window(delegate->makeMainWindow());
    std::vector<AspectRatioCommand> sent;
    const auto token
        = NotificationCenter::shared().addObserver(NotificationName::aspectRatioCommand, [&](const Notification& n) {
              // A notification that can't be read as a command is recorded as { -1, 0 } and not
              // skipped, so it fails the checks on device and ratio below.
              sent.push_back(AspectRatioCommand::from(n).value_or(AspectRatioCommand { -1, 0 }));
          });
    QAction* wide = menuItem(*window, "16:9");
    ASSERT_TRUE(wide);
    wide->trigger();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].deviceID, 0);
    // The doubles are compared exactly, so the command has to carry the full quotient 16.0 / 9.0
    // and not a rounded 1.78.
    EXPECT_EQ(sent[0].aspectRatio, 16.0 / 9.0);
}

TEST_F(AppDelegateTest, TheMenusUpdateCheckReportsAFailedOrAnEmptyAnswerInAnAlert)
{
    makeDelegate();
    std::unique_ptr<MainWindow> window(delegate->makeMainWindow());
    QAction* check = menuItem(*window, "检查更新…");
    ASSERT_TRUE(check);

    check->trigger();
    ASSERT_TRUE(versionCompletion);
    const NetworkError failure = NetworkError::server(502, QStringLiteral("网关错误"));
    // std::exchange empties versionCompletion before calling it. The assertion after the second
    // trigger therefore proves that a new request was made and doesn't find the old completion.
    std::exchange(versionCompletion, {})(failure);
    ASSERT_TRUE(waitUntil([&] { return alerts->alerts.size() == 1; }));
    EXPECT_EQ(alerts->alerts[0], qMakePair(QStringLiteral("检查更新失败"), failure.errorMessage()));
    EXPECT_TRUE(diagnostics.contains(QStringLiteral("❌ 重新获取客户端更新信息失败：") + failure.errorMessage()));

    check->trigger();
    ASSERT_TRUE(versionCompletion);
    std::exchange(versionCompletion, {})(VersionResponse {});
    ASSERT_TRUE(waitUntil([&] { return alerts->alerts.size() == 2; }));
    // An answer without records is a success, so the user is told that the client is up to date
    // and sees no error.
    EXPECT_EQ(alerts->alerts[1], qMakePair(QStringLiteral("暂无更新"), QStringLiteral("当前已经是最新版本")));
    // The menu's check leaves the web content alone and offers nothing.
    EXPECT_FALSE(delegate->launchWindow());
    // The one window counted is the one this test made itself.
    EXPECT_EQ(delegate->mainWindowsMade(), 1);
    EXPECT_EQ(updateManager.state(), UpdateState::idle());
    EXPECT_EQ(events, QStringList({ "version", "version" }));
}

TEST_F(AppDelegateTest, TheLaunchOffersANewerReleaseSilentlyAndForwardsDownloadProgressToThePage)
{
    makeDelegate();
    sender.setWebView(&page);
    delegate->launch();
    // The record names the packaged web version and no web address, so its only news is the client
    // release: 1.1.0 against the running 1.0.0.
    ForceInfo newer = record("1.202.0", std::nullopt, "1.1.0");
    newer.pcClientDownload = QStringLiteral("https://cdn.example/qel-1.1.0.dmg");
    VersionResponse answer;
    answer.forceInfo = std::vector { newer };
    // The answer is handed over directly. The request that launch leads to is never made here,
    // because the image server's completion is kept and not called.
    delegate->handleVersionResponse(answer);
    ASSERT_TRUE(waitUntil([&] { return updateManager.pendingUpdate().has_value(); }));
    EXPECT_EQ(updateManager.pendingUpdate()->version, "1.1.0");
    // The web content still follows the answer's record.
    EXPECT_EQ(currentForceInfo(), newer);
    // The same empty answer that raises an alert after a menu check must only leave a log line
    // during launch.
    delegate->handleVersionResponse(VersionResponse {});
    spin(20);
    EXPECT_TRUE(alerts->alerts.isEmpty());
    EXPECT_TRUE(diagnostics.contains(
        QStringLiteral("ℹ️ 当前已是最新客户端版本，或接口未返回有效的 DMG 更新参数")));

    // Only the download's states reach the page, as whole percentages.
    LoopbackServer::trustTestCertificateAuthority();
    LoopbackServer server { LoopbackServer::Scheme::https };
    server.setDefault("/qel-1.1.0.dmg", { 200, {}, QByteArray(64 * 1024, 'd') });
    // Takes the offered release away first. The download below then works on a package from the
    // local server and not on the record's address.
    updateManager.takePendingUpdate();
    updateManager.downloadUpdate(
        { "1.1.0", std::nullopt, QUrl(server.baseUrl() + "/qel-1.1.0.dmg"), std::nullopt, false, std::nullopt });
    ASSERT_TRUE(waitUntil([&] { return updateManager.downloadedPackage().has_value(); }));
    ASSERT_TRUE(waitUntil([&] {
        // Progress travels as text, so the comparison is with "100". The last message may arrive
        // after the package is ready, which is why it is awaited separately.
        const QList<QJsonObject> sent = page.ofType("download-update-progress");
        return !sent.isEmpty() && sent.last().value("data").toObject().value("progress") == "100";
    }));
    // Equal counts mean that no message of another type was sent to the page.
    EXPECT_EQ(page.messages.size(), page.ofType("download-update-progress").size());
    EXPECT_EQ(page.ofType("download-update-progress").first().value("data").toObject().value("progress"), "0");
}

} // namespace
