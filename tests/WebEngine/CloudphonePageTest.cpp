/*
 * Runs the packaged web page in a real web view and follows its button clicks into the native
 * side: the page's messages reach the registered handlers, which fill the device registry, open
 * stream windows through the window manager and start players through the communicator. What would
 * reach the phone is then read back from the test control's per-device records. Page, SDK and
 * windows answer asynchronously, so most steps wait for a condition before the next one relies on
 * it. Two tests go on to the key mapping, one applying a plan directly and one editing it through
 * the panel.
 */
#include "VUDevodi/testing/VUDevodiTestControl.h"
#include "qel/Home/AspectRatioWindowController.h"
#include "qel/Home/WindowActiveManager.h"
#include "qel/Home/WindowManager.h"
#include "qel/KeyMapping/Editor/KeyMappingDialogPresenter.h"
#include "qel/KeyMapping/Editor/KeyMappingPanelView.h"
#include "qel/KeyMapping/Files/KeyMappingConfigManager.h"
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
#include "qel/Shell/SettingMessageHandler.h"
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
#include <QMouseEvent>
#include <QPushButton>
#include <QToolButton>
#include <QWindow>

using namespace qel;
using namespace qel::test;

namespace {

// The key-mapping editor's dialogs, for flows that must not need one: each question is
// recorded and answered no.
class UnaskedKeyMappingDialogs : public KeyMappingDialogPresenter {
public:
    std::optional<QString> askNewPlanName(const QString& planName) override
    {
        asked.append(planName);
        return std::nullopt;
    }
    bool confirmPlanDeletion(const QString& planName) override
    {
        asked.append(planName);
        return false;
    }
    bool confirmSaveWithOmissions(const QString& omissions) override
    {
        asked.append(omissions);
        return false;
    }
    // All three questions go to one list, so an empty list proves that no dialog of any kind was
    // requested.
    QStringList asked;
};

// The packaged page in the web view host, its cloud-phone messages handled over the SDK stand-in.
class CloudphonePageTest : public WebEngineTest {
protected:
    void SetUp() override
    {
        WebEngineTest::SetUp();
        // The control's state outlives a single test, so it is cleared before the communicator is
        // set up and starts using it.
        VUDevodiTestControl::reset();
        VUDevodiTestControl::setCallbackDelayMs(1);
        communicator->setupWithLogPath(home.filePath(QStringLiteral("Documents/videoLogs")));
        communicator->config({ std::nullopt, CloudPhoneCommunicator::ClientInitOptions::Area::domestic }, nullptr);
        using T = Web2NativeMessageType;
        // Handlers are registered before the page is loaded at the end, because the page sends
        // messages while starting: it announces its remembered phones without any click.
        for (T type : { T::addCloundphone, T::cloudphoneOpen, T::closeAllCloudphone })
            processor.registerHandler(type, handler);
        processor.registerHandler(T::requestHasOpenPrev, windowHandler);
        for (T type : { T::set, T::macGet })
            processor.registerHandler(type, settingHandler);

        // The page is served from a copy in the test's package root. QFile::copy refuses to
        // overwrite, so a file name already present there fails the set-up, as does any file that
        // cannot be read.
        const QDir packaged(Bundle::main().resourcePath(QStringLiteral("web")));
        for (const QString& name : packaged.entryList(QDir::Files))
            ASSERT_TRUE(QFile::copy(packaged.filePath(name), packageRoot + QLatin1Char('/') + name));
        ASSERT_TRUE(loadPage(*host, packageRoot + QStringLiteral("/index.html")));
    }
    void TearDown() override
    {
        // Windows go first, while the communicator they use still exists. Their deferred deletions
        // are delivered by hand on the next line, since no event loop is left running here to do
        // it, and only at the end is the communicator shut down.
        manager.closeAllWindows();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        WebEngineTest::TearDown();
        communicator->destory();
    }

    // Scripts run for their effect end in 'ok' so that they too evaluate to a plain string.
    QString text(const QString& script) { return evaluate(*host, script).toString(); }

