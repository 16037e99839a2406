/*
 * Drives the message handler with JSON messages like those from the web page and checks three
 * results: calls made on the services, texts sent back to the page, and captured log lines. A
 * recording fake stands in for devices and windows, while settings, encrypted storage and the
 * image server are the real classes working under test names and paths. Comparing the whole call
 * list fixes the order of calls as well as their content. Work that the handler queues, or that
 * completes on another thread, shows up only after the test runs the event loop, so those tests
 * spin or wait before they compare.
 */
#include "qel/Shell/CloudphoneMessageHandler.h"
#include "qel/Platform/Diagnostics.h"
#include "qel/Services/SettingsManager.h"
#include "qel/Services/WUVUserTool.h"
#include "qel/Shell/CloudphoneMessageFields.h"
#include "qel/Web/LocalImageServer.h"
#include "qel/Web/Native2WebMessageSender.h"
#include "tests/Shell/ShellFixture.h"
#include "tests/support/TestSupport.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

using namespace qel;
using namespace qel::test;

namespace {

// The request id is left empty, which is why the expected replies carry only data and type. The
// data must be valid JSON because the parse result is dereferenced unchecked.
Web2NativeMessage message(const QString& type, const char* dataJson = "{}")
{
    return Web2NativeMessage { type, std::nullopt, *Json::parse(QByteArray(dataJson)) };
}

// Records what the handler asks of the facade, the add queue and the windows. Completions come
// from a thread of their own, as the SDK's do.
class RecordingServices : public CloudphoneHandlerServices {
public:
    void refreshUserToken() override { calls << "refreshUserToken"; }
    void removeDevice(const QString& key) override { calls << "remove " + key; }
    // Three outcomes can be set up: a key in previews gives an image, a key in
    // previewsWithoutImage gives neither image nor error, and any other key gives an error.
    void capturePreview(const QString& key, qint64 quality, PreviewCompletion completion) override
    {
        calls << QStringLiteral("preview %1 q%2").arg(key).arg(quality);
        std::optional<Preview> preview = previews.contains(key) ? std::optional(previews.value(key)) : std::nullopt;
        std::optional<Error> error;
        if (!preview && !previewsWithoutImage.contains(key))
            error = Error(QStringLiteral("CloudPhoneCommunicator.loadDeviceSnapshot"), -1);
        // The lambda copies the completion and its arguments, so the detached thread does not
        // touch this object and may outlive the call.
        std::thread([=] { completion(preview, key, error); }).detach();
    }
    void sendShellLine(const QString& line, const QString& key, CommandCompletion completion) override
    {
        calls << "shell " + key + " " + line;
        std::optional<Error> error;
        // A line is recorded before this check, so a device that is not registered still appears
        // in calls and then fails through its completion.
        if (!registered.contains(key))
            error = Error(QStringLiteral("CloudPhoneCommunicator.sendCommand"), -1);
        std::thread([=] { completion(error); }).detach();
    }
    std::optional<QString> inputSyncMainDeviceID() const override { return syncMain; }
    void configureInputSync(const QString& main, const QStringList& members) override
    {
        // Remembering the main device makes synchronisation look active to later messages in the
        // same test, until stopInputSync resets it.
        syncMain = main;
        calls << "configure " + main + " [" + members.join(",") + "]";
    }
    void setInputSyncEnabled(bool enabled) override { calls << (enabled ? "enable" : "pause"); }
    void stopInputSync() override
    {
        syncMain.reset();
        calls << "stop";
    }
    void setDeviceEntry(const QString& key, const std::optional<CloudPhoneCommunicator::DeviceOptions>& options,
        const QString& uid, const QString& token) override
    {
        // Missing options are written as "-", so a device recorded without an address differs from
        // one that was not recorded.
        const QString address
            = options ? QStringLiteral("%1:%2").arg(options->hostStr.value_or("")).arg(options->port.value_or(0)) : "-";
        calls << "entry " + key + " " + address + " " + uid + " " + token;
    }
    void requestOpen(qint64 id, const QString& name) override
    {
        calls << QStringLiteral("requestOpen %1 %2").arg(id).arg(name);
    }
    // Announced phones are added at once; those in failedAdds fail.
    bool requestAdd(qint64 id, std::function<void(bool)> completion) override
    {
        // False means there is nothing to add: no call is recorded and the completion does not
        // run, so the caller must carry on by itself.
        if (!announced.contains(id))
            return false;
        calls << QStringLiteral("add %1").arg(id);
        // The completion runs before requestAdd returns, so the handler has to cope with an add
        // that finishes inside its own loop.
        completion(!failedAdds.contains(id));
        return true;
    }
    bool activateWindow(qint64 id) override
    {
        // The attempt is recorded even when it fails. A false result tells the handler that no
        // window is open for this id.
        calls << QStringLiteral("activate %1").arg(id);
        return visible.contains(id);
    }
    AspectRatioWindowController* openWindow(qint64 id, const QString& name) override
    {
        calls << QStringLiteral("open %1 %2").arg(id).arg(name);
        // No real window exists in these tests. The null pointer still counts as an entry in the
        // list that arrangeWindows measures.
        return nullptr;
    }
    void closeAllWindows() override { calls << "closeAll"; }
    void closeAllWindows(qint64 except) override { calls << QStringLiteral("closeAllExcept %1").arg(except); }
    void closeWindows(const QList<qint64>& ids) override { calls << "close " + CloudphoneMessageFields::listText(ids); }
    void arrangeWindows(
        const QList<AspectRatioWindowController*>& controllers, const CloudPhoneWindowArrangement& arrangement) override
    {
        calls << QStringLiteral("arrange %1 per row %2").arg(controllers.size()).arg(arrangement.eachRowSize);
    }
    void refreshInputSyncToolbarItems() override { calls << "refreshToolbars"; }

