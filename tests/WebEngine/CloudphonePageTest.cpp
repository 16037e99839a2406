#include "VUDevodi/testing/VUDevodiTestControl.h"
#include "qel/Home/AspectRatioWindowController.h"
#include "qel/Home/WindowActiveManager.h"
#include "qel/Home/WindowManager.h"
#include "qel/KeyMapping/KeyMappingConfigManager.h"
#include "qel/Platform/Bundle.h"
#include "qel/Platform/NotificationCenter.h"
#include "qel/Services/FileUploader.h"
#include "qel/Services/SecureStorageManager.h"
#include "qel/Services/SentryService.h"
#include "qel/Services/SettingsManager.h"
#include "qel/Services/WUVUserTool.h"
#include "qel/Shell/CloudphoneMessageHandler.h"
#include "qel/Shell/FileDialogUploadPanel.h"
#include "qel/Shell/LiveCloudphoneHandlerServices.h"
#include "qel/Shell/WindowMessageHandler.h"
#include "qel/Streaming/CloudPhoneCommunicator.h"
#include "qel/Streaming/DeviceResourceRegistry.h"
#include "qel/Web/LocalImageServer.h"
#include "tests/WebEngine/WebEngineFixture.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QKeyEvent>
#include <QMainWindow>

using namespace qel;
using namespace qel::test;

namespace {

// The packaged page in the web view host, its cloud-phone messages handled over the SDK stand-in.
class CloudphonePageTest : public WebEngineTest {
protected:
    void SetUp() override
    {
        WebEngineTest::SetUp();
        VUDevodiTestControl::reset();
        VUDevodiTestControl::setCallbackDelayMs(1);
        communicator->setupWithLogPath(home.filePath(QStringLiteral("Documents/videoLogs")));
        communicator->config({ std::nullopt, CloudPhoneCommunicator::ClientInitOptions::Area::domestic }, nullptr);
        using T = Web2NativeMessageType;
        for (T type : { T::addCloundphone, T::cloudphoneOpen, T::closeAllCloudphone })
            processor.registerHandler(type, handler);
        processor.registerHandler(T::requestHasOpenPrev, windowHandler);

        const QDir packaged(Bundle::main().resourcePath(QStringLiteral("web")));
        for (const QString& name : packaged.entryList(QDir::Files))
            ASSERT_TRUE(QFile::copy(packaged.filePath(name), packageRoot + QLatin1Char('/') + name));
        ASSERT_TRUE(loadPage(*host, packageRoot + QStringLiteral("/index.html")));
    }
    void TearDown() override
    {
        manager.closeAllWindows();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        WebEngineTest::TearDown();
        communicator->destory();
    }

    QString text(const QString& script) { return evaluate(*host, script).toString(); }

    SettingsManager settings { home.filePath(QStringLiteral("settings.txt")) };
    SentryClient sentryClient;
    SentryService sentry { sentryClient, {}, {} };
    std::unique_ptr<CloudPhoneCommunicator> communicator = std::make_unique<CloudPhoneCommunicator>(sentry, settings);
    NotificationCenter center;
    WindowActiveManager activeManager { center };
    WindowManager manager { StreamWindowServices {
        communicator.get(), &settings, &center, &activeManager, &sentry, &sender } };
    DeviceResourceRegistry registry { [this](qint64 id, const QString& name) {
        manager.openWindow(static_cast<int>(id), name);
    } };
    LocalImageServer imageServer { LocalImageServer::Configuration { &settings, { 0 }, 2000 } };
    SecureStorageManager storage { QStringLiteral("qel.tests.page"),
        [this] { return home.filePath(QStringLiteral("store")); } };
    WUVUserTool userTool { storage, [] {} };
    std::shared_ptr<CloudphoneMessageHandler> handler
        = std::make_shared<CloudphoneMessageHandler>(CloudphoneMessageHandler::Collaborators {
            std::make_shared<LiveCloudphoneHandlerServices>(*communicator, registry, manager), sender, imageServer,
            settings, userTool });
    FileUploader uploader { FileUploader::Environment {} };
    std::shared_ptr<WindowMessageHandler> windowHandler
        = std::make_shared<WindowMessageHandler>(WindowMessageHandler::Collaborators {
            manager, sender, uploader, std::make_shared<FileDialogUploadPanel>(), [](const QUrl&) { return false; } });
};

} // namespace

