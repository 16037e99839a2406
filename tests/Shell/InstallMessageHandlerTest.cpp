/*
 * Drives the install handler with batch install and transfer query messages and checks both what
 * the page receives and what the SDK test control recorded for each device. Replies come back
 * asynchronously, so the helpers wait until enough of a type have arrived and hand back their data
 * objects. A device has to be added before a transfer can start on it, unless the entry carries a
 * usable address. The page, the communicator and the line capture are shared by all steps of a
 * test, so counts build up within it.
 */
#include "qel/Shell/InstallMessageHandler.h"
#include "tests/Shell/ShellFixture.h"

#include <QJsonArray>

using namespace qel;
using namespace qel::test;

namespace {

const QString invalidText = QStringLiteral("传输类型、任务 ID、URL 或超时时间无效");
// The operation name fills the placeholder: "transferFileEx" gives
// "(CloudPhoneCommunicator.transferFileEx error -1.)". Installs and queries thus differ in this
// text only by the operation that failed.
const QString missingDeviceText(const char* operation)
{
    return QStringLiteral("The operation couldn’t be completed. (CloudPhoneCommunicator.%1 error -1.)")
        .arg(QLatin1String(operation));
}

class InstallMessageHandlerTest : public ShellFixture {
protected:
    // A complete, valid entry without an address or a timeout. Tests change or remove single
    // fields, so a refusal can be put down to that one field.
    static QJsonObject entry(qint64 deviceId, const QString& requestId, int type = 1)
    {
        return { { "deviceId", deviceId }, { "type", type }, { "url", "https://files.test/app.apk" },
            { "requestId", requestId } };
    }
    void install(const QJsonArray& list)
    {
        handler.handle(message("batch-request-install", QJsonObject { { "list", list } }));
    }
    // The data of the replies of a type, once `count` have come.
    QList<QJsonObject> replies(const QString& type, qsizetype count)
    {
        // A timeout is not reported here: whatever has arrived is returned, so callers check the
        // size before they index.
        waitUntil([&] { return page.ofType(type).size() >= count; }, 3000);
        QList<QJsonObject> data;
        for (const QJsonObject& reply : page.ofType(type)) {
            // The device id belongs inside the data object, not beside it at the top level of the
            // reply.
            EXPECT_FALSE(reply.contains("macrequestid"));
            EXPECT_FALSE(reply.contains("deviceId"));
            data.append(reply.value("data").toObject());
        }
        return data;
    }
    // Counts the earlier query replies first, so that the last one is known to answer this query:
    // after two replies it waits for a third. If none comes in time the result is an empty object,
    // whose fields read as zero or empty text.
    QJsonObject query(qint64 deviceId, const QString& requestId)
    {
        const auto before = page.ofType("response-query-transfile-task").size();
        handler.handle(
            message("query-transfile-task", QJsonObject { { "deviceId", deviceId }, { "requestId", requestId } }));
        const auto all = replies("response-query-transfile-task", before + 1);
        return all.size() > before ? all.last() : QJsonObject();
    }