    QStringList calls;
    QSet<QString> registered;
    QSet<qint64> visible;
    QSet<qint64> announced;
    QSet<qint64> failedAdds;
    QHash<QString, Preview> previews;
    QSet<QString> previewsWithoutImage;
    std::optional<QString> syncMain;
};

// Each test gets a fresh handler with its own storage, settings and recorders, so calls and log
// lines do not carry over between tests.
class CloudphoneMessageHandlerTest : public ::testing::Test {
protected:
    CloudphoneMessageHandlerTest() { sender.setWebView(&page); }

    void handle(const QString& type, const char* data = "{}") { handler.handle(message(type, data)); }
    // The default sign "old" differs from the login token, so a later look at the stored sign
    // shows whether a message replaced it.
    void storeUser(const char* json = R"({"uid":"u1","token":"login","sign":"old"})")
    {
        ASSERT_TRUE(storage.saveEncrypted(*QJDomesticUser::fromJson(json), WUVUserTool::userDataFile()));
    }
    // Reads the encrypted file again instead of asking userTool, so it proves what was saved.
    // Without a stored user, or without a sign, it returns nothing.
    std::optional<QString> storedSign() const
    {
        auto user = storage.loadEncrypted(WUVUserTool::userDataFile());
        return user ? user->sign() : std::nullopt;
    }

    // Members are built in this order and destroyed in reverse. home must precede settings, which
    // takes its file path from it, storage must precede userTool, and handler comes last because
    // it is built from the others.
    TemporaryHome home;
    Diagnostics::Capture capture;
    RecordingPage page;
    Native2WebMessageSender sender;
    SettingsManager settings { home.filePath(QStringLiteral("settings.json")) };
    LocalImageServer imageServer { LocalImageServer::Configuration { &settings, { 0 }, 2000 } };
    SecureStorageManager storage { QStringLiteral("com.qel.test.cloudphone") };
    WUVUserTool userTool { storage, [] {} };
    std::shared_ptr<RecordingServices> services = std::make_shared<RecordingServices>();
    CloudphoneMessageHandler handler { { services, sender, imageServer, settings, userTool } };
};

} // namespace