    // The page adds the phone, whose foreground app is a game, and opens it: `window` is its
    // stream window, playing and holding the focus.
    void openGamePhone(const QString& device, AspectRatioWindowController*& window)
    {
        // Set before the phone is opened, so that any later query for the foreground app finds the
        // game. The function returns the window through a reference because the fatal assertions
        // need a void function; callers wrap it in ASSERT_NO_FATAL_FAILURE to stop when it fails.
        VUDevodiTestControl::setForegroundPackage(device, QStringLiteral("game.demo"));
        text(QStringLiteral("document.getElementById('uid').value = 'u%1';"
                            "document.getElementById('token').value = 'T%1';"
                            "document.getElementById('device-lines').value = '%1,Phone%1,10.0.0.%1,5555';"
                            "document.getElementById('add-devices').click(); 'ok'")
                 .arg(device));
        // The entry shows that the add message has been handled; opening the phone before that
        // would find nothing registered.
        ASSERT_TRUE(waitUntil([&] { return registry.entries.contains(device); }, 5000));
        // Clicks the first button among the rows, which is the right one as long as the page lists
        // a single phone.
        text(QStringLiteral("document.querySelector('#device-rows button').click(); 'ok'"));
        ASSERT_TRUE(waitUntil([&] { return manager.windows().size() == 1 && communicator->hasPlayer(device); }, 5000));
        window = manager.windows().first();
        // Activation is only a request to the window system. The wait for focus matters because
        // typeKey sends to whichever widget has it.
        window->window()->activateWindow();
        ASSERT_TRUE(waitUntil([&] { return window->mainView()->hasFocus(); }));
    }

    // A key pressed and released where the focus is; `scanCode` is its X11 keycode.
    static void typeKey(int qtKey, quint32 scanCode, const char* typed)
    {
        // Needs a focused widget. Events are delivered synchronously, so the widget has handled
        // both press and release when this returns.
        for (const QEvent::Type type : { QEvent::KeyPress, QEvent::KeyRelease }) {
            QKeyEvent event(type, qtKey, Qt::NoModifier, scanCode, 0, 0, QString::fromLatin1(typed));
            QApplication::sendEvent(QApplication::focusWidget(), &event);
        }
    }

    // Members are built in this order and destroyed in reverse. Later ones keep references or
    // pointers to earlier ones, so moving a declaration can leave an object using one that is not
    // built yet or already gone.
    SettingsManager settings { home.filePath(QStringLiteral("settings.txt")) };
    SentryClient sentryClient;
    SentryService sentry { sentryClient, {}, {} };
    std::unique_ptr<CloudPhoneCommunicator> communicator = std::make_unique<CloudPhoneCommunicator>(sentry, settings);
    NotificationCenter center;
    WindowActiveManager activeManager { center };
    // The plan store in the temporary home, with the application's packaged plans.
    KeyMappingConfigManager keyMappingStore { KeyMappingConfigManager::Configuration {
        home.filePath(QStringLiteral("keymapping")), {}, {} } };
    // Shared with the window manager, so that a test can still read the recorded questions.
    std::shared_ptr<UnaskedKeyMappingDialogs> keyMappingDialogs = std::make_shared<UnaskedKeyMappingDialogs>();
    WindowManager manager { StreamWindowServices { communicator.get(), &settings, &center, &activeManager, &sentry,
        &sender, {}, &keyMappingStore, keyMappingDialogs } };
    // Links the registry to the windows: opening a device there calls back into the manager, which
    // must therefore be declared first. The id is narrowed to the int that windows use.
    DeviceResourceRegistry registry { [this](qint64 id, const QString& name) {
        manager.openWindow(static_cast<int>(id), name);
    } };
    LocalImageServer imageServer { LocalImageServer::Configuration { &settings, { 0 }, 2000 } };
    SecureStorageManager storage { QStringLiteral("qel.tests.page"),
        [this] { return home.filePath(QStringLiteral("store")); } };
    // Works on the same storage object that the tests read, so a sign-in made through the page can
    // be checked there directly.
    WUVUserTool userTool { storage, [] {} };
    std::shared_ptr<CloudphoneMessageHandler> handler
        = std::make_shared<CloudphoneMessageHandler>(CloudphoneMessageHandler::Collaborators {
            std::make_shared<LiveCloudphoneHandlerServices>(*communicator, registry, manager), sender, imageServer,
            settings, userTool });
    FileUploader uploader { FileUploader::Environment {} };
    std::shared_ptr<SettingMessageHandler> settingHandler
        = std::make_shared<SettingMessageHandler>(settings, userTool, *communicator, sender);
    std::shared_ptr<WindowMessageHandler> windowHandler
        = std::make_shared<WindowMessageHandler>(WindowMessageHandler::Collaborators {
            manager, sender, uploader, std::make_shared<FileDialogUploadPanel>(), [](const QUrl&) { return false; } });
};

} // namespace

