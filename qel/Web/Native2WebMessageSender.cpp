/*
 * Sends typed messages to the bound page and reports the outcome through an optional completion.
 * The helpers for single message types build the data and end in send(), which moves to the main
 * thread if needed; there sendOnMainThread() looks up the web view, writes the JSON and hands it
 * over. Failures found before the page is reached become outcomes of the sender's own domain,
 * while the page's outcome is passed on unchanged.
 */
#include "qel/Web/Native2WebMessageSender.h"

#include "qel/Platform/DecimalText.h"
#include "qel/Platform/Diagnostics.h"
#include "qel/Platform/Json.h"
#include "qel/Platform/MainQueue.h"
#include "qel/Web/Native2WebMessageType.h"

#include <QJsonArray>

namespace qel {

namespace {
const QString errorDomain = QStringLiteral("Native2Web");

void fail(const Native2WebMessageSender::Completion& completion, int code, const QString& description)
{
    if (completion)
        completion(ScriptOutcome { {}, Error(errorDomain, code, description) });
}
} // namespace

QString uploadLogStateText(UploadLogState state)
{
    switch (state) {
    case UploadLogState::ready:
        return QStringLiteral("ready");
    case UploadLogState::uploading:
        return QStringLiteral("uploading");
    case UploadLogState::complete:
        return QStringLiteral("complete");
    }
    // Reached only by a value outside the enum, which gives an empty text.
    return {};
}

Native2WebMessageSender& Native2WebMessageSender::shared()
{
    static Native2WebMessageSender instance;
    return instance;
}

void Native2WebMessageSender::send(const Native2WebMessage& message, Completion completion)
{
    // The queued call holds its own copy of the message, as the caller's may be gone by then. A
    // send from the main thread runs at once, so it can go ahead of sends that other threads have
    // queued.
    if (!MainQueue::isMainThread()) {
        MainQueue::async(
            [this, message, completion = std::move(completion)] { sendOnMainThread(message, completion); });
        return;
    }
    sendOnMainThread(message, completion);
}

void Native2WebMessageSender::sendOnMainThread(const Native2WebMessage& message, const Completion& completion)
{
    // Looked up when the send runs, not when it was asked for: a view that went away in between
    // gives error -1.
    JavaScriptEvaluator* webView = webView_.data();
    if (!webView) {
        Diagnostics::line(QStringLiteral("❌ WebView 未设置"));
        fail(completion, -1, QStringLiteral("WebView 未设置"));
        return;
    }
    const std::optional<QByteArray> json = message.compactJSON();
    if (!json) {
        Diagnostics::line(QStringLiteral("❌ 消息转换失败"));
        fail(completion, -2, QStringLiteral("消息转换失败"));
        return;
    }
    Diagnostics::line(DiagnosticsLine("📤 发送消息到 Web: ") << message.type);
    // The data may carry tokens and user data: the line shows the type and the message's size.
    webView->receiveNativeMessage(
        *json, [type = message.type, bytes = qint64(json->size()), completion](const ScriptOutcome& outcome) {
            if (outcome.error)
                Diagnostics::line(QStringLiteral("❌ JavaScript 执行失败: ") + outcome.error->localizedDescription());
            else
                Diagnostics::line(DiagnosticsLine("✅ 消息发送成功: ") << type << " (" << bytes << " bytes)");
            if (completion)
                completion(outcome);
        });
}

void Native2WebMessageSender::sendResponse(
    const QString& type, const std::optional<QString>& macrequestid, const QJsonValue& data, Completion completion)
{
    // The completion is not called here either, so a caller must not wait for it when there is no
    // id.
    if (!macrequestid)
        return;
    // Has to come before the wrapping: an undefined value would vanish from the object, and send()
    // would later see only a string, which always passes its check. This failure is reported on
    // the caller's thread.
    if (!isValidJSONValue(data)) {
        const QString description = QStringLiteral("响应 data 转换 JSON 字符串失败");
        Diagnostics::line(QStringLiteral("❌ ") + description);
        fail(completion, -3, description);
        return;
    }
    // The reply's data is text, not an object: a payload of {"ok":true} travels as
    // "{\"data\":{\"ok\":true}}", so the page parses it a second time.
    const QByteArray text = Json::compact(QJsonObject { { QStringLiteral("data"), data } });
    Diagnostics::line(QStringLiteral("jsonString = (%1 bytes)").arg(text.size()));
    send(Native2WebMessage(type, macrequestid, QString::fromUtf8(text)), std::move(completion));
}

void Native2WebMessageSender::sendBatchControlStatus(int status)
{
    send(Native2WebMessage(rawValue(Native2WebMessageType::batchControlStatus), std::nullopt,
        QJsonObject { { QStringLiteral("status"), status } }));
}

// The device id goes inside data; the message's own deviceId member stays unset.
void Native2WebMessageSender::sendBatchResponsePreview(qint64 deviceId, int rotation)
{
    send(Native2WebMessage(rawValue(Native2WebMessageType::batchResponsePreview), std::nullopt,
        QJsonObject { { QStringLiteral("deviceId"), deviceId }, { QStringLiteral("rotation"), rotation } }));
}

void Native2WebMessageSender::sendUploadLog(UploadLogState state, std::optional<double> progress)
{
    QJsonObject data { { QStringLiteral("state"), uploadLogStateText(state) } };
    // Progress given with any other state is dropped. A NaN or infinite value makes the whole send
    // fail with -2.
    if (state == UploadLogState::uploading && progress)
        data.insert(QStringLiteral("progress"), *progress);
    send(Native2WebMessage(rawValue(Native2WebMessageType::uploadLog), std::nullopt, data));
}

void Native2WebMessageSender::sendTokenAuthFail(const QString& deviceID)
{
    // Text that is no decimal integer is logged and nothing is sent. A valid "42" goes out as the
    // array [42], not as an object.
    const std::optional<qint64> id = decimalInteger(deviceID);
    if (!id) {
        Diagnostics::line(QStringLiteral("❌ SDK token 鉴权失败消息的 deviceId 无效: ") + deviceID);
        return;
    }
    send(Native2WebMessage(rawValue(Native2WebMessageType::responseTokenAuthFail), std::nullopt, QJsonArray { *id }));
}

void Native2WebMessageSender::sendDownloadUpdateProgress(const QString& progress)
{
    send(Native2WebMessage(rawValue(Native2WebMessageType::downloadUpdateProgress), std::nullopt,
        QJsonObject { { QStringLiteral("progress"), progress } }));
}

// Unlike in sendResponse(), the id travels inside data as "requestid" and the value stays plain
// JSON instead of text.
void Native2WebMessageSender::sendMacGetResponse(const QString& requestid, const QJsonValue& value)
{
    send(Native2WebMessage(rawValue(Native2WebMessageType::responseMacGet), std::nullopt,
        QJsonObject { { QStringLiteral("requestid"), requestid }, { QStringLiteral("value"), value } }));
}

} // namespace qel
