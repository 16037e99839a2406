/*
 * Carries messages both ways between a page and native code over a Qt web channel. What the page
 * posts goes through the injected script to postMessage() and on to the receiver. A native message
 * gets a number in deliver(), which files its completion under that number before the signal goes
 * out; the script sends the number back with the outcome, and nativeMessagesAnswered() looks it
 * up. What is still filed when a document goes, or when one begins to listen, is completed as not
 * run.
 */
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
    // Taken before the page's own scripts run, so that they cannot stop the answers.
    var later = window.setTimeout.bind(window);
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
    // Native messages: each call's outcome goes back by its number, those of one turn together.
    function listen(object) {
        var answers = [];
        function answer(entry) {
            if (answers.push(entry) === 1)
                later(function () { var sent = answers; answers = []; object.nativeMessagesAnswered(sent); }, 0);
        }
        function sendable(value) {
            if (value === undefined) return null;
            if (value === null || typeof value !== 'object') return typeof value === 'function' ? null : value;
            try { return JSON.parse(JSON.stringify(value)); } catch (e) { return null; }
        }
        object.nativeMessage.connect(function (number, text) {
            var value;
            try {
                value = window.receiveNativeMessage(text);
            } catch (e) {
                var m;
                try { m = String(e && e.message !== undefined ? e.message : e); } catch (f) { m = ''; }
                answer([number, false, m]);
                return;
            }
            answer([number, true, sendable(value)]);
        });
        object.nativeMessagesListening();
    }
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
            listen(object);
        });
    }
    connect();
})();
)JS";
} // namespace

// The receiver is called without a test for emptiness, so it must be callable: an empty
// std::function would throw at the page's first post.
WebScriptMessageBridge::WebScriptMessageBridge(Receiver receiver, QObject* parent)
    : QObject(parent)
    , receiver_(std::move(receiver))
{
}

const QStringList& WebScriptMessageBridge::channelNames()
{
    // userScript() puts these names between single quotes without escaping them, so a name must
    // contain no quote or backslash.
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
    // The placeholder becomes a JavaScript array literal:
    // ['nativeHandler','web2native','native2web'].
    shim.replace(QLatin1String("__CHANNELS__"),
        QStringLiteral("['") + channelNames().join(QLatin1String("','")) + QStringLiteral("']"));
    // The object must be registered on the web channel under this same name, or channel.objects
    // has no such entry.
    shim.replace(QLatin1String("__OBJECT__"), publishedName());
    // The library goes first because the shim may construct a QWebChannel as soon as it runs.
    return source + QLatin1Char('\n') + shim;
}

void WebScriptMessageBridge::postMessage(const QString& channelName, const QJsonValue& body)
{
    receiver_(channelName, body);
}

void WebScriptMessageBridge::deliver(const QString& json, JavaScriptEvaluator::Completion completion)
{
    // The count is not restarted for a new document, so a late answer cannot match a newer
    // message. A double is what JavaScript numbers are, so the number comes back unchanged.
    const double number = nextNumber_++;
    // Filed before the signal, so that an answer finds it however soon it comes.
    unanswered_.emplace(number, std::move(completion));
    emit nativeMessage(number, json);
}

void WebScriptMessageBridge::documentGone()
{
    // Cleared before the completions run, so that one of them asking isListening() already gets
    // false.
    listening_ = false;
    failUnanswered();
}

void WebScriptMessageBridge::nativeMessagesListening()
{
    // A document that starts to listen has had none of the messages sent before: they went to
    // a document that was going, or to none.
    failUnanswered();
    listening_ = true;
}

void WebScriptMessageBridge::nativeMessagesAnswered(const QJsonArray& answers)
{
    for (const QJsonValue& entry : answers) {
        const QJsonArray answer = entry.toArray();
        // An entry that is no array, is empty or does not start with a number yields -1. Numbers
        // start at 0, so it matches nothing and is skipped.
        const auto found = unanswered_.find(answer.at(0).toDouble(-1));
        if (found == unanswered_.end())
            continue;
        // Taken out of the map before the call, because the completion may deliver another message
        // or end the document and so change the map. A second answer with the same number then
        // finds nothing.
        const JavaScriptEvaluator::Completion completion = std::move(found->second);
        unanswered_.erase(found);
        if (!completion)
            continue;
        if (answer.at(1).toBool())
            completion(ScriptOutcome { answer.at(2).toVariant(), std::nullopt });
        else
            completion(ScriptOutcome::thrown(answer.at(2).toString()));
    }
}

void WebScriptMessageBridge::failUnanswered()
{
    std::map<double, JavaScriptEvaluator::Completion> gone;
    // The swap leaves an empty map, so a message delivered from within one of these completions is
    // filed for later and is not failed by this loop.
    gone.swap(unanswered_);
    for (auto& [number, completion] : gone) {
        if (completion)
            completion(ScriptOutcome::notRun());
    }
}

} // namespace qel
