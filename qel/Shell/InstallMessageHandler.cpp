/*
 * Starts file transfers on cloud phones for the page's install messages and answers its queries
 * about running transfers. Each install entry is checked and handled by itself; a device that the
 * communicator does not hold is added first, using the address in the entry. SDK results are
 * turned into JSON replies with a shared "code" and "msg" form. Replies go out on the main queue
 * through a small copyable sender that checks whether the handler is still alive, so late
 * completions do nothing.
 */
#include "qel/Shell/InstallMessageHandler.h"

#include "qel/Platform/Diagnostics.h"
#include "qel/Platform/Error.h"
#include "qel/Platform/Json.h"
#include "qel/Platform/MainQueue.h"
#include "qel/Shell/WebMessageData.h"
#include "qel/Streaming/CloudPhoneCommunicator.h"
#include "qel/Web/Native2WebMessageSender.h"
#include "qel/Web/Native2WebMessageType.h"
#include "qel/Web/Web2NativeMessageType.h"

#include <optional>

namespace qel {

namespace {

const QString taskErrorDomain = QStringLiteral("TransFileTask");

Error invalidEntryError()
{
    return Error(taskErrorDomain, -1, QStringLiteral("传输类型、任务 ID、URL 或超时时间无效"));
}

Error noStatusError()
{
    return Error(taskErrorDomain, -1, QStringLiteral("SDK 未返回任务状态"));
}

// Carries domain, code and text over from the SDK's error; no error stays no error, which
// addOutcome reports as success.
std::optional<Error> errorFrom(const std::optional<QJError>& error)
{
    if (!error)
        return std::nullopt;
    return Error(error->domain, int(error->code), error->localizedDescription);
}

// "code" and "msg" of a reply.
void addOutcome(QJsonObject& data, const std::optional<Error>& error)
{
    // 0 means success to the page, so an error whose own code is 0 is sent as -1; other codes pass
    // unchanged.
    data.insert(QStringLiteral("code"), !error ? 0 : (error->code == 0 ? -1 : error->code));
    data.insert(QStringLiteral("msg"), error ? error->localizedDescription() : QString());
}

struct InstallEntry {
    qint64 deviceId = 0;
    QString requestId;
    QString url;
};

QJsonObject installReply(const InstallEntry& entry, const std::optional<Error>& error)
{
    QJsonObject data { { QStringLiteral("deviceId"), entry.deviceId }, { QStringLiteral("requestId"), entry.requestId },
        { QStringLiteral("url"), entry.url } };
    addOutcome(data, error);
    return data;
}

QJsonObject queryReply(qint64 deviceId, const QString& requestId, const std::optional<QJTransFileStatusObc>& status,
    const std::optional<Error>& error)
{
    // Without a status the progress fields are sent as zeros, so the reply has the same fields on
    // success and failure.
    QJsonObject data {
        { QStringLiteral("deviceId"), deviceId },
        { QStringLiteral("requestId"), requestId },
        { QStringLiteral("state"), status ? status->state() : 0 },
        { QStringLiteral("download_time"), status ? qint64(status->downloadTime()) : 0 },
        { QStringLiteral("download_percent"), status ? status->downloadPercent() : 0.0 },
        { QStringLiteral("install_time"), status ? qint64(status->installTime()) : 0 },
    };
    addOutcome(data, error);
    return data;
}

// The optional fields' rules: "timeout_ms", when present, an integer above 0.
bool isValid(qint64 type, const QString& url, const QString& requestId, const QJsonObject& entry)
{
    // Type must be 0 or 1, and the url and task id must not be empty.
    if ((type != 0 && type != 1) || url.isEmpty() || requestId.isEmpty())
        return false;
    if (!entry.contains(QLatin1String("timeout_ms")))
        return true;
    // Reached only when the key is present, so a null, a text or 0 makes the entry invalid, while
    // leaving the key out is fine.
    const auto timeout = Json::asInt(entry.value(QLatin1String("timeout_ms")));
    return timeout && *timeout > 0;
}

} // namespace

InstallMessageHandler::InstallMessageHandler(CloudPhoneCommunicator& communicator, Native2WebMessageSender& sender)
    : communicator_(communicator)
    , sender_(sender)
{
}

const Web2NativeMessageRoutes<InstallMessageHandler>& InstallMessageHandler::routes()
{
    using T = Web2NativeMessageType;
    static const Web2NativeMessageRoutes<InstallMessageHandler> table {
        { T::batchRequestInstall, &InstallMessageHandler::batchRequestInstall },
        { T::queryTransfileTask, &InstallMessageHandler::queryTransfileTask },
    };
    return table;
}

void InstallMessageHandler::Replies::send(const QString& type, const QJsonObject& data) const
{
    // Copies the token, pointer and data into the work item, so it needs neither the handler nor
    // the caller. The token is tested when the item runs, not when it is queued, because the
    // handler may go away in between.
    MainQueue::async([alive = alive, sender = sender, type, data] {
        if (alive.lock())
            sender->send(Native2WebMessage(type, std::nullopt, data));
    });
}

void InstallMessageHandler::batchRequestInstall(const Web2NativeMessage& message)
{
    const auto list = WebMessageData::objectList(WebMessageData::dictionary(message).value(QLatin1String("list")));
    if (!list) {
        Diagnostics::line(QStringLiteral("批量安装参数不完整"));
        return;
    }
    // Entries are independent: a bad one is logged or answered with an error, and the next is
    // still tried.
    for (const QJsonObject& entry : *list)
        install(entry);
}

void InstallMessageHandler::install(const QJsonObject& entry)
{
    const auto deviceId = WebMessageData::entryDeviceId(entry);
    const auto type = Json::asInt(entry.value(QLatin1String("type")));
    const auto url = Json::asString(entry.value(QLatin1String("url")));
    const auto requestId = Json::asString(entry.value(QLatin1String("requestId")));
    // These fields identify the task in a reply, or choose the transfer, so an entry without them
    // is only logged. Present but invalid values are answered with an error below.
    if (!deviceId || !type || !url || !requestId) {
        Diagnostics::line(QStringLiteral("批量安装条目参数不完整"));
        return;
    }
    const InstallEntry reply { *deviceId, *requestId, *url };
    const QString replyType = rawValue(Native2WebMessageType::batchResponseInstall);
    if (!isValid(*type, *url, *requestId, entry)) {
        replies().send(replyType, installReply(reply, invalidEntryError()));
        return;
    }

    QJTransFileParamObc params;
    params.setType(int(*type));
    params.setUrl(*url);
    params.setTaskID(*requestId);
    params.setFilename(Json::asString(entry.value(QLatin1String("filename"))));
    // isValid has already refused values below 1, so the cast to unsigned cannot wrap. Without the
    // field no timeout is set.
    if (const auto timeout = Json::asInt(entry.value(QLatin1String("timeout_ms"))))
        params.setTimeoutMS(uint64_t(*timeout));

    // Holds copies of all it needs and not this, so the same function serves a known device at
    // once and a new one after its add.
    const auto transfer = [replies = replies(), reply, replyType, params](const std::shared_ptr<QJDevice>& device) {
        device->transferFileEx(params, [replies, reply, replyType](const std::optional<QJError>& error) {
            replies.send(replyType, installReply(reply, errorFrom(error)));
        });
    };

    const QString key = QString::number(*deviceId);
    // A device already held is used directly, and the entry's address is then not read at all.
    if (const auto device = communicator_.device(key)) {
        transfer(device);
        return;
    }
    const auto ip = Json::asString(entry.value(QLatin1String("ip")));
    const auto port = Json::asInt(entry.value(QLatin1String("port")));
    // Unlike parseDeviceOptions, this takes the port as an integer only; a port sent as text ends
    // in a device error.
    if (!ip || ip->isEmpty() || !port || *port < 1 || *port > 65535) {
        replies().send(
            replyType, installReply(reply, CloudPhoneCommunicator::makeDeviceError(QStringLiteral("transferFileEx"))));
        return;
    }
    const CloudPhoneCommunicator::DeviceOptions options { *ip, int(*port),
        CloudPhoneCommunicator::DeviceConnectType::udp };
    // The device is not recorded for the add-device queue: the page only asked for a transfer.
    std::weak_ptr<const bool> alive = alive_;
    // The add's own result is ignored, because the device lookup made afterwards decides whether
    // the transfer can start.
    communicator_.add(key, options, std::nullopt, std::nullopt, [this, alive, key, reply, replyType, transfer](bool) {
        MainQueue::async([this, alive, key, reply, replyType, transfer] {
            // Must come before any use of members: this may be dangling until the token shows that
            // the handler still exists.
            if (!alive.lock())
                return;
            if (const auto device = communicator_.device(key))
                transfer(device);
            else
                replies().send(replyType,
                    installReply(reply, CloudPhoneCommunicator::makeDeviceError(QStringLiteral("transferFileEx"))));
        });
    });
}

void InstallMessageHandler::queryTransfileTask(const Web2NativeMessage& message)
{
    const QJsonObject data = WebMessageData::dictionary(message);
    const auto deviceId = WebMessageData::entryDeviceId(data);
    const auto requestId = Json::asString(data.value(QLatin1String("requestId")));
    if (!deviceId || !requestId) {
        Diagnostics::line(QStringLiteral("查询传输任务参数不完整"));
        return;
    }
    const QString replyType = rawValue(Native2WebMessageType::responseQueryTransfileTask);
    const auto device = communicator_.device(QString::number(*deviceId));
    // Answered at once with an error and zero progress; unlike an install, a query does not add
    // the device.
    if (!device) {
        replies().send(replyType,
            queryReply(*deviceId, *requestId, std::nullopt,
                CloudPhoneCommunicator::makeDeviceError(QStringLiteral("queryTransFileTask"))));
        return;
    }
    const qint64 id = *deviceId;
    const QString taskID = *requestId;
    device->queryTransFileTask(taskID,
        [replies = replies(), replyType, id, taskID](
            const std::optional<QJTransFileStatusObc>& status, const std::optional<QJError>& sdkError) {
            // An SDK error wins when there is one. If neither a status nor an error came back, a
            // substitute error keeps the page from reading the zeros as a successful answer.
            const std::optional<Error> error = !status && !sdkError ? noStatusError() : errorFrom(sdkError);
            replies.send(replyType, queryReply(id, taskID, status, error));
        });
}

} // namespace qel