TEST_F(CloudphonePageTest, ThePageAddsAndOpensAPhoneThatThenStreamsInItsWindow)
{
    text(QStringLiteral("document.getElementById('uid').value = 'u77';"
                        "document.getElementById('token').value = 'T77';"
                        "document.getElementById('device-lines').value = '77,Phone77,10.0.0.77,5555';"
                        "document.getElementById('add-devices').click(); 'ok'"));
    ASSERT_TRUE(waitUntil([&] { return registry.entries.contains(QStringLiteral("77")); }, 5000));
    EXPECT_EQ(registry.entries.value(QStringLiteral("77")).uid, QStringLiteral("u77"));

    text(QStringLiteral("document.querySelector('#device-rows button').click(); 'ok'"));
    ASSERT_TRUE(waitUntil(
        [&] {
            const auto record = VUDevodiTestControl::record(QStringLiteral("77"));
            return manager.windows().size() == 1 && communicator->hasPlayer(QStringLiteral("77")) && record
                && record->realPlayStarts == 1;
        },
        5000));
    EXPECT_EQ(manager.windows().first()->deviceID(), 77);
    EXPECT_TRUE(manager.windows().first()->window()->isVisible());
    EXPECT_EQ(VUDevodiTestControl::record(QStringLiteral("77"))->ipAddress, QStringLiteral("10.0.0.77"));
    EXPECT_FALSE(diagnostics.contains(QStringLiteral("T77")));

    text(QStringLiteral("document.getElementById('query-open').click(); 'ok'"));
    EXPECT_TRUE(waitUntil(
        [&] { return text(QStringLiteral("document.getElementById('open-devices').textContent")) == "已打开：77"; },
        5000));
}

// The page opens a phone whose foreground game the packaged plan package has a plan for; with
// that plan applied, keys of the stream window touch the phone where the plan says.
TEST_F(CloudphonePageTest, APackagedPlanTurnsTheStreamWindowsKeysIntoTouches)
{
    VUDevodiTestControl::setForegroundPackage(QStringLiteral("78"), QStringLiteral("game.demo"));
    text(QStringLiteral("document.getElementById('uid').value = 'u78';"
                        "document.getElementById('token').value = 'T78';"
                        "document.getElementById('device-lines').value = '78,Phone78,10.0.0.78,5555';"
                        "document.getElementById('add-devices').click(); 'ok'"));
    ASSERT_TRUE(waitUntil([&] { return registry.entries.contains(QStringLiteral("78")); }, 5000));
    text(QStringLiteral("document.querySelector('#device-rows button').click(); 'ok'"));
    ASSERT_TRUE(waitUntil(
        [&] { return manager.windows().size() == 1 && communicator->hasPlayer(QStringLiteral("78")); }, 5000));
    AspectRatioWindowController* window = manager.windows().first();
    window->window()->activateWindow();
    ASSERT_TRUE(waitUntil([&] { return window->mainView()->hasFocus(); }));

    std::optional<QString> package;
    communicator->fetchActivePackageName(
        QStringLiteral("78"), [&](const std::optional<QString>& name, const std::optional<Error>&) { package = name; });
    ASSERT_TRUE(waitUntil([&] { return package.has_value(); }));
    KeyMappingConfigManager store(
        KeyMappingConfigManager::Configuration { home.filePath(QStringLiteral("keymapping")), {}, {} });
    std::optional<QList<ImportedKeyMappingPlan>> plans;
    store.loadPlans(*package, [&](KeyMappingResult<QList<ImportedKeyMappingPlan>> result) {
        ASSERT_EQ(failure(result), nullptr);
        plans = std::get<QList<ImportedKeyMappingPlan>>(std::move(result));
    });
    ASSERT_TRUE(waitUntil([&] { return plans.has_value(); }, 10000));
    const auto plan = std::find_if(plans->cbegin(), plans->cend(),
        [](const ImportedKeyMappingPlan& p) { return p.fileName == QStringLiteral("demo_wasd.kmp"); });
    ASSERT_NE(plan, plans->cend());
    window->keyMappingViewModel().applyPlan(*plan, *package, static_cast<int>(plans->size()), false, false);

    // X11 keycodes: J (a tap at 8500, 7600 of 10000) and W (up on the disc at 2000, 7200, radius 1500).
    const auto key = [](QEvent::Type type, int qtKey, quint32 scanCode, const char* typed) {
        QKeyEvent event(type, qtKey, Qt::NoModifier, scanCode, 0, 0, QString::fromLatin1(typed));
        QApplication::sendEvent(QApplication::focusWidget(), &event);
    };
    key(QEvent::KeyPress, Qt::Key_J, 44, "j");
    key(QEvent::KeyRelease, Qt::Key_J, 44, "j");
    key(QEvent::KeyPress, Qt::Key_W, 25, "w");
    key(QEvent::KeyRelease, Qt::Key_W, 25, "w");

    const QJDeviceRecord record = *VUDevodiTestControl::record(QStringLiteral("78"));
    QStringList touches;
    for (const QList<QJTouchObc>& fingers : record.touchMoves) {
        QStringList parts;
        for (const QJTouchObc& finger : fingers)
            parts.append(
                QStringLiteral("%1:%2,%3").arg(finger.index()).arg(finger.x(), 0, 'f', 2).arg(finger.y(), 0, 'f', 2));
        touches.append(parts.join(QLatin1Char(' ')));
    }
    EXPECT_EQ(touches, QStringList({ "0:0.85,0.76", "1:0.20,0.72", "1:0.20,0.57", "1:0.20,0.72" }));
    EXPECT_EQ(record.touchEnds, 2);
    EXPECT_TRUE(record.texts.isEmpty());
}