TEST_F(CloudphonePageTest, ThePageAddsAndOpensAPhoneThatThenStreamsInItsWindow)
{
    // The first field of the device line becomes the registry key and the third the address handed
    // to the SDK, as the checks below show.
    text(QStringLiteral("document.getElementById('uid').value = 'u77';"
                        "document.getElementById('token').value = 'T77';"
                        "document.getElementById('device-lines').value = '77,Phone77,10.0.0.77,5555';"
                        "document.getElementById('add-devices').click(); 'ok'"));
    ASSERT_TRUE(waitUntil([&] { return registry.entries.contains(QStringLiteral("77")); }, 5000));
    EXPECT_EQ(registry.entries.value(QStringLiteral("77")).uid, QStringLiteral("u77"));

    text(QStringLiteral("document.querySelector('#device-rows button').click(); 'ok'"));
    // Window, player and stream start come at different moments, so they are awaited together. The
    // record is tested before use because it may not exist yet, and exactly one start is accepted.
    ASSERT_TRUE(waitUntil(
        [&] {
            const auto record = VUDevodiTestControl::record(QStringLiteral("77"));
            return manager.windows().size() == 1 && communicator->hasPlayer(QStringLiteral("77")) && record
                && record->realPlayStarts == 1;
        },
        5000));
    // The page and registry know the phone as the text "77"; its window carries the number 77.
    EXPECT_EQ(manager.windows().first()->deviceID(), 77);
    EXPECT_TRUE(manager.windows().first()->window()->isVisible());
    EXPECT_EQ(VUDevodiTestControl::record(QStringLiteral("77"))->ipAddress, QStringLiteral("10.0.0.77"));
    // The token went through page, messages and handlers, and must not have been logged on the
    // way.
    EXPECT_FALSE(diagnostics.contains(QStringLiteral("T77")));

    // A full round trip: the page asks the native side which phones are open and writes the reply
    // into its own text, which is polled until it arrives.
    text(QStringLiteral("document.getElementById('query-open').click(); 'ok'"));
    EXPECT_TRUE(waitUntil(
        [&] { return text(QStringLiteral("document.getElementById('open-devices').textContent")) == "已打开：77"; },
        5000));
}

// What the user typed comes back at the next start through the client's settings: the user
// signed in and sealed at rest, the phone list in the clear, the phones announced again.
TEST_F(CloudphonePageTest, ThePageKeepsWhatWasTypedAcrossAReload)
{
    // The token is a distinctive text, so that searching the log and the settings file for it
    // cannot match something else.
    text(QStringLiteral("document.getElementById('uid').value = 'u76';"
                        "document.getElementById('token').value = 'T76-secret';"
                        "document.getElementById('device-lines').value = '76,Phone76,10.0.0.76,5555';"
                        "document.getElementById('add-devices').click(); 'ok'"));
    ASSERT_TRUE(waitUntil([&] { return registry.entries.contains(QStringLiteral("76")); }, 5000));
    // Signed in before the add, which finds the user whose sign it keeps.
    const auto user = storage.loadEncrypted(WUVUserTool::userDataFile());
    ASSERT_TRUE(user);
    EXPECT_EQ(user->uid(), QStringLiteral("u76"));
    EXPECT_EQ(user->sign(), QStringLiteral("T76-secret"));
    EXPECT_FALSE(diagnostics.contains(QStringLiteral("未找到本地用户数据")));
    EXPECT_FALSE(diagnostics.contains(QStringLiteral("读取加密数据失败")));
    EXPECT_FALSE(diagnostics.contains(QStringLiteral("T76-secret")));
    // Forces pending settings out to disk; otherwise the file could lack the token merely because
    // nothing had been written yet.
    settings.flush();
    EXPECT_FALSE(readFile(home.filePath(QStringLiteral("settings.txt"))).contains("T76-secret"));
    EXPECT_EQ(settings.string(QStringLiteral("frontend-device-lines")), QStringLiteral("76,Phone76,10.0.0.76,5555"));

    // Emptied so that the entry awaited after the reload can come only from the page announcing
    // the phone again, not from the first add.
    registry.entries.clear();
    ASSERT_TRUE(loadPage(*host, packageRoot + QStringLiteral("/index.html")));
    ASSERT_TRUE(waitUntil([&] { return registry.entries.contains(QStringLiteral("76")); }, 5000));
    EXPECT_EQ(text(QStringLiteral("document.getElementById('uid').value")), QStringLiteral("u76"));
    EXPECT_EQ(text(QStringLiteral("document.getElementById('token').value")), QStringLiteral("T76-secret"));
    EXPECT_EQ(text(QStringLiteral("document.getElementById('device-lines').value")),
        QStringLiteral("76,Phone76,10.0.0.76,5555"));
    // The restored data must be usable too: the phone opens without anything being typed again.
    text(QStringLiteral("document.querySelector('#device-rows button').click(); 'ok'"));
    ASSERT_TRUE(waitUntil([&] { return communicator->hasPlayer(QStringLiteral("76")); }, 5000));
}