TEST_F(CloudphoneMessageHandlerTest, AddRecordsSignTokenAndEachEntry)
{
    storeUser();
    // The four entries cover a complete device, an id given as text, an id under the second
    // spelling with a port out of range, and an empty ip.
    handle("add-cloundphone", R"({"userInfo":{"uid":"u9","token":"T9"},"deviceArr":[
        {"deviceId":12,"ip":"10.0.0.5","port":"5555"},
        {"deviceId":"12","deviceid":12},
        {"deviceid":13,"ip":"10.0.0.6","port":70000},
        {"deviceId":14,"ip":"","port":5555}]})");
    EXPECT_EQ(storedSign(), QStringLiteral("T9"));
    // The token refresh comes before the entries. Device 12 appears once: the second entry has a
    // text deviceId, and the numeric deviceid beside it does not rescue it. Devices 13 and 14 are
    // still recorded, with no address, because only their ip or port is unusable.
    EXPECT_EQ(services->calls,
        (QStringList { "refreshUserToken", "entry 12 10.0.0.5:5555 u9 T9", "entry 13 - u9 T9", "entry 14 - u9 T9" }));
    EXPECT_TRUE(capture.contains(
        QStringLiteral(R"(⚠️ add-cloundphone 设备参数不完整: {"deviceId":"12","deviceid":12})")));
    EXPECT_FALSE(capture.contains(QStringLiteral("T9")));
    EXPECT_TRUE(page.texts.isEmpty());
}

TEST_F(CloudphoneMessageHandlerTest, AddWithoutStoredUserStillRefreshesAndRecords)
{
    handle("add-cloundphone", R"({"userInfo":{"uid":"u9","token":"T9"},"deviceArr":[{"deviceId":1}]})");
    EXPECT_TRUE(
        capture.contains(QStringLiteral("⚠️ add-cloundphone 未找到本地用户数据，无法同步 sign")));
    // No user was ever stored: nothing failed to read.
    EXPECT_FALSE(capture.contains(QStringLiteral("读取加密数据失败")));
    // A device with nothing but an id is enough for an entry, and the missing local user stops
    // neither the refresh nor the entry.
    EXPECT_EQ(services->calls, (QStringList { "refreshUserToken", "entry 1 - u9 T9" }));
}

TEST_F(CloudphoneMessageHandlerTest, AddWithIncompleteDataRecordsNothingAndHidesTheToken)
{
    storeUser();
    // In turn: no uid, a token that is not text, a list element that is not an object, no list at
    // all, and data that is not an object. Each one must reject the whole message before anything
    // is stored.
    for (const char* data : {
             R"({"userInfo":{"token":"SECRET"},"deviceArr":[{"deviceId":1}]})",
             R"({"userInfo":{"uid":"u","token":7},"deviceArr":[{"deviceId":1}]})",
             R"({"userInfo":{"uid":"u","token":"SECRET"},"deviceArr":[1]})",
             R"({"userInfo":{"uid":"u","token":"SECRET"}})",
             R"([1,2])",
         }) {
        handle("add-cloundphone", data);
    }
    EXPECT_TRUE(services->calls.isEmpty());
    EXPECT_EQ(storedSign(), QStringLiteral("old"));
    EXPECT_EQ(capture.lines().filter(QStringLiteral("❌ add-cloundphone 参数不完整: ")).size(), 5);
    // The first payload is logged without its token, which leaves userInfo as an empty object.
    EXPECT_TRUE(capture.contains(
        QStringLiteral(R"(❌ add-cloundphone 参数不完整: {"deviceArr":[{"deviceId":1}],"userInfo":{}})")));
    // This line comes from the array payload, which is described as an empty object.
    EXPECT_TRUE(capture.contains(QStringLiteral("❌ add-cloundphone 参数不完整: {}")));
    EXPECT_FALSE(capture.contains(QStringLiteral("SECRET")));
}

TEST_F(CloudphoneMessageHandlerTest, UpdateTokenRepliesPerDevice)
{
    storeUser();
    handle("updata-token", R"({"token":"NEW","deviceArr":[7,8]})");
    EXPECT_EQ(storedSign(), QStringLiteral("NEW"));
    EXPECT_EQ(services->calls, QStringList { "refreshUserToken" });
    // One reply goes out per listed device, in list order, with code 0 for success. The id returns
    // as a number, as it was sent.
    EXPECT_EQ(page.texts,
        (QStringList { R"({"data":{"code":0,"deviceId":7},"type":"response-updata-token"})",
            R"({"data":{"code":0,"deviceId":8},"type":"response-updata-token"})" }));

    // An empty list still stores and refreshes, and answers nothing.
    page.texts.clear();
    handle("updata-token", R"({"token":"NEWER","deviceArr":[]})");
    EXPECT_EQ(storedSign(), QStringLiteral("NEWER"));
    // Two calls in total means one refresh per message, not one per device.
    EXPECT_EQ(services->calls.size(), 2);
    EXPECT_TRUE(page.texts.isEmpty());
}

