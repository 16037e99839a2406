#pragma once

#include "qel/Web/JavaScriptEvaluator.h"
#include "qel/Web/Native2WebMessage.h"

#include <QJsonValue>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>

namespace qel {

enum class UploadLogState { ready, uploading, complete };
QString uploadLogStateText(UploadLogState state);

// Delivers messages to the page of the bound web view through window.receiveNativeMessage.
// Callable from any thread: sends made elsewhere move to the main queue in call order.
// Errors are of domain "Native2Web": -1 no web view, -2 message not writable, -3 reply data
// not writable; a script that fails in the page reports the page's error.
// A sender of one's own (tests) must outlive the sends it hands to the main queue.
class Native2WebMessageSender {
public:
    using Completion = std::function<void(const ScriptOutcome&)>;

    static Native2WebMessageSender& shared();

    // Main thread only. The sender holds the web view weakly.
    void setWebView(JavaScriptEvaluator* webView) { webView_ = webView; }
    JavaScriptEvaluator* webView() const { return webView_.data(); }

    void send(const Native2WebMessage& message, Completion completion = {});
    // Answers a request: {"data": payload} as JSON text in the reply's "data". Without a request id
    // nothing happens at all.
    void sendResponse(const QString& type, const std::optional<QString>& macrequestid, const QJsonValue& data,
        Completion completion = {});

    void sendBatchControlStatus(int status);
    void sendBatchResponsePreview(qint64 deviceId, int rotation);
    void sendUploadLog(UploadLogState state, std::optional<double> progress = std::nullopt);
    void sendTokenAuthFail(const QString& deviceID);
    void sendDownloadUpdateProgress(const QString& progress);
    void sendMacGetResponse(const QString& requestid, const QJsonValue& value);

private:
    void sendOnMainThread(const Native2WebMessage& message, const Completion& completion);

    QPointer<JavaScriptEvaluator> webView_;
};

} // namespace qel