// The page opens a phone whose foreground game the packaged plan package has a plan for; with
// that plan applied, keys of the stream window touch the phone where the plan says.
TEST_F(CloudphonePageTest, APackagedPlanTurnsTheStreamWindowsKeysIntoTouches)
{
    AspectRatioWindowController* window = nullptr;
    ASSERT_NO_FATAL_FAILURE(openGamePhone(QStringLiteral("78"), window));

    std::optional<QString> package;
    communicator->fetchActivePackageName(
        QStringLiteral("78"), [&](const std::optional<QString>& name, const std::optional<Error>&) { package = name; });
    ASSERT_TRUE(waitUntil([&] { return package.has_value(); }));
    // A second store over the same folder as the fixture's, used to obtain the plans without going
    // through the panel.
    KeyMappingConfigManager store(
        KeyMappingConfigManager::Configuration { home.filePath(QStringLiteral("keymapping")), {}, {} });
    std::optional<QList<ImportedKeyMappingPlan>> plans;
    // A fatal assertion inside the lambda leaves only the lambda. On failure the plans stay unset,
    // and the wait below then ends the test.
    store.loadPlans(*package, [&](Result<KeyMappingLoadedPlans> result) {
        ASSERT_EQ(failure(result), nullptr);
        plans = std::get<KeyMappingLoadedPlans>(std::move(result)).plans;
    });
    ASSERT_TRUE(waitUntil([&] { return plans.has_value(); }, 10000));
    // Looked up by file name, since the package has more than one plan and their order is not
    // assumed.
    const auto plan = std::find_if(plans->cbegin(), plans->cend(),
        [](const ImportedKeyMappingPlan& p) { return p.fileName == QStringLiteral("demo_wasd.kmp"); });
    ASSERT_NE(plan, plans->cend());
    window->keyMappingViewModel().applyPlan(*plan, *package, static_cast<int>(plans->size()), false, false);

    // J (a tap at 8500, 7600 of 10000) and W (up on the disc at 2000, 7200, radius 1500).
    typeKey(Qt::Key_J, 44, "j");
    typeKey(Qt::Key_W, 25, "w");

    // Read without waiting, so the touches must have been sent by the time the key events return.
    const QJDeviceRecord record = *VUDevodiTestControl::record(QStringLiteral("78"));
    QStringList touches;
    // Each entry of touchMoves is one call with its list of fingers, written here as index:x,y and
    // joined by spaces when there are several.
    for (const QList<QJTouchObc>& fingers : record.touchMoves) {
        QStringList parts;
        for (const QJTouchObc& finger : fingers)
            parts.append(
                QStringLiteral("%1:%2,%3").arg(finger.index()).arg(finger.x(), 0, 'f', 2).arg(finger.y(), 0, 'f', 2));
        touches.append(parts.join(QLatin1Char(' ')));
    }
    // J touches once with finger 0 at 8500/10000 = 0.85 and 7600/10000 = 0.76. W uses finger 1: it
    // lands on the disc's centre (0.20, 0.72), slides up by the radius to 0.72 - 0.15 = 0.57, then
    // returns to the centre. Each key ends its own touch, hence two ends.
    EXPECT_EQ(touches, QStringList({ "0:0.85,0.76", "1:0.20,0.72", "1:0.20,0.57", "1:0.20,0.72" }));
    EXPECT_EQ(record.touchEnds, 2);
    // Mapped keys must not also be typed into the phone as text.
    EXPECT_TRUE(record.texts.isEmpty());
}

