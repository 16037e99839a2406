/*
 * Sends page messages to the cloud phone handler and checks the effect on windows, streams, the
 * image server and the replies. A message goes from handle() through the handler to the services,
 * which act on the communicator, the registry and the window manager; replies collect in
 * page.texts. A phone that was only announced waits in the registry until it is opened, is then
 * added to the communicator, and its window opens through the registry's callback. Opening and
 * streaming finish on later turns of the event loop, so tests wait for them, whereas closing is
 * checked directly after the message. VUDevodiTestControl supplies the SDK's side: what each
 * device was asked to do, and prepared answers.
 */
#include "qel/Home/AspectRatioWindowController.h"
#include "qel/Home/WindowActiveManager.h"
#include "qel/Home/WindowManager.h"
#include "qel/Platform/NotificationCenter.h"
#include "qel/Shell/CloudphoneMessageHandler.h"
#include "qel/Shell/LiveCloudphoneHandlerServices.h"
#include "qel/Streaming/DeviceResourceRegistry.h"
#include "qel/Web/LocalImageServer.h"
#include "tests/Shell/ShellFixture.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QMainWindow>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QScreen>

#include <atomic>
#include <memory>

using namespace qel;
using namespace qel::test;

namespace {

// The handler over the real facade (SDK stand-in), add queue, window registry and image server.
class CloudphoneLiveTest : public ShellFixture {
protected:
    // Runs before the members and the base fixture are destroyed, so windows close while the
    // objects they use still exist.
    ~CloudphoneLiveTest() override
    {
        manager.closeAllWindows();
        // Closed windows may be waiting for deferred deletion. Flushing it here keeps them from
        // outliving the manager and its services.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // The data must be valid JSON, because the parse result is dereferenced without a check.
    void handle(const QString& type, const char* data = "{}")
    {
        handler.handle(message(type, *Json::parse(QByteArray(data))));
    }
    // Keeps the order of the manager's list, which the tests compare exactly. It follows the order
    // of opening, not of the tiles: opening 2 and then a batch of 1, 2, 3 gives 2, 1, 3.
    QList<int> windowIDs() const
    {
        QList<int> ids;
        for (const AspectRatioWindowController* controller : manager.windows())
            ids << controller->deviceID();
        return ids;
    }
    // Returns null when no window has this id, so a test waits for the window before it
    // dereferences the result.
    AspectRatioWindowController* window(int deviceID) const
    {
        for (AspectRatioWindowController* controller : manager.windows()) {
            if (controller->deviceID() == deviceID)
                return controller;
        }
        return nullptr;
    }
    // A device without a record counts as 0 starts, which lets plays() be polled before the device
    // has been added.
    int realPlayStarts(const QString& key) const
    {
        const auto record = VUDevodiTestControl::record(key);
        return record ? record->realPlayStarts : 0;
    }
    // Opened and streaming, as the window's start leaves it.
    bool plays(int deviceID) const
    {
        const QString key = QString::number(deviceID);
        // Exactly one start is required, so this also turns false when a stream was started twice.
        // Tests that close a phone and open it again ask for its player instead.
        return window(deviceID) && communicator->hasPlayer(key) && realPlayStarts(key) == 1;
    }
    QStringList texts(const QString& type) const
    {
        QStringList found;
        for (const QString& text : page.texts) {
            // The closing quote is part of the match: without it "batch-control" would also find
            // "batch-control-status".
            if (text.contains(QStringLiteral("\"type\":\"") + type + QLatin1Char('"')))
                found << text;
        }
        return found;
    }

    // The order of these members matters: each is built from ones above it or from the base
    // fixture, and they are destroyed in reverse, the handler first.
    NotificationCenter center;
    WindowActiveManager activeManager { center };
    // The services are passed as pointers, so what they point to must outlive the manager. The
    // base fixture's objects do, as they are destroyed after this class's members.
    WindowManager manager { StreamWindowServices {
        communicator.get(), &settings, &center, &activeManager, &sentry, &sender } };
    // The registry works with 64-bit ids and the manager with int. The cast would fold a larger id
    // onto a smaller one, so such ids must be turned away before this point.
    DeviceResourceRegistry registry { [this](qint64 id, const QString& name) {
        manager.openWindow(static_cast<int>(id), name);
    } };
    LocalImageServer imageServer { LocalImageServer::Configuration { &settings, { 0 }, 2000 } };
    CloudphoneMessageHandler handler { { std::make_shared<LiveCloudphoneHandlerServices>(
                                             *communicator, registry, manager),
        sender, imageServer, settings, userTool } };
};

} // namespace

TEST_F(CloudphoneLiveTest, AnnouncedPhoneOpensStreamsAndIsThenOnlyBroughtForward)
{
    // The port arrives as text here and is stored as a number; a later test sends it as a number.
    handle("add-cloundphone", R"({"userInfo":{"uid":"u5","token":"T5"},
        "deviceArr":[{"deviceId":41,"devicename":"P41","ip":"10.0.0.41","port":"5555"}]})");
    ASSERT_TRUE(registry.entries.contains("41"));
    EXPECT_EQ(registry.entries.value("41").options->port, 5555);
    // Announcing only records the phone; it is not added until something opens it.
    EXPECT_FALSE(communicator->hasDevice("41"));