TEST_F(CloudphoneMessageHandlerTest, UpdateTokenFailures)
{
    handle("updata-token", R"({"token":"NEW","deviceArr":[7]})");
    EXPECT_TRUE(capture.contains(QStringLiteral("⚠️ updata-token 未找到本地用户数据")));
    // Without a stored user there is nothing to update, so every listed device is answered with
    // code -1.
    EXPECT_EQ(page.texts, QStringList { R"({"data":{"code":-1,"deviceId":7},"type":"response-updata-token"})" });

    // A store that cannot seal reads the user but fails to save it: no refresh.
    storeUser();
    // This store uses the same keychain service name as the fixture's, so it can find the user
    // saved just above; only the function it is given returns no bytes.
    SecureStorageManager broken(storage.keychainService(), SecureStorageManager::mainBundleStorageDirectoryPath,
        [](int) { return std::optional<QByteArray>(); });
    WUVUserTool brokenTool(broken, [] {});
    CloudphoneMessageHandler failing({ services, sender, imageServer, settings, brokenTool });
    page.texts.clear();
    failing.handle(message("updata-token", R"({"token":"NEW","deviceArr":[9]})"));
    EXPECT_TRUE(capture.contains(QStringLiteral("❌ updata-token 更新本地 sign 失败")));
    EXPECT_EQ(page.texts, QStringList { R"({"data":{"code":-1,"deviceId":9},"type":"response-updata-token"})" });
    // Covers both failures so far: neither the missing user nor the failed save may lead to a
    // token refresh.
    EXPECT_TRUE(services->calls.isEmpty());
    EXPECT_EQ(storedSign(), QStringLiteral("old"));

    // A missing token or one bad list element rejects the message as a whole. Device 9 gets no -1
    // reply this time, so the page still holds just the one text from before.
    for (const char* data : { R"({"deviceArr":[9]})", R"({"token":"x","deviceArr":[9,"a"]})" })
        handle("updata-token", data);
    EXPECT_EQ(capture.lines().filter(QStringLiteral("❌ updata-token 参数不完整")).size(), 2);
    EXPECT_EQ(page.texts.size(), 1);
}

TEST_F(CloudphoneMessageHandlerTest, DeleteRemovesEachDevice)
{
    handle("request-delete-cloundphone", R"({"deviceArr":[3,4]})");
    EXPECT_EQ(services->calls, (QStringList { "remove 3", "remove 4" }));
    // A list sent as text is refused, not read as one id, and the token is left out of the logged
    // data.
    handle("request-delete-cloundphone", R"({"deviceArr":"3","token":"SECRET"})");
    EXPECT_TRUE(capture.contains(QStringLiteral(R"(❌ request-delete-cloundphone 参数不完整: {"deviceArr":"3"})")));
    EXPECT_EQ(services->calls.size(), 2);
}

