#include "qel/Web/WebScriptMessageBridge.h"

#include <QFile>

namespace qel {

namespace {
// Posts keep their order: queued ones go first once the channel is up. A queued object is
// copied at once, as WebKit copies a posted body, so later changes by the page do not leak in.
const char shimSource[] = R"JS(
(function () {
    if (window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.web2native)
        return;
    var bridge = null;
    var pending = [];
    function snapshot(body) {
        if (body === null || typeof body !== 'object')
            return body;
        try { return JSON.parse(JSON.stringify(body)); } catch (e) { return null; }
    }
    function post(name, body) {
        if (bridge)
            bridge.postMessage(name, body === undefined ? null : body);
        else
            pending.push([name, snapshot(body)]);
    }
    var handlers = {};
    __CHANNELS__.forEach(function (name) {
        handlers[name] = Object.freeze({ postMessage: function (body) { post(name, body); } });
    });
    window.webkit = window.webkit || {};
    window.webkit.messageHandlers = Object.freeze(handlers);
    function connect() {
        if (typeof qt === 'undefined' || !qt.webChannelTransport) {
            setTimeout(connect, 5);
            return;
        }
        new QWebChannel(qt.webChannelTransport, function (channel) {
            var object = channel.objects.__OBJECT__;
            pending.forEach(function (entry) { object.postMessage(entry[0], entry[1] === undefined ? null : entry[1]); });
            pending = [];
            bridge = object;
        });
    }
    connect();
})();
)JS";
} // namespace

WebScriptMessageBridge::WebScriptMessageBridge(Receiver receiver, QObject* parent)
    : QObject(parent)
    , receiver_(std::move(receiver))
{
}

const QStringList& WebScriptMessageBridge::channelNames()
{
    static const QStringList names
        = { QStringLiteral("nativeHandler"), QStringLiteral("web2native"), QStringLiteral("native2web") };
    return names;
}

QString WebScriptMessageBridge::userScript()
{
    QFile channelLibrary(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
    QString source;
    if (channelLibrary.open(QIODevice::ReadOnly))
        source = QString::fromUtf8(channelLibrary.readAll());
    QString shim = QString::fromUtf8(shimSource);
    shim.replace(QLatin1String("__CHANNELS__"),
        QStringLiteral("['") + channelNames().join(QLatin1String("','")) + QStringLiteral("']"));
    shim.replace(QLatin1String("__OBJECT__"), publishedName());
    return source + QLatin1Char('\n') + shim;
}

void WebScriptMessageBridge::postMessage(const QString& channelName, const QJsonValue& body)
{
    receiver_(channelName, body);
}

} // namespace qel