    // Carries no address, port or user, so the values checked below must come from the
    // announcement.
    handle("cloudphone-open", R"({"deviceId":41,"devicename":"P41","auth_params":"AP-SECRET"})");
    ASSERT_TRUE(waitUntil([&] { return plays(41); }, 3000));
    const auto record = VUDevodiTestControl::record("41");
    EXPECT_EQ(record->ipAddress, QStringLiteral("10.0.0.41"));
    EXPECT_EQ(record->port, 5555);
    EXPECT_EQ(record->uid, QStringLiteral("u5"));

    // The key is spelled "deviceid" this time and must still name the same phone.
    handle("cloudphone-open", R"({"deviceid":41,"devicename":"P41"})");
    // There is no event to wait for when nothing should happen; this gives a wrong second window
    // or stream the time to appear.
    spin(50);
    EXPECT_EQ(windowIDs(), QList<int> { 41 });
    EXPECT_EQ(realPlayStarts("41"), 1);
    EXPECT_TRUE(capture.contains(QStringLiteral("📱 云机已打开，已将窗口置于最前: P41 (41)")));
    // The auth_params value sent with the first open must not appear in the log.
    EXPECT_FALSE(capture.contains(QStringLiteral("SECRET")));

    // Never announced, never added: nothing opens.
    handle("cloudphone-open", R"({"deviceId":42,"devicename":"P42"})");
    spin(50);
    EXPECT_EQ(windowIDs(), QList<int> { 41 });
    EXPECT_TRUE(page.texts.isEmpty());
}

// A batch that holds an open phone tiles it with the others: its window, still playing its
// stream, comes forward into its tile.
TEST_F(CloudphoneLiveTest, BatchOpenTilesEveryPhoneTheOpenOneIncluded)
{
    for (const char* key : { "1", "2", "3" })
        addDevice(key);
    manager.openWindow(2, QStringLiteral("B"));
    ASSERT_TRUE(waitUntil([&] { return plays(2); }, 3000));
    // Kept to show at the end that the open window really moved into a tile.
    const QRectF before = window(2)->ruleFrame();
    settings.set(
        QStringLiteral(R"({"eachRowSize":3,"autoSize":true,"notAllowExceScreen":true,"showAtMainWindow":true})"),
        SettingKey::frontendArrangeCloudphone);

    handle("more-cloudphone-open", R"({"isSort":true,"deviceArr":[
        {"deviceId":1,"devicename":"A"},{"deviceId":2,"devicename":"B"},{"deviceId":3,"devicename":"C"}]})");
    // Right after the message only the old window exists; 1 and 3 follow on later turns.
    EXPECT_EQ(windowIDs(), QList<int> { 2 });
    ASSERT_TRUE(waitUntil([&] { return plays(1) && plays(3); }, 3000));
    EXPECT_EQ(windowIDs(), (QList<int> { 2, 1, 3 }));
    // Still one start: bringing the window forward did not restart its stream.
    EXPECT_EQ(realPlayStarts("2"), 1);
    EXPECT_TRUE(window(2)->window()->isVisible());

    // Tiled in the batch's order, the open window in the middle tile.
    const QRectF area = QRectF(QGuiApplication::primaryScreen()->availableGeometry());
    // The tile order is that of the message and differs from the opening order checked above.
    const QList<int> order { 1, 2, 3 };
    EXPECT_NEAR(window(1)->ruleFrame().x(), area.x(), 1);
    for (qsizetype i = 1; i < order.size(); ++i) {
        const QRectF left = window(order[i - 1])->ruleFrame();
        const QRectF frame = window(order[i])->ruleFrame();
        // Each tile begins where the one to its left ends, and the next check lines up their far
        // vertical edges. The tolerance of 1 absorbs rounding.
        EXPECT_NEAR(frame.x(), left.x() + left.width(), 1) << order[i];
        EXPECT_NEAR(frame.y() + frame.height(), left.y() + left.height(), 1) << order[i];
        // With eachRowSize 3 a tile gets at most a third of the width: in an area 1500 wide, 500
        // plus the tolerance.
        EXPECT_LE(frame.width(), area.width() / 3 + 1) << order[i];
    }
    EXPECT_NE(window(2)->ruleFrame(), before);
}