TEST_F(CloudphoneMessageHandlerTest, OpenBringsForwardOrAsksTheQueue)
{
    services->visible = { 5 };
    handle("cloudphone-open", R"({"deviceId":5,"devicename":"P5","auth_params":"AP-SECRET","userInfo":{"token":"S"}})");
    handle("cloudphone-open", R"({"deviceId":"x","deviceid":6,"devicename":"P6"})");
    // Activation is tried first. For 5 it succeeds and the work ends there; for 6 it returns
    // false, so the handler asks for an open. The text "x" is no usable id, so 6 is taken from
    // deviceid.
    EXPECT_EQ(services->calls, (QStringList { "activate 5", "activate 6", "requestOpen 6 P6" }));
    EXPECT_TRUE(capture.contains(QStringLiteral("📱 打开云机: P5 (5)")));
    EXPECT_TRUE(capture.contains(QStringLiteral("📱 云机已打开，已将窗口置于最前: P5 (5)")));
    EXPECT_TRUE(capture.contains(QStringLiteral("📱 打开云机: P6 (6)")));
    EXPECT_FALSE(capture.contains(QStringLiteral("SECRET")));

    services->calls.clear();
    // Three incomplete messages: an open without a name, an open without an id, and an open in an
    // existing window without the old id.
    handle("cloudphone-open", R"({"deviceId":5})");
    handle("cloudphone-open", R"({"devicename":"P"})");
    handle("cloudphone-open-at-exist", R"({"deviceId":5})");
    EXPECT_EQ(capture.lines().filter(QStringLiteral("❌ 云机参数不完整")).size(), 3);
    handle("cloudphone-open-at-exist", R"({"oldDeviceId":4,"deviceid":5})");
    EXPECT_TRUE(capture.contains(QStringLiteral("📱 在已有窗口打开云机: 旧设备4 -> 新设备5")));
    // The complete request for an existing window is only logged. It reaches no service and gets
    // no reply.
    EXPECT_TRUE(services->calls.isEmpty());
    EXPECT_TRUE(page.texts.isEmpty());
}

TEST_F(CloudphoneMessageHandlerTest, ClosingEndsARunningSynchronisationFirst)
{
    // With no synchronisation running, closing needs no stop and tells the page nothing.
    handle("close-all-cloudphone");
    EXPECT_EQ(services->calls, QStringList { "closeAll" });
    EXPECT_TRUE(page.texts.isEmpty());

    services->syncMain = "5";
    services->calls.clear();
    handle("close-select-cloudphone", R"({"deviceArr":[1,2,3]})");
    EXPECT_TRUE(capture.contains(QStringLiteral("❌ 关闭指定云机: [1, 2, 3]")));
    // Synchronisation stops and the toolbars refresh before any window closes. The page is told
    // with status 2, although it asked only for the closing.
    EXPECT_EQ(services->calls, (QStringList { "stop", "refreshToolbars", "close [1, 2, 3]" }));
    EXPECT_EQ(page.texts, QStringList { R"({"data":{"status":2},"type":"batch-control-status"})" });

    services->calls.clear();
    // The line count is kept because a list with a bad element is dropped silently: no call and no
    // log line either.
    const int lines = capture.lines().size();
    handle("close-select-cloudphone", R"({"deviceArr":[1,"2"]})");
    EXPECT_TRUE(services->calls.isEmpty());
    EXPECT_EQ(capture.lines().size(), lines);
}

TEST_F(CloudphoneMessageHandlerTest, BatchOpenRunsLaterAndTilesEveryPhone)
{
    settings.set(
        QStringLiteral(R"({"eachRowSize":3,"autoSize":true,"notAllowExceScreen":false,"showAtMainWindow":true})"),
        SettingKey::frontendArrangeCloudphone);
    handle("more-cloudphone-open", R"({"isSort":true,"userInfo":{"uid":"u7"},"deviceArr":[
        {"deviceId":1,"devicename":"A"},{"deviceId":2,"devicename":"B"},{"deviceid":3,"devicename":"C"},
        {"deviceId":4}]})");
    EXPECT_TRUE(capture.contains(QStringLiteral("📱 批量打开云机: 4 台, 是否排列: true")));
    EXPECT_TRUE(capture.contains(QStringLiteral("  用户: u7")));
    // Nothing has opened when handle returns; the opens wait for the event loop, which spin runs.
    EXPECT_TRUE(services->calls.isEmpty());
    spin(50);
    // An open phone's window is in the batch as well: the window registry brings it forward.
    EXPECT_EQ(services->calls, (QStringList { "open 1 A", "open 2 B", "open 3 C", "arrange 3 per row 3" }));
    EXPECT_TRUE(capture.contains(QStringLiteral("❌ 云机参数不完整")));

    // No tiling unless both the message and the arrangement ask for it.
    services->calls.clear();
    // Both batches are queued before the single spin below, so their opens are recorded one after
    // the other. The first lacks isSort and the second meets autoSize turned off.
    handle("more-cloudphone-open", R"({"isSort":false,"deviceArr":[{"deviceId":1,"devicename":"A"}]})");
    settings.set(
        QStringLiteral(R"({"eachRowSize":3,"autoSize":false,"notAllowExceScreen":false,"showAtMainWindow":true})"),
        SettingKey::frontendArrangeCloudphone);
    handle("more-cloudphone-open", R"({"isSort":true,"deviceArr":[{"deviceId":1,"devicename":"A"}]})");
    spin(50);
    EXPECT_EQ(services->calls, (QStringList { "open 1 A", "open 1 A" }));

    // isSort must be a real boolean; the text "true" makes the message incomplete.
    handle("more-cloudphone-open", R"({"isSort":"true","deviceArr":[]})");
    EXPECT_TRUE(capture.contains(QStringLiteral("❌ 批量打开云机参数不完整")));
}