    // Built after the base fixture and destroyed before it, so the communicator and the sender
    // must be ready by then and outlive the handler.
    InstallMessageHandler handler { *communicator, sender };
};

TEST_F(InstallMessageHandlerTest, InvalidEntriesReplyWithoutReachingTheDevice)
{
    addDevice("7");
    struct Case {
        const char* name;
        const char* key;
        QJsonValue value;
    };
    const std::vector<Case> cases {
        { "type 2", "type", 2 },
        { "type -1", "type", -1 },
        { "empty url", "url", "" },
        { "empty requestId", "requestId", "" },
        { "timeout 0", "timeout_ms", 0 },
        { "timeout -5", "timeout_ms", -5 },
        { "timeout as text", "timeout_ms", "100" },
        { "timeout null", "timeout_ms", QJsonValue::Null },
    };
    QJsonArray list;
    for (const Case& c : cases) {
        QJsonObject e = entry(7, QString("task-") + c.name);
        e.insert(c.key, c.value);
        list.append(e);
    }
    // All the bad entries travel in one batch, which shows that one refusal does not stop the
    // entries after it.
    install(list);
    const auto data = replies("batch-response-install", qsizetype(cases.size()));
    ASSERT_EQ(data.size(), qsizetype(cases.size()));
    for (qsizetype i = 0; i < data.size(); ++i) {
        // The name fits only if replies come in list order; the checks below are the same for
        // every entry and do not depend on it.
        SCOPED_TRACE(cases[size_t(i)].name);
        EXPECT_EQ(data[i].value("code").toInt(), -1);
        EXPECT_EQ(data[i].value("msg").toString(), invalidText);
        EXPECT_EQ(data[i].value("deviceId").toInteger(), 7);
    }
    EXPECT_TRUE(VUDevodiTestControl::record("7")->transferTaskIDs.isEmpty());
}

TEST_F(InstallMessageHandlerTest, IncompleteDataWritesItsLineAndNoReply)
{
    addDevice("7");
    handler.handle(message("batch-request-install", QJsonObject { { "list", QJsonArray { 1 } } }));
    handler.handle(message("batch-request-install", QJsonObject {}));
    // One line for a list whose element is not an object and one for a missing list.
    EXPECT_EQ(capture.lines().count("批量安装参数不完整"), 2);
    QJsonObject noRequestId = entry(7, "x");
    noRequestId.remove("requestId");
    QJsonObject textId = entry(7, "y");
    textId.insert("deviceId", "7");
    install({ noRequestId, textId });
    // Here the list itself is accepted, so each bad entry writes its own line: one lacks its
    // request id, the other has its device id as text.
    EXPECT_EQ(capture.lines().count("批量安装条目参数不完整"), 2);
    handler.handle(message("query-transfile-task", QJsonObject { { "deviceId", 7 } }));
    EXPECT_EQ(capture.lines().count("查询传输任务参数不完整"), 1);
    install({});
    // Gives a reply that was queued by mistake time to arrive before the page is found empty.
    spin(50);
    EXPECT_TRUE(page.messages.isEmpty());
}

TEST_F(InstallMessageHandlerTest, TransfersStartOnRegisteredDevicesWithTheirOwnTasks)
{
    addDevice("7");
    QJsonObject second = entry(7, "task-b", 0);
    second.insert("filename", "a.apk");
    second.insert("timeout_ms", 30000);
    // The lower-case id counts only without "deviceId".
    QJsonObject third = entry(0, "task-c");
    // The helper always writes "deviceId", so the placeholder 0 has to go before the lower-case
    // key can count.
    third.remove("deviceId");
    third.insert("deviceid", 7);
    install({ entry(7, "task-a"), second, third });
    const auto data = replies("batch-response-install", 3);
    ASSERT_EQ(data.size(), 3);
    QStringList ids;
    for (const QJsonObject& reply : data) {
        EXPECT_EQ(reply.value("code").toInt(), 0);
        EXPECT_EQ(reply.value("msg").toString(), "");
        EXPECT_EQ(reply.value("deviceId").toInteger(), 7);
        EXPECT_EQ(reply.value("url").toString(), "https://files.test/app.apk");
        ids.append(reply.value("requestId").toString());
    }
    // The order of the replies is left open, but the device's own record is compared unsorted
    // below: transfers must start in list order.
    ids.sort();
    EXPECT_EQ(ids, (QStringList { "task-a", "task-b", "task-c" }));
    EXPECT_EQ(VUDevodiTestControl::record("7")->transferTaskIDs, (QStringList { "task-a", "task-b", "task-c" }));
}

TEST_F(InstallMessageHandlerTest, SdkErrorsKeepTheirCodeAndZeroBecomesMinusOne)
{
    addDevice("7");
    addDevice("8");
    // Code 0 is what a successful reply carries, so an SDK error with code 0 has to reach the page
    // as -1. The 12 passes through unchanged.
    VUDevodiTestControl::setFailure("7", "transferFileEx", QJError { "com.vudevodi.sdk", 0, "zero" });
    VUDevodiTestControl::setFailure("8", "transferFileEx", QJError { "com.vudevodi.sdk", 12, "twelve" });
    install({ entry(7, "a"), entry(8, "b") });
    auto data = replies("batch-response-install", 2);
    ASSERT_EQ(data.size(), 2);
    // The two devices may answer in either order; sorting puts device 7 first.
    std::sort(data.begin(), data.end(), [](const QJsonObject& a, const QJsonObject& b) {
        return a.value("deviceId").toInteger() < b.value("deviceId").toInteger();
    });
    EXPECT_EQ(data[0].value("code").toInt(), -1);
    EXPECT_EQ(data[0].value("msg").toString(), "zero");
    EXPECT_EQ(data[1].value("code").toInt(), 12);
    EXPECT_EQ(data[1].value("msg").toString(), "twelve");
}

TEST_F(InstallMessageHandlerTest, AnUnregisteredDeviceWithAnAddressIsAddedFirst)
{
    QJsonObject withAddress = entry(9, "t9");
    withAddress.insert("ip", "10.2.3.4");
    withAddress.insert("port", 5555);
    QJsonObject badPort = entry(10, "t10");
    badPort.insert("ip", "10.2.3.5");
    badPort.insert("port", "5555");
    QJsonObject emptyIp = entry(11, "t11");
    emptyIp.insert("ip", "");
    emptyIp.insert("port", 5555);
    QJsonObject highPort = entry(12, "t12");
    highPort.insert("ip", "10.2.3.6");
    highPort.insert("port", 65536);
    // Only device 9 has a usable address. Entry 6 has none, 10 has its port as text, 11 an empty
    // ip, and 12 a port one above the highest possible, 65535.
    install({ entry(6, "t6"), withAddress, badPort, emptyIp, highPort });

    const auto data = replies("batch-response-install", 5);
    ASSERT_EQ(data.size(), 5);
    for (const QJsonObject& reply : data) {
        SCOPED_TRACE(reply.value("requestId").toString().toStdString());
        const bool added = reply.value("deviceId").toInteger() == 9;
        EXPECT_EQ(reply.value("code").toInt(), added ? 0 : -1);
        EXPECT_EQ(reply.value("msg").toString(), added ? QString() : missingDeviceText("transferFileEx"));
    }
    EXPECT_TRUE(communicator->hasDevice("9"));
    const auto record = VUDevodiTestControl::record("9");
    ASSERT_TRUE(record);
    EXPECT_EQ(record->ipAddress, "10.2.3.4");
    EXPECT_EQ(record->port, 5555);
    // The entry names no transport, so UDP is what the handler picks by itself.
    EXPECT_EQ(record->transport, int(CloudPhoneCommunicator::DeviceConnectType::udp));
    EXPECT_EQ(record->transferTaskIDs, QStringList { "t9" });
    // A refused address must not leave a device behind.
    for (const char* key : { "6", "10", "11", "12" })
        EXPECT_FALSE(communicator->hasDevice(key)) << key;
}

TEST_F(InstallMessageHandlerTest, TaskQueriesFollowTheTaskStates)
{
    addDevice("7");
    // The stand-in measures a task's age against the step length at each query: a long step
    // holds the task in its download, a short one has it done.
    VUDevodiTestControl::setTransferStepMs(1000000);
    // The two types end differently: type 1 goes on to be installed, type 0 stops once downloaded
    // and keeps an install time of 0.
    install({ entry(7, "install", 1), entry(7, "download", 0) });
    ASSERT_EQ(replies("batch-response-install", 2).size(), 2);

    const QJsonObject early = query(7, "install");
    EXPECT_EQ(early.value("state").toInt(), int(QJTransFileStatusObc::downloading));
    EXPECT_EQ(early.value("code").toInt(), 0);
    EXPECT_EQ(early.value("msg").toString(), "");
    EXPECT_EQ(early.value("requestId").toString(), "install");
    EXPECT_LT(early.value("download_percent").toDouble(), 100.0);

    // Lets both tasks reach an age of about 20 ms, ten of the 2 ms steps set next, so the
    // following queries find them finished.
    spin(20);
    VUDevodiTestControl::setTransferStepMs(2);
    const QJsonObject installed = query(7, "install");
    EXPECT_EQ(installed.value("state").toInt(), int(QJTransFileStatusObc::installed));
    EXPECT_EQ(installed.value("download_time").toInteger(), 6);
    EXPECT_EQ(installed.value("download_percent").toDouble(), 100.0);
    EXPECT_EQ(installed.value("install_time").toInteger(), 4);
    const QJsonObject downloaded = query(7, "download");
    EXPECT_EQ(downloaded.value("state").toInt(), int(QJTransFileStatusObc::downloaded));
    EXPECT_EQ(downloaded.value("install_time").toInteger(), 0);

    // The SDK's own error comes with zeros.
    const QJsonObject unknown = query(7, "nothing");
    EXPECT_LT(unknown.value("code").toInt(), 0);
    EXPECT_FALSE(unknown.value("msg").toString().isEmpty());
    EXPECT_EQ(unknown.value("state").toInt(), 0);
}

TEST_F(InstallMessageHandlerTest, AQueryForAnUnregisteredDeviceNeverAddsIt)
{
    // Unlike an install entry, this message carries no address, and asking about a task must not
    // register the device.
    const QJsonObject reply = query(5, "t");
    EXPECT_EQ(reply.value("deviceId").toInteger(), 5);
    EXPECT_EQ(reply.value("code").toInt(), -1);
    EXPECT_EQ(reply.value("msg").toString(), missingDeviceText("queryTransFileTask"));
    for (const char* key : { "state", "download_time", "download_percent", "install_time" })
        EXPECT_EQ(reply.value(key).toDouble(), 0.0) << key;
    EXPECT_FALSE(communicator->hasDevice("5"));
}

TEST_F(InstallMessageHandlerTest, RepliesPendingWhenTheHandlerGoesAreDropped)
{
    addDevice("7");
    auto shortLived = std::make_unique<InstallMessageHandler>(*communicator, sender);
    shortLived->handle(message("batch-request-install", QJsonObject { { "list", QJsonArray { entry(7, "gone") } } }));
    // The handler goes before the test lets the event loop run again, so the reply is still
    // outstanding.
    shortLived.reset();
    // The SDK's work has to finish first; only then does the spin give a late reply its chance to
    // show up.
    ASSERT_TRUE(VUDevodiTestControl::waitUntilIdle());
    spin(50);
    EXPECT_TRUE(page.messages.isEmpty());
    // Only the reply is dropped: the transfer that was already requested still reaches the device.
    EXPECT_EQ(VUDevodiTestControl::record("7")->transferTaskIDs, QStringList { "gone" });
}

} // namespace