// Phones that the page only announced are added through the queue, and then open, stream
// and are tiled as one batch; a phone never announced opens as it did, without a stream.
TEST_F(CloudphoneLiveTest, BatchOpenOfAnnouncedPhonesAddsThemAndStreams)
{
    handle("add-cloundphone", R"({"userInfo":{"uid":"u3","token":"T3"},"deviceArr":[
        {"deviceId":31,"ip":"10.0.0.31","port":5555},{"deviceId":32,"ip":"10.0.0.32","port":5555},
        {"deviceId":33,"ip":"10.0.0.33","port":5555}]})");
    ASSERT_FALSE(communicator->hasDevice("31"));

    // 34 was not announced and stands before 33, so the test also shows that it does not hold up
    // the phones after it.
    handle("more-cloudphone-open", R"({"isSort":true,"deviceArr":[{"deviceId":31,"devicename":"A"},
        {"deviceId":32,"devicename":"B"},{"deviceId":34,"devicename":"D"},{"deviceId":33,"devicename":"C"}]})");
    // 34 is left out of the wait, since it never gets a player and the wait would run out.
    ASSERT_TRUE(waitUntil([&] { return plays(31) && plays(32) && plays(33); }, 3000));
    EXPECT_EQ(windowIDs(), (QList<int> { 31, 32, 34, 33 }));
    EXPECT_FALSE(communicator->hasPlayer("34"));
    EXPECT_EQ(VUDevodiTestControl::record("33")->ipAddress, QStringLiteral("10.0.0.33"));

    // Tiled in the batch's order, five to a row.
    const QRectF area = QRectF(QGuiApplication::primaryScreen()->availableGeometry());
    // 34 takes a tile although it has no stream.
    const QList<int> order { 31, 32, 34, 33 };
    for (qsizetype i = 1; i < order.size(); ++i) {
        const QRectF before = window(order[i - 1])->ruleFrame();
        EXPECT_NEAR(window(order[i])->ruleFrame().x(), before.x() + before.width(), 1) << order[i];
    }
    EXPECT_NEAR(window(31)->ruleFrame().x(), area.x(), 1);
}