TEST_F(CloudphoneMessageHandlerTest, BatchOpenAddsAnnouncedPhonesBeforeItOpensTheBatch)
{
    // Phones 1 and 3 need adding first, and the add of 3 fails. Phone 2 is not announced, so
    // requestAdd returns false for it.
    services->announced = { 1, 3 };
    services->failedAdds = { 3 };
    handle("more-cloudphone-open", R"({"isSort":true,"deviceArr":[
        {"deviceId":1,"devicename":"A"},{"deviceId":2,"devicename":"B"},{"deviceId":3,"devicename":"C"}]})");
    spin(50);
    // A phone whose add failed opens nothing; one never announced opens as before.
    EXPECT_EQ(services->calls, (QStringList { "add 1", "add 3", "open 1 A", "open 2 B", "arrange 2 per row 5" }));
}

TEST_F(CloudphoneMessageHandlerTest, PreviewsAreStoredAndAnsweredOnTheMainThread)
{
    // These bytes are not a real picture. The test only needs them to come back unchanged from the
    // server at the end.
    const QByteArray image("RIFF....WEBPVP8 fake");
    services->previews.insert("21", { image, 1, QStringLiteral("SnapshotInfo(rotation: 1)") });
    services->previewsWithoutImage = { "22" };
    // Set on the server's thread, perhaps after the wait has given up.
    const auto started = std::make_shared<std::atomic<bool>>(false);
    imageServer.start([started] { *started = true; });
    ASSERT_TRUE(waitUntil([&] { return started->load(); }, 3000));
    handle("batch-request-preview", R"({"quality":80,"deviceArr":[21,22,23]})");
    // The requests go out inside handle in list order, so they can be compared at once, unlike the
    // answers.
    EXPECT_EQ(services->calls, (QStringList { "preview 21 q80", "preview 22 q80", "preview 23 q80" }));
    // Device 23 fails and is only logged, so two replies go with three log lines. Waiting for both
    // counts covers every device.
    ASSERT_TRUE(waitUntil([&] { return page.texts.size() == 2 && capture.lines().filter("预览图").size() == 3; }));
    // Gives an unwanted third reply time to arrive before the count is checked again.
    spin(20);
    EXPECT_EQ(page.texts.size(), 2);
    // Rotation 1 from the snapshot is sent to the page as 90. Completions may arrive in any order,
    // so the replies are looked up, not compared as a list.
    EXPECT_TRUE(page.texts.contains(R"({"data":{"deviceId":21,"rotation":90},"type":"batch-response-preview"})"));
    // This is the answer for device 22, which had neither image nor error: the id is replaced by
    // 0.
    EXPECT_TRUE(page.texts.contains(R"({"data":{"deviceId":0,"rotation":0},"type":"batch-response-preview"})"));
    EXPECT_TRUE(capture.contains(QStringLiteral("预览图： deviceID：21 image:SnapshotInfo(rotation: 1)")));
    EXPECT_TRUE(capture.contains(
        QStringLiteral("预览图： deviceID：23 error:Error Domain=CloudPhoneCommunicator.loadDeviceSnapshot")));

    // The page fetches the stored preview by the device id.
    QNetworkAccessManager network;
    // The port is read back from the running server, not fixed in the test.
    QNetworkReply* reply = network.get(
        QNetworkRequest(QUrl(QStringLiteral("http://127.0.0.1:%1/screenshot?deviceId=21").arg(imageServer.port()))));
    ASSERT_TRUE(waitUntil([&] { return reply->isFinished(); }, 3000));
    EXPECT_EQ(reply->readAll(), image);
    reply->deleteLater();
    imageServer.stop();

    handle("batch-request-preview", R"({"quality":"80","deviceArr":[21],"token":"SECRET"})");
    EXPECT_TRUE(capture.contains(QStringLiteral(
        R"(❌ 预览图 参数不完整 {"data":{"deviceArr":[21],"quality":"80"},"type":"batch-request-preview"})")));
    EXPECT_FALSE(capture.contains(QStringLiteral("SECRET")));
}

