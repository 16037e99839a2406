#pragma once

#include "qel/Web/JavaScriptEvaluator.h"

#include <QJsonArray>
#include <QJsonValue>
#include <QObject>
#include <QString>

#include <functional>
#include <map>

namespace qel {

// The object the page reaches over the web channel. The script from userScript() gives the
// page window.webkit.messageHandlers.{nativeHandler,web2native,native2web}.postMessage(body),
// as a WebKit page has them, and queues posts until the channel is up. The other way, it hands
// native messages to window.receiveNativeMessage and answers each with what the call returned
// or threw.
class WebScriptMessageBridge : public QObject {
    Q_OBJECT
public:
    using Receiver = std::function<void(const QString& channelName, const QJsonValue& body)>;

    explicit WebScriptMessageBridge(Receiver receiver, QObject* parent = nullptr);

    static QString publishedName() { return QStringLiteral("qelMessageHandlers"); }
    static const QStringList& channelNames();
    // qwebchannel.js and the message-handler shim, for injection at document creation.
    static QString userScript();

    Q_INVOKABLE void postMessage(const QString& channelName, const QJsonValue& body);

    // Whether the current document's script listens for native messages.
    bool isListening() const { return listening_; }
    // The completion is called when the page has answered, or has gone without answering.
    void deliver(const QString& json, JavaScriptEvaluator::Completion completion);
    // The document went (a navigation, a renderer that ended): it listens no more, and what it
    // has not answered has not run.
    void documentGone();

    // From the page's script.
    Q_INVOKABLE void nativeMessagesListening();
    // Each answer: [number, true, value] or [number, false, what was thrown].
    Q_INVOKABLE void nativeMessagesAnswered(const QJsonArray& answers);

Q_SIGNALS:
    void nativeMessage(double number, const QString& json);

private:
    void failUnanswered();

    Receiver receiver_;
    bool listening_ = false;
    double nextNumber_ = 0;
    std::map<double, JavaScriptEvaluator::Completion> unanswered_;
};

} // namespace qel