TEST_F(CloudphoneLiveTest, BatchControlStartsPausesResumesAndEnds)
{
    for (const char* key : { "5", "6", "7" })
        addDevice(key);
    // A window outside the group, there to be closed when the control starts.
    manager.openWindow(7, QStringLiteral("other"));
    ASSERT_TRUE(waitUntil([&] { return plays(7); }, 3000));

    handle("batch-control", R"({"mainDevice":{"deviceId":5,"deviceName":"Lead"},"deviceArr":[{"deviceId":6}]})");
    // The main phone and the enabled state are set before its window streams, so they can be
    // checked without a wait.
    EXPECT_EQ(communicator->inputSyncMainDeviceID(), QStringLiteral("5"));
    EXPECT_TRUE(communicator->isInputSyncEnabled());
    EXPECT_EQ(texts("batch-control-status"), QStringList { R"({"data":{"status":1},"type":"batch-control-status"})" });
    // The other window closed (its stream stopped), the main phone opens and streams.
    ASSERT_TRUE(waitUntil([&] { return plays(5); }, 3000));
    EXPECT_EQ(windowIDs(), QList<int> { 5 });
    EXPECT_FALSE(communicator->hasPlayer("7"));

    // Status 0 pauses, 1 resumes without naming the main phone again, and 2 ends the control and
    // clears the main phone.
    handle("batch-control-status", R"({"status":0})");
    EXPECT_FALSE(communicator->isInputSyncEnabled());
    handle("batch-control-status", R"({"status":1})");
    EXPECT_TRUE(communicator->isInputSyncEnabled());
    handle("batch-control-status", R"({"status":2})");
    EXPECT_FALSE(communicator->isInputSyncEnabled());
    EXPECT_EQ(communicator->inputSyncMainDeviceID(), std::nullopt);
    // Only the start was reported; changes the page asks for itself are not sent back to it.
    EXPECT_EQ(texts("batch-control-status").size(), 1);

    // A second start finds the main window open: it is only brought forward.
    handle("batch-control", R"({"mainDevice":{"deviceId":5,"deviceName":"Lead"},"deviceArr":[]})");
    EXPECT_TRUE(capture.contains(QStringLiteral("📱 批量输入同步已切换主控窗口: Lead (5)")));
    // The repeated start adds no message, so the one read after closing is new.
    EXPECT_EQ(texts("batch-control-status").size(), 1);

    // Closing everything ends the running synchronisation and tells the page.
    handle("close-all-cloudphone");
    EXPECT_EQ(
        texts("batch-control-status").last(), QStringLiteral(R"({"data":{"status":2},"type":"batch-control-status"})"));
    EXPECT_EQ(communicator->inputSyncMainDeviceID(), std::nullopt);
    EXPECT_TRUE(windowIDs().isEmpty());
}

TEST_F(CloudphoneLiveTest, CloseAllWhileStreamsPlayStopsThemAndKeepsTheDevices)
{
    for (const char* key : { "11", "12" })
        addDevice(key);
    manager.openWindow(11, QStringLiteral("a"));
    manager.openWindow(12, QStringLiteral("b"));
    ASSERT_TRUE(waitUntil([&] { return plays(11) && plays(12); }, 3000));

    handle("close-all-cloudphone");
    EXPECT_TRUE(windowIDs().isEmpty());
    for (const char* key : { "11", "12" }) {
        EXPECT_FALSE(communicator->hasPlayer(key));
        EXPECT_TRUE(communicator->hasDevice(key));
        // One stop for each stream: closing neither misses one nor stops it twice.
        EXPECT_EQ(VUDevodiTestControl::record(key)->realPlayStops, 1);
    }
    EXPECT_TRUE(capture.contains(QStringLiteral("❌ 关闭所有云机")));
    // No synchronisation was running, so closing everything has no end to report.
    EXPECT_TRUE(texts("batch-control-status").isEmpty());

    // A phone can be opened again afterwards.
    handle("cloudphone-open", R"({"deviceId":11,"devicename":"a"})");
    // plays() cannot be used here: the phone has now been started twice.
    ASSERT_TRUE(waitUntil([&] { return window(11) && communicator->hasPlayer("11"); }, 3000));
    // An id beyond the registry's range names no window, not the one its low bits would give.
    handle("close-select-cloudphone", R"({"deviceArr":[4294967307]})");
    // 4294967307 is 2^32 + 11, so cut to 32 bits it would be 11, the phone that is open. The close
    // above must leave that window alone, and this open must not add one.
    handle("cloudphone-open", R"({"deviceId":4294967307,"devicename":"a"})");
    EXPECT_EQ(windowIDs(), QList<int> { 11 });
    handle("close-select-cloudphone", R"({"deviceArr":[11]})");
    EXPECT_TRUE(windowIDs().isEmpty());
}