TEST_F(CloudphoneMessageHandlerTest, ShellLineRepliesWithItsOutcome)
{
    services->registered = { "31" };
    handle("request-adb", R"({"deviceId":31,"msgId":"m1","adbLine":"  ls /sdcard\n"})");
    handle("request-adb", R"({"deviceId":32,"msgId":"m2","adbLine":"ls"})");
    handle("request-adb", R"({"deviceId":31,"msgId":"m3","adbLine":" \n\t "})");
    handle("request-adb", R"({"deviceId":31,"msgId":"m4"})");
    // The line is passed on exactly as sent, with its leading spaces and newline. A line of only
    // blanks, or no line at all, does not reach the device.
    EXPECT_EQ(services->calls, (QStringList { "shell 31   ls /sdcard\n", "shell 32 ls" }));
    ASSERT_TRUE(waitUntil([&] { return page.texts.size() == 4; }));
    // The replies for m3 and m4 come first because they need no device. Those for m1 and m2 wait
    // for completions on other threads.
    EXPECT_EQ(page.texts.mid(0, 2),
        (QStringList { R"({"data":{"deviceId":31,"msgId":"m3","status":1},"type":"response-adb"})",
            R"({"data":{"deviceId":31,"msgId":"m4","status":1},"type":"response-adb"})" }));
    // Status 0 means the line was sent and 1 means it failed. These two replies may come in either
    // order.
    EXPECT_TRUE(page.texts.contains(R"({"data":{"deviceId":31,"msgId":"m1","status":0},"type":"response-adb"})"));
    EXPECT_TRUE(page.texts.contains(R"({"data":{"deviceId":32,"msgId":"m2","status":1},"type":"response-adb"})"));

    const int lines = capture.lines().size();
    // A reply must name the device and the message. With a text deviceId or no msgId the request
    // is dropped without a reply, a call or a log line.
    handle("request-adb", R"({"deviceId":"31","msgId":"m5","adbLine":"ls"})");
    handle("request-adb", R"({"deviceId":31,"adbLine":"ls"})");
    spin(20);
    EXPECT_EQ(page.texts.size(), 4);
    EXPECT_EQ(services->calls.size(), 2);
    EXPECT_EQ(capture.lines().size(), lines);
}

TEST_F(CloudphoneMessageHandlerTest, LocalPreviewPathOnlyChecksItsField)
{
    handle("local-preview-path", R"({"path":"/tmp/x"})");
    EXPECT_FALSE(capture.contains(QStringLiteral("localPreviewPath")));
    handle("local-preview-path", R"({"path":3})");
    EXPECT_TRUE(capture.contains(QStringLiteral("❌ localPreviewPath 参数不完整")));
    // Unknown types are ignored. Type names are matched with their case, so the capitalised form
    // of a known one closes nothing.
    handle("unknown-type", R"({"deviceArr":[1]})");
    handle("Close-All-Cloudphone");
    EXPECT_TRUE(services->calls.isEmpty());
}

