#pragma once

#include <QJsonValue>
#include <QObject>
#include <QString>

#include <functional>

namespace qel {

// The object the page reaches over the web channel. The script from userScript() gives the
// page window.webkit.messageHandlers.{nativeHandler,web2native,native2web}.postMessage(body),
// as a WebKit page has them, and queues posts until the channel is up.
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

private:
    Receiver receiver_;
};

} // namespace qel