// Five windows, three of them from one batch: each close closes every window it names and
// stops its stream, and the registry then lists exactly the windows left.
TEST_F(CloudphoneLiveTest, CloseMessagesCloseEveryWindowTheyName)
{
    // kept lists the ids whose windows must remain after the message.
    struct Case {
        const char* name;
        const char* type;
        const char* data;
        QList<int> kept;
    };
    // The last case closes by starting a batch control, which keeps only the window of its main
    // phone, 24.
    const Case cases[] = {
        { "all", "close-all-cloudphone", "{}", {} },
        { "selected", "close-select-cloudphone", R"({"deviceArr":[21,23,24,25]})", { 22 } },
        { "all but the main phone", "batch-control", R"({"mainDevice":{"deviceId":24},"deviceArr":[]})", { 24 } },
    };
    const QList<int> ids { 21, 22, 23, 24, 25 };
    for (int id : ids)
        addDevice(QString::number(id));
    // Asks for a player rather than a single start, because every round starts the same phones
    // again.
    const auto streaming = [&](int id) { return window(id) && communicator->hasPlayer(QString::number(id)); };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        handle("cloudphone-open", R"({"deviceId":21,"devicename":"a"})");
        handle("cloudphone-open", R"({"deviceId":22,"devicename":"b"})");
        handle("more-cloudphone-open", R"({"isSort":true,"deviceArr":[{"deviceId":23,"devicename":"c"},
            {"deviceId":24,"devicename":"d"},{"deviceId":25,"devicename":"e"}]})");
        ASSERT_TRUE(waitUntil([&] { return std::all_of(ids.begin(), ids.end(), streaming); }, 3000));
        // A QPointer becomes null when its window is deleted, so the check after closing can tell
        // a deleted window from a hidden or visible one without touching freed memory.
        QList<QPointer<QMainWindow>> shown;
        for (int id : ids)
            shown << window(id)->window();

        handle(c.type, c.data);
        // Runs the pending deletions now. There is no wait before the checks, so the message
        // itself must have closed the windows.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(windowIDs(), c.kept);
        for (qsizetype i = 0; i < ids.size(); ++i) {
            const bool kept = c.kept.contains(ids[i]);
            EXPECT_EQ(streaming(ids[i]), kept) << ids[i];
            EXPECT_EQ(!shown[i].isNull() && shown[i]->isVisible(), kept) << ids[i];
        }
        // Ends the control that the last case starts; the lines after it close what is left, so
        // each round begins without windows while the devices stay added.
        handle("batch-control-status", R"({"status":2})");
        manager.closeAllWindows();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

