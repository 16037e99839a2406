/*
 * Maps each cloud-phone message type to a method that checks the fields, then drives the shared
 * services object and, where the page expects an answer, the sender. A message that lacks a
 * required field is dropped before it changes anything. Window, device and input-sync state lives
 * behind the services, while the user's sign goes through encrypted storage. Batch opening is the
 * one flow with several stages: it is queued, waits for its device adds, then opens and arranges
 * the windows together. Completions that answer the page carry copies or pointers of what they
 * need instead of the handler itself.
 */
#include "qel/Shell/CloudphoneMessageHandler.h"

#include "qel/Platform/DecimalText.h"
#include "qel/Platform/Diagnostics.h"
#include "qel/Platform/Json.h"
#include "qel/Platform/MainQueue.h"
#include "qel/Services/SettingsManager.h"
#include "qel/Services/WUVUserTool.h"
#include "qel/Shell/CloudphoneMessageFields.h"
#include "qel/Shell/RedactedDescription.h"
#include "qel/Shell/WebMessageData.h"
#include "qel/Web/LocalImageServer.h"
#include "qel/Web/Native2WebMessageSender.h"

namespace qel {

using namespace CloudphoneMessageFields;
using namespace WebMessageData;

namespace {
const QString kDeviceArr = QStringLiteral("deviceArr");
const QString kDeviceName = QStringLiteral("devicename");
const QString kIncompleteDevice = QStringLiteral("❌ 云机参数不完整");

void sendReply(Native2WebMessageSender& sender, const QString& type, const QJsonObject& data)
{
    sender.send(Native2WebMessage(type, std::nullopt, data));
}

// The error's textual form for a line.
QString errorText(const Error& error)
{
    // Domain "TransFileTask" with code -1 reads: Error Domain=TransFileTask Code=-1 "description".
    return QStringLiteral("Error Domain=") + error.domain + QStringLiteral(" Code=") + QString::number(error.code)
        + QStringLiteral(" \"") + error.localizedDescription() + QLatin1Char('"');
}
} // namespace

// All collaborators but the services are held by reference, so their owners must outlive this
// handler. The services are shared, which lets a queued batch keep them alive by itself.
CloudphoneMessageHandler::CloudphoneMessageHandler(Collaborators collaborators)
    : c_(std::move(collaborators))
{
}

const Web2NativeMessageRoutes<CloudphoneMessageHandler>& CloudphoneMessageHandler::routes()
{
    using T = Web2NativeMessageType;
    using H = CloudphoneMessageHandler;
    // Built once, on the first call, and valid for the rest of the program, so handing out a
    // reference is fine. A new message method needs its own row here.
    static const Web2NativeMessageRoutes<CloudphoneMessageHandler> table {
        { T::addCloundphone, &H::addCloudphone },
        { T::updataToken, &H::updateToken },
        { T::requestDeleteCloundphone, &H::deleteCloudphones },
        { T::cloudphoneOpen, &H::openCloudphone },
        { T::cloudphoneOpenAtExist, &H::openCloudphoneAtExisting },
        { T::closeAllCloudphone, &H::closeAllCloudphones },
        { T::closeSelectCloudphone, &H::closeSelectedCloudphones },
        { T::moreCloudphoneOpen, &H::openMoreCloudphones },
        { T::batchRequestPreview, &H::requestPreviews },
        { T::requestAdb, &H::requestShellLine },
        { T::localPreviewPath, &H::localPreviewPath },
        { T::batchControl, &H::startBatchControl },
        { T::batchControlStatus, &H::switchBatchControl },
    };
    return table;
}

// Loads the stored user, replaces just the sign and writes the whole record back, so the other
// user data survives. With no stored user nothing is written, and the caller can tell that case
// from a failed write.
CloudphoneMessageHandler::SignUpdate CloudphoneMessageHandler::storeSign(const QString& token) const
{
    SecureStorageManager& storage = c_.userTool.storageManager();
    auto user = storage.loadEncrypted(WUVUserTool::userDataFile());
    if (!user)
        return SignUpdate::noUser;
    user->setSign(token);
    return storage.saveEncrypted(*user, WUVUserTool::userDataFile()) ? SignUpdate::saved : SignUpdate::notSaved;
}

void CloudphoneMessageHandler::addCloudphone(const Web2NativeMessage& message)
{
    const QJsonObject data = dictionary(message);
    const auto userInfo = Json::asObject(data.value(QLatin1String("userInfo")));
    const auto uid = userInfo ? Json::asString(userInfo->value(QLatin1String("uid"))) : std::nullopt;
    const auto token = userInfo ? Json::asString(userInfo->value(QLatin1String("token"))) : std::nullopt;
    const auto entries = objectList(data.value(kDeviceArr));
    // Checked before storeSign, so an incomplete message touches neither the stored sign nor the
    // devices. An empty device list passes and still updates the sign.
    if (!uid || !token || !entries) {
        Diagnostics::line(QStringLiteral("❌ add-cloundphone 参数不完整: ") + quotedInput(redactedDescription(data)));
        return;
    }
    // A sign that could not be stored does not end the message: the devices below are registered
    // with the token from the message itself.
    switch (storeSign(*token)) {
    case SignUpdate::saved:
        break;
    case SignUpdate::noUser:
        Diagnostics::line(QStringLiteral("⚠️ add-cloundphone 未找到本地用户数据，无法同步 sign"));
        break;
    case SignUpdate::notSaved:
        Diagnostics::line(QStringLiteral("❌ add-cloundphone 更新本地 sign 失败"));
        break;
    }
    // Comes after the store attempt whatever its result, unlike updateToken, which refreshes after
    // a saved sign only.
    c_.services->refreshUserToken();
    for (const QJsonObject& entry : *entries) {
        const auto id = entryDeviceId(entry);
        // One entry without an id is skipped by itself; the rest of the list is still registered.
        if (!id) {
            Diagnostics::line(QStringLiteral("⚠️ add-cloundphone 设备参数不完整: ")
                + quotedInput(redactedDescription(entry)));
            continue;
        }
        // parseDeviceOptions gives nothing for a missing or invalid address, and the entry is then
        // registered without one. The id goes in as decimal text, the same key form that
        // deleteCloudphones uses.
        c_.services->setDeviceEntry(QString::number(*id), parseDeviceOptions(entry), *uid, *token);
    }
}

void CloudphoneMessageHandler::updateToken(const Web2NativeMessage& message)
{
    const QJsonObject data = dictionary(message);
    const auto token = Json::asString(data.value(QLatin1String("token")));
    const auto ids = intList(data.value(kDeviceArr));
    if (!token || !ids) {
        Diagnostics::line(QStringLiteral("❌ updata-token 参数不完整"));
        return;
    }
    // Only a saved sign changes this to 0, so a missing user and a failed write both reach the
    // page as -1.
    int code = -1;
    switch (storeSign(*token)) {
    case SignUpdate::saved:
        c_.services->refreshUserToken();
        code = 0;
        break;
    case SignUpdate::noUser:
        Diagnostics::line(QStringLiteral("⚠️ updata-token 未找到本地用户数据"));
        break;
    case SignUpdate::notSaved:
        Diagnostics::line(QStringLiteral("❌ updata-token 更新本地 sign 失败"));
        break;
    }
    // The sign is stored once, but the page gets an answer for each id, all with the same code.
    // Ids [7, 9] give two replies; an empty list gives none.
    for (qint64 id : *ids) {
        sendReply(c_.sender, QStringLiteral("response-updata-token"),
            { { QStringLiteral("deviceId"), id }, { QStringLiteral("code"), code } });
    }
}

void CloudphoneMessageHandler::deleteCloudphones(const Web2NativeMessage& message)
{
    const QJsonObject data = dictionary(message);
    const auto ids = intList(data.value(kDeviceArr));
    // intList fails as a whole, so a list such as [1, "x"] removes nothing, not even device 1.
    if (!ids) {
        Diagnostics::line(
            QStringLiteral("❌ request-delete-cloundphone 参数不完整: ") + quotedInput(redactedDescription(data)));
        return;
    }
    for (qint64 id : *ids)
        c_.services->removeDevice(QString::number(id));
}

void CloudphoneMessageHandler::openCloudphone(const Web2NativeMessage& message)
{
    const auto id = message.deviceId();
    const auto name = Json::asString(dictionary(message).value(kDeviceName));
    if (!id || !name) {
        Diagnostics::line(kIncompleteDevice);
        return;
    }
    const QString label = quotedInput(*name) + QStringLiteral(" (") + QString::number(*id) + QLatin1Char(')');
    Diagnostics::line(QStringLiteral("📱 打开云机: ") + label);
    // A true result means that the phone already has a window, now in front, so no second open is
    // requested.
    if (c_.services->activateWindow(*id)) {
        Diagnostics::line(QStringLiteral("📱 云机已打开，已将窗口置于最前: ") + label);
        return;
    }
    c_.services->requestOpen(*id, *name);
}

void CloudphoneMessageHandler::openCloudphoneAtExisting(const Web2NativeMessage& message)
{
    const auto oldID = Json::asInt(dictionary(message).value(QLatin1String("oldDeviceId")));
    const auto newID = message.deviceId();
    if (!oldID || !newID) {
        Diagnostics::line(kIncompleteDevice);
        return;
    }
    Diagnostics::line(QStringLiteral("📱 在已有窗口打开云机: 旧设备") + QString::number(*oldID)
        + QStringLiteral(" -> 新设备") + QString::number(*newID));
}

void CloudphoneMessageHandler::closeAllCloudphones(const Web2NativeMessage&)
{
    Diagnostics::line(QStringLiteral("❌ 关闭所有云机"));
    // Done before the windows close, so input sync is ended while its main window may still exist.
    stopBatchControlIfActive();
    c_.services->closeAllWindows();
}

void CloudphoneMessageHandler::closeSelectedCloudphones(const Web2NativeMessage& message)
{
    const QJsonObject data = dictionary(message);
    const auto ids = intList(data.value(kDeviceArr));
    // An invalid list leaves batch control running. An empty list is valid and still ends it.
    if (!ids)
        return;
    Diagnostics::line(QStringLiteral("❌ 关闭指定云机: ") + quotedInput(listText(*ids)));
    stopBatchControlIfActive();
    c_.services->closeWindows(*ids);
}

void CloudphoneMessageHandler::openMoreCloudphones(const Web2NativeMessage& message)
{
    const QJsonObject data = dictionary(message);
    const auto entries = objectList(data.value(kDeviceArr));
    const auto isSort = Json::asBool(data.value(QLatin1String("isSort")));
    if (!entries || !isSort) {
        Diagnostics::line(QStringLiteral("❌ 批量打开云机参数不完整"));
        return;
    }
    Diagnostics::line(QStringLiteral("📱 批量打开云机: ") + QString::number(entries->size())
        + QStringLiteral(" 台, 是否排列: ") + (*isSort ? QStringLiteral("true") : QStringLiteral("false")));
    if (const auto userInfo = Json::asObject(data.value(QLatin1String("userInfo")))) {
        if (const auto uid = Json::asString(userInfo->value(QLatin1String("uid"))))
            Diagnostics::line(QStringLiteral("  用户: ") + quotedInput(*uid));
    }
    // Read while the message is handled, so a settings change made before the queued batch runs
    // does not affect that batch.
    const CloudPhoneWindowArrangement arrangement
        = parseArrangement(c_.settings.string(SettingKey::frontendArrangeCloudphone));
    // The work item owns copies of its input and a share of the services. It does not use this, so
    // it can run after the handler is gone.
    MainQueue::async([services = c_.services, entries = *entries, sort = *isSort, arrangement] {
        openDevicesInBatch(services, entries, sort, arrangement);
    });
}

// Collects the usable entries, requests an add for each one, and opens the windows in entry order
// once the pending count reaches zero. One slow add therefore holds back the whole batch but
// cannot change its order.
void CloudphoneMessageHandler::openDevicesInBatch(const std::shared_ptr<CloudphoneHandlerServices>& services,
    const QList<QJsonObject>& entries, bool isSort, const CloudPhoneWindowArrangement& arrangement)
{
    struct Device {
        qint64 id = 0;
        QString name;
        std::optional<bool> added; // set for a device that went through the add queue
    };
    // The batch opens once every add it asked for has ended; the guard count of 1 keeps
    // completions that come at once from opening it early.
    struct Batch {
        QList<Device> devices;
        int pending = 1;
    };
    // Shared because the add completions may run after this function has returned; the last of
    // them to go frees the batch.
    auto batch = std::make_shared<Batch>();
    for (const QJsonObject& entry : entries) {
        const auto id = entryDeviceId(entry);
        const auto name = Json::asString(entry.value(kDeviceName));
        if (!id || !name) {
            Diagnostics::line(kIncompleteDevice);
            continue;
        }
        // A phone whose window is open belongs to the batch too: it comes forward into its tile.
        batch->devices.append({ *id, *name, std::nullopt });
    }
    // Runs once for each finished add and once for the guard, and just the call that reaches zero
    // goes on. With two queued adds the count rises from 1 to 3, the guard call leaves 2, and the
    // completions take it to 1 and then 0. With no queued add the guard call opens the batch at
    // once.
    const auto open = [services, batch, isSort, arrangement] {
        if (--batch->pending > 0)
            return;
        QList<AspectRatioWindowController*> opened;
        // The comparison with false below skips only a device whose add ended in failure. An unset
        // value is not equal to false, so a device that needed no add is opened.
        for (const Device& device : std::as_const(batch->devices)) {
            // A failed add opens nothing, as a single open does. An open window (this batch's
            // phone opened meanwhile included) is brought forward and kept.
            if (device.added == false)
                continue;
            opened.append(services->openWindow(device.id, device.name));
        }
        // Both the page's request and the user's setting must agree before the windows are moved.
        if (isSort && arrangement.autoSize)
            services->arrangeWindows(opened, arrangement);
    };
    // A phone that the page announced but the facade does not hold yet is added first, as a
    // single open does: a window opened before its phone is added stays black.
    for (qsizetype i = 0; i < batch->devices.size(); ++i) {
        // Counted before the request, as the completion may run inside requestAdd and must find
        // its own count there to take away.
        ++batch->pending;
        // The completion finds its device by index, which stays valid because the list no longer
        // grows once this loop starts.
        const bool queued = services->requestAdd(batch->devices[i].id, [batch, i, open](bool added) {
            batch->devices[i].added = added;
            open();
        });
        // Takes back the count of an add that was not queued. This relies on a false result
        // meaning that the completion will not run; otherwise the count would drop twice.
        if (!queued)
            --batch->pending;
    }
    // Releases the guard count, now that every add has been requested.
    open();
}

void CloudphoneMessageHandler::requestPreviews(const Web2NativeMessage& message)
{
    const QJsonObject data = dictionary(message);
    const auto quality = Json::asInt(data.value(QLatin1String("quality")));
    const auto ids = intList(data.value(kDeviceArr));
    if (!quality || !ids) {
        Diagnostics::line(QStringLiteral("❌ 预览图 参数不完整 ") + quotedInput(redactedDescription(message)));
        return;
    }
    for (qint64 id : *ids) {
        const QString key = QString::number(id);
        // The completion gets pointers to these two objects and not the handler, so both must
        // outlive a capture that is still running.
        Native2WebMessageSender* sender = &c_.sender;
        LocalImageServer* imageServer = &c_.imageServer;
        c_.services->capturePreview(key, *quality,
            [sender, imageServer, key](const std::optional<CloudphoneHandlerServices::Preview>& preview,
                const std::optional<QString>& deviceKey, const std::optional<Error>& error) {
                // The completion's parameters are references that may end when it returns, so the
                // work item captures copies of them.
                MainQueue::async([=] {
                    const QString prefix
                        = QStringLiteral("预览图： deviceID：") + deviceKey.value_or(QStringLiteral("nil"));
                    // An error is only logged, while a missing preview or missing image data is
                    // answered with id 0 and rotation 0.
                    if (error) {
                        Diagnostics::line(prefix + QStringLiteral(" error:") + errorText(*error));
                        return;
                    }
                    Diagnostics::line(
                        prefix + QStringLiteral(" image:") + (preview ? preview->description : QStringLiteral("nil")));
                    if (!preview || !preview->data) {
                        sender->sendBatchResponsePreview(0, 0);
                        return;
                    }
                    // Stored before the reply, so the image is in place when the page learns of
                    // it.
                    imageServer->storeImage(*preview->data, key);
                    // The key was made from an integer id, so it converts back to that id. The
                    // rotation counts quarter turns and is sent in degrees: 3 becomes 270.
                    sender->sendBatchResponsePreview(decimalInteger(key).value_or(0), preview->rotation * 90);
                });
            });
    }
}

void CloudphoneMessageHandler::requestShellLine(const Web2NativeMessage& message)
{
    const QJsonObject data = dictionary(message);
    const auto id = Json::asInt(data.value(QLatin1String("deviceId")));
    const auto msgId = Json::asString(data.value(QLatin1String("msgId")));
    // A reply needs both the device id and the message id, so without them the message is dropped
    // silently.
    if (!id || !msgId)
        return;
    Native2WebMessageSender* sender = &c_.sender;
    // Holds copies of the ids, as the reply may be sent long after the message is gone.
    const auto reply = [sender, id = *id, msgId = *msgId](int status) {
        sendReply(*sender, QStringLiteral("response-adb"),
            { { QStringLiteral("deviceId"), id }, { QStringLiteral("status"), status },
                { QStringLiteral("msgId"), msgId } });
    };
    const auto line = Json::asString(data.value(QLatin1String("adbLine")));
    // A missing or blank line fails with status 1 and never reaches the device. Trimming serves
    // this test only; the line is sent as it came.
    if (!line || line->trimmed().isEmpty()) {
        reply(1);
        return;
    }
    c_.services->sendShellLine(*line, QString::number(*id), [reply](const std::optional<Error>& error) {
        // Reduced to a number before the hop, so the error, which is passed by reference, need not
        // live on.
        const int status = error ? 1 : 0;
        MainQueue::async([reply, status] { reply(status); });
    });
}

void CloudphoneMessageHandler::localPreviewPath(const Web2NativeMessage& message)
{
    const QJsonObject data = dictionary(message);
    if (!Json::asString(data.value(QLatin1String("path"))))
        Diagnostics::line(QStringLiteral("❌ localPreviewPath 参数不完整"));
}

void CloudphoneMessageHandler::startBatchControl(const Web2NativeMessage& message)
{
    const QJsonObject data = dictionary(message);
    const auto mainDevice = Json::asObject(data.value(QLatin1String("mainDevice")));
    // The key is kept as text because input sync takes text keys, while the window calls further
    // down need the number made from it.
    const auto mainKey = mainDevice ? entryDeviceIDText(*mainDevice) : std::nullopt;
    const auto entries = objectList(data.value(kDeviceArr));
    if (!mainKey || !entries) {
        Diagnostics::line(QStringLiteral("❌ 批量输入同步参数不完整: ") + quotedInput(redactedDescription(data)));
        return;
    }
    QStringList members;
    for (const QJsonObject& entry : *entries) {
        // Members without a usable id are left out silently, so the list may end up shorter than
        // the message's, or empty.
        if (auto key = entryDeviceIDText(entry))
            members.append(*key);
    }
    // The devices are set before sync is switched on, so it does not start with an earlier
    // selection.
    c_.services->configureInputSync(*mainKey, members);
    c_.services->setInputSyncEnabled(true);

    const auto mainID = decimalInteger(*mainKey);
    if (!mainID) {
        Diagnostics::line(QStringLiteral("❌ 批量输入同步主控设备ID无效: ") + quotedInput(*mainKey));
        return;
    }
    // Tries "deviceName", then "devicename", and falls back to the id text, so the window has a
    // name in each case.
    const QString name = Json::asString(mainDevice->value(QLatin1String("deviceName")))
                             .value_or(Json::asString(mainDevice->value(kDeviceName)).value_or(*mainKey));
    // An unset setting counts as "on"; any other text than "on" leaves the other windows open.
    if (c_.settings.string(SettingKey::syncCtlCloseOtherDevices).value_or(QStringLiteral("on")) == QLatin1String("on"))
        c_.services->closeAllWindows(*mainID);
    // A main window that is already open is just brought forward. Otherwise an open is requested
    // and the page is sent status 1.
    if (c_.services->activateWindow(*mainID)) {
        Diagnostics::line(QStringLiteral("📱 批量输入同步已切换主控窗口: ") + quotedInput(name) + QStringLiteral(" (")
            + QString::number(*mainID) + QLatin1Char(')'));
    } else {
        c_.services->requestOpen(*mainID, name);
        c_.sender.sendBatchControlStatus(1);
    }
    c_.services->refreshInputSyncToolbarItems();
}

void CloudphoneMessageHandler::switchBatchControl(const Web2NativeMessage& message)
{
    const QJsonObject data = dictionary(message);
    const auto status = Json::asInt(data.value(QLatin1String("status")));
    if (!status) {
        Diagnostics::line(QStringLiteral("❌ 批量输入同步状态参数不完整: ") + quotedInput(redactedDescription(data)));
        return;
    }
    // An unknown status changes nothing in the sync but still reaches the toolbar refresh. Unlike
    // stopBatchControlIfActive, status 2 here sends nothing back to the page.
    switch (*status) {
    case 0:
        c_.services->setInputSyncEnabled(false);
        break;
    case 1:
        c_.services->setInputSyncEnabled(true);
        break;
    case 2:
        c_.services->stopInputSync();
        break;
    default:
        Diagnostics::line(QStringLiteral("⚠️ 未知的批量输入同步状态: ") + QString::number(*status));
        break;
    }
    c_.services->refreshInputSyncToolbarItems();
}

void CloudphoneMessageHandler::stopBatchControlIfActive() const
{
    // A main device id marks batch control as active. Without this test, each close message would
    // send the page a stop status even when no sync was running.
    if (!c_.services->inputSyncMainDeviceID())
        return;
    c_.sender.sendBatchControlStatus(2);
    c_.services->stopInputSync();
    c_.services->refreshInputSyncToolbarItems();
}

} // namespace qel