TEST_F(CloudphoneMessageHandlerTest, BatchControlStartsAndSwitchesToTheMainDevice)
{
    // The ids arrive as a number, as text and as a fraction under the second spelling. All are
    // kept as text; the last entry has no id and is left out.
    handle("batch-control", R"({"mainDevice":{"deviceid":"5","devicename":"Main"},
        "deviceArr":[{"deviceId":5},{"deviceId":"6"},{"deviceid":7.5},{"name":"x"}],"userInfo":{"token":"S"}})");
    // Synchronisation is configured before it is enabled, and windows are touched only after that.
    // Others close first, then 5 is brought forward, and as it is not open yet, an open is
    // requested. The toolbars refresh last, once the state has settled.
    EXPECT_EQ(services->calls,
        (QStringList { "configure 5 [5,6,7.5]", "enable", "closeAllExcept 5", "activate 5", "requestOpen 5 Main",
            "refreshToolbars" }));
    EXPECT_EQ(page.texts, QStringList { R"({"data":{"status":1},"type":"batch-control-status"})" });

    // A visible main window is only brought forward; other windows stay when the setting is off.
    services->calls.clear();
    page.texts.clear();
    services->visible = { 5 };
    settings.set(QStringLiteral("off"), SettingKey::syncCtlCloseOtherDevices);
    // The fake still holds main device 5 from the first message, so this one arrives while
    // synchronisation is on, and no second status is sent. deviceName wins over devicename, and an
    // empty member list is accepted.
    handle("batch-control", R"({"mainDevice":{"deviceId":5,"deviceName":"Lead","devicename":"Main"},"deviceArr":[]})");
    EXPECT_EQ(services->calls, (QStringList { "configure 5 []", "enable", "activate 5", "refreshToolbars" }));
    EXPECT_TRUE(capture.contains(QStringLiteral("📱 批量输入同步已切换主控窗口: Lead (5)")));
    EXPECT_TRUE(page.texts.isEmpty());
}

TEST_F(CloudphoneMessageHandlerTest, BatchControlWithABadMainIDConfiguresButTouchesNoWindow)
{
    handle("batch-control", R"({"mainDevice":{"deviceId":"abc"},"deviceArr":[{"deviceId":1}]})");
    // Synchronisation works with text ids, so "abc" can be configured, but windows need a whole
    // number. The handler stops there, without a toolbar refresh or a reply.
    EXPECT_EQ(services->calls, (QStringList { "configure abc [1]", "enable" }));
    EXPECT_TRUE(capture.contains(QStringLiteral("❌ 批量输入同步主控设备ID无效: abc")));

    services->calls.clear();
    // No main device, an empty main id, and a list element that is not an object. Unlike the bad
    // window id above, these are refused before anything is configured.
    for (const char* data : { R"({"deviceArr":[]})", R"({"mainDevice":{"deviceId":""},"deviceArr":[]})",
             R"({"mainDevice":{"deviceId":1},"deviceArr":[1],"token":"SECRET"})" })
        handle("batch-control", data);
    EXPECT_TRUE(services->calls.isEmpty());
    EXPECT_EQ(capture.lines().filter(QStringLiteral("❌ 批量输入同步参数不完整: ")).size(), 3);
    EXPECT_FALSE(capture.contains(QStringLiteral("SECRET")));
    EXPECT_TRUE(page.texts.isEmpty());
}

TEST_F(CloudphoneMessageHandlerTest, BatchControlStatusPausesResumesAndEnds)
{
    // Status 0 pauses, 1 resumes and 2 ends. The unknown 5 changes nothing but is logged and still
    // refreshes the toolbars, giving 2 + 2 + 2 + 1 = 7 calls.
    for (const char* data : { R"({"status":0})", R"({"status":1})", R"({"status":2})", R"({"status":5})" })
        handle("batch-control-status", data);
    EXPECT_EQ(services->calls,
        (QStringList {
            "pause", "refreshToolbars", "enable", "refreshToolbars", "stop", "refreshToolbars", "refreshToolbars" }));
    EXPECT_TRUE(capture.contains(QStringLiteral("⚠️ 未知的批量输入同步状态: 5")));
    handle("batch-control-status", R"({"status":"1"})");
    EXPECT_TRUE(capture.contains(QStringLiteral(R"(❌ 批量输入同步状态参数不完整: {"status":"1"})")));
    // A status sent as text is refused early, so not even the toolbars are refreshed.
    EXPECT_EQ(services->calls.size(), 7);
    // The page set the status itself, so nothing is echoed back to it.
    EXPECT_TRUE(page.texts.isEmpty());
}