TEST_F(CloudphoneLiveTest, PreviewIsStoredInTheImageServerWithItsRotation)
{
    addDevice("21");
    VUDevodiTestControl::rotate("21", QJRotationObc::rotation180);
    // The SDK answers 22 with neither a picture nor an error.
    addDevice("22");
    VUDevodiTestControl::setReply("22", QStringLiteral("getPreview"), QVariant());
    ASSERT_TRUE(VUDevodiTestControl::waitUntilIdle());
    // Set on the server's thread, perhaps after the wait has given up.
    const auto started = std::make_shared<std::atomic<bool>>(false);
    // The flag is captured by value as a shared pointer, so it lives as long as the callback, even
    // if the test has already ended.
    imageServer.start([started] { *started = true; });
    ASSERT_TRUE(waitUntil([&] { return started->load(); }, 3000));

    // Three outcomes in one request: 21 has a picture, 22 gets an empty answer, and 23 was never
    // added, so it fails.
    handle("batch-request-preview", R"({"quality":60,"deviceArr":[21,22,23]})");
    // Two replies for three phones: the failure of 23 only reaches the log, which the next line
    // waits for.
    ASSERT_TRUE(waitUntil([&] { return texts("batch-response-preview").size() == 2; }, 3000));
    ASSERT_TRUE(waitUntil([&] { return capture.contains(QStringLiteral("预览图： deviceID：23 error:")); }, 3000));
    const QStringList replies = texts("batch-response-preview");
    // Compared as sets because the replies may come in either order. The empty answer for 22 is
    // reported with device id 0 and rotation 0, not with its own id.
    EXPECT_EQ(QSet<QString>(replies.begin(), replies.end()),
        (QSet<QString> { R"({"data":{"deviceId":21,"rotation":180},"type":"batch-response-preview"})",
            R"({"data":{"deviceId":0,"rotation":0},"type":"batch-response-preview"})" }));
    EXPECT_EQ(VUDevodiTestControl::record("21")->previews, 1);

    QNetworkAccessManager network;
    // The port is read from the running server, not fixed in the test.
    QNetworkReply* reply = network.get(
        QNetworkRequest(QUrl(QStringLiteral("http://127.0.0.1:%1/screenshot?deviceId=21").arg(imageServer.port()))));
    ASSERT_TRUE(waitUntil([&] { return reply->isFinished(); }, 3000));
    EXPECT_EQ(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
    EXPECT_FALSE(reply->readAll().isEmpty());
    reply->deleteLater();
    imageServer.stop();
}

TEST_F(CloudphoneLiveTest, ShellLineRunsOnTheCloudPhone)
{
    addDevice("31");
    handle("request-adb", R"({"deviceId":31,"msgId":"m1","adbLine":"pm list packages | head -3"})");
    // 32 was never added, yet the page still gets an answer, with status 1 instead of 0.
    handle("request-adb", R"({"deviceId":32,"msgId":"m2","adbLine":"ls"})");
    ASSERT_TRUE(waitUntil([&] { return texts("response-adb").size() == 2; }, 3000));
    // The line reaches the device whole, pipe included, as one command.
    EXPECT_EQ(VUDevodiTestControl::record("31")->shellCommands, QStringList { "pm list packages | head -3" });
    // Searched for rather than compared by position, since the order of the two replies is not
    // fixed. The msgId is returned so that the page can match each reply to its request.
    EXPECT_TRUE(
        texts("response-adb").contains(R"({"data":{"deviceId":31,"msgId":"m1","status":0},"type":"response-adb"})"));
    EXPECT_TRUE(
        texts("response-adb").contains(R"({"data":{"deviceId":32,"msgId":"m2","status":1},"type":"response-adb"})"));
}

TEST_F(CloudphoneLiveTest, DeleteRemovesTheDeviceAndLeavesItsWindow)
{
    addDevice("51");
    manager.openWindow(51, QStringLiteral("x"));
    ASSERT_TRUE(waitUntil([&] { return plays(51); }, 3000));
    handle("request-delete-cloundphone", R"({"deviceArr":[51]})");
    // The device is gone as soon as the message has been handled, while the window stays until
    // something closes it.
    EXPECT_FALSE(communicator->hasDevice("51"));
    EXPECT_EQ(windowIDs(), QList<int> { 51 });
}

TEST_F(CloudphoneLiveTest, NewTokenReachesEveryRegisteredDevice)
{
    // The stored user has the uid u1, the same one that the announcement at the end of this test
    // carries.
    ASSERT_TRUE(storage.saveEncrypted(
        *QJDomesticUser::fromJson(R"({"uid":"u1","token":"login","sign":"old"})"), WUVUserTool::userDataFile()));
    addDevice("61");
    handle("updata-token", R"({"token":"fresh","deviceArr":[61]})");
    // Only the last token is compared, so earlier refreshes of this device do not matter.
    EXPECT_EQ(VUDevodiTestControl::record("61")->refreshedTokens.last(), QStringLiteral("fresh"));
    EXPECT_EQ(texts("response-updata-token"),
        QStringList { R"({"data":{"code":0,"deviceId":61},"type":"response-updata-token"})" });

    // The device list is empty, yet 61 gets the new token: an announcement passes it to devices
    // already registered, not just to those it names.
    handle("add-cloundphone", R"({"userInfo":{"uid":"u1","token":"fresher"},"deviceArr":[]})");
    EXPECT_EQ(VUDevodiTestControl::record("61")->refreshedTokens.last(), QStringLiteral("fresher"));
}