// The page opens a phone running a game; the key-mapping panel opens with the game's plan, the
// user gives one of its taps a new key and saves, and with the panel closed that key taps the
// phone where the tap is.
TEST_F(CloudphonePageTest, AKeyAssignedAndSavedInThePanelTapsThePhone)
{
    const QString device = QStringLiteral("79");
    AspectRatioWindowController* window = nullptr;
    ASSERT_NO_FATAL_FAILURE(openGamePhone(device, window));

    // The panel opens on the foreground game's first plan.
    window->controlButtons()->button(ControlButtonID::keyboardMapping)->click();
    KeyMappingViewModel& model = window->keyMappingViewModel();
    // The status text appears once the plan is loaded and applied, so the mappings can be searched
    // after it. On a timeout the actual text is printed.
    ASSERT_TRUE(waitUntil(
        [&] {
            return model.keyMappingStatusText == QStringLiteral("已应用 demo_wasd.kmp，共 7 个按键，可选 2 个方案");
        },
        10000))
        << model.keyMappingStatusText.toStdString();
    // 74 is the Windows virtual-key code of J, equal to its ASCII value.
    const auto j = std::find_if(model.keyMappings.cbegin(), model.keyMappings.cend(),
        [](const KeyMappingItem& item) { return item.windowsKey == 74; });
    ASSERT_NE(j, model.keyMappings.cend());
    // Copied because assigning a new key changes the model's list; the id and position are needed
    // until the end of the test.
    const KeyMappingItem tap = *j;
    const KeyMappingOverlayView* overlay = window->keyMappingEditor().keyMappingOverlayContainer();
    // Opening the panel changes the layout. The click position is valid only once the overlay
    // matches the view and the marker lies over its point: normalized 0.85 on an overlay 1000 wide
    // means x = 850.
    ASSERT_TRUE(waitUntil([&] {
        const KeyMappingMarkerView* marker = overlay->marker(tap.id());
        return overlay->size() == window->mainView()->size() && window->keyMappingPanel()->width() == 280 && marker
            && marker->geometry().contains(
                QPointF(tap.normalizedPoint.x() * overlay->width(), tap.normalizedPoint.y() * overlay->height())
                    .toPoint());
    }));
    // Lets the delayed handling of that resize finish too, so that it cannot disturb the click or
    // the key capture.
    spin(AspectRatioWindowController::liveResizeSettleMs + 100);

    // A click on J's marker, then N: J's tap is N's now.
    const KeyMappingMarkerView* marker = overlay->marker(tap.id());
    // The click goes to the native window rather than to the marker, so Qt itself picks the widget
    // under the point, and a marker covered by something else would be noticed. The centre is
    // therefore given in window coordinates. On release the left button is the cause of the event
    // but no longer among those held.
    const QPoint at = marker->mapTo(window->window(), marker->rect().center());
    QWindow* handle = window->window()->windowHandle();
    for (const QEvent::Type type : { QEvent::MouseButtonPress, QEvent::MouseButtonRelease }) {
        QMouseEvent event(type, QPointF(at), handle->mapToGlobal(QPointF(at)), Qt::LeftButton,
            type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(handle, &event);
    }
    // Checked before typing, since N counts as an assignment only while a capture is pending.
    ASSERT_TRUE(model.pendingKeyCapture());
    typeKey(Qt::Key_N, 57, "n");
    ASSERT_TRUE(waitUntil([&] { return model.keyMappingStatusText == QStringLiteral("已设置按键：N"); }, 3000))
        << model.keyMappingStatusText.toStdString();

    // A successful save closes the panel by itself, so its disappearance is the signal to wait
    // for.
    window->keyMappingEditor().keyMappingPanelView()->saveButton()->click();
    ASSERT_TRUE(waitUntil([&] { return !window->isKeyMappingPanelVisible(); }, 5000))
        << model.keyMappingStatusText.toStdString();
    EXPECT_TRUE(keyMappingDialogs->asked.isEmpty());
    // The changed plan is stored under custom as the package name, an underscore and the plan's
    // file name.
    EXPECT_TRUE(QFile::exists(home.filePath(QStringLiteral("keymapping/custom/game.demo_demo_wasd.kmp"))));

    // Playing: N taps where J's tap is; J taps nothing any more.
    ASSERT_TRUE(waitUntil([&] { return window->mainView()->hasFocus(); }));
    // The record accumulates over the whole test, so only touches added after this count belong to
    // the two keys.
    const qsizetype before = VUDevodiTestControl::record(device)->touchMoves.size();
    typeKey(Qt::Key_J, 44, "j");
    typeKey(Qt::Key_N, 57, "n");
    const QJDeviceRecord record = *VUDevodiTestControl::record(device);
    // One new entry for two keys: J adds none and N adds one. Being fatal, the check also
    // guarantees that there is a last entry to read.
    ASSERT_EQ(record.touchMoves.size(), before + 1);
    const QList<QJTouchObc>& touched = record.touchMoves.last();
    ASSERT_EQ(touched.size(), 1);
    // The tolerance is half a percent of the view, so a tap at 0.85 may arrive between 0.845 and
    // 0.855.
    EXPECT_NEAR(touched.first().x(), tap.normalizedPoint.x(), 0.005);
    EXPECT_NEAR(touched.first().y(), tap.normalizedPoint.y(), 0.005);
    EXPECT_EQ(record.touchBegins, record.touchEnds);
    // J, now unmapped, reaches the phone as typed text, while N is consumed by its tap and leaves
    // none.
    EXPECT_EQ(record.texts, QStringList { QStringLiteral("j") });
}
