// Messages per second through the web bridge on the real engine, each path beside a bare web
// channel in the same rounds, at message values of 16 B to 1 MB: page to native through the
// bridge alone (a counting handler on a message type no handler of the application takes), a
// "set" through the application's setting handler into the settings store, both posted as an
// object and as JSON text, and native code to the page. Every message is checked where it
// lands (its value's size, the stored value, the script's answer); a batch whose work did not
// happen ends the program. Rounds interleave the paths, so that a change in the machine's load
// meets them alike; each round's ratio is printed, and the medians.
#include "bench/support/Failure.h"
#include "bench/support/QuietStandardOutput.h"
#include "bench/support/Samples.h"
#include "qel/Platform/Bundle.h"
#include "qel/Platform/Json.h"
#include "qel/Services/SettingsManager.h"
#include "qel/Shell/WebMessageHandlers.h"
#include "qel/Web/Native2WebMessageSender.h"
#include "qel/Web/NativeWebPage.h"
#include "qel/Web/NativeWebView.h"
#include "qel/Web/Web2NativeMessageProcessor.h"
#include "tests/support/PageScript.h"
#include "tests/support/QtTestEnvironment.h"
#include "tests/support/TestSupport.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonDocument>
#include <QTimer>
#include <QWebChannel>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <vector>

using namespace qel;
using namespace qel::test;
using qel::bench::fail;

namespace {
constexpr int warmUpRounds = 1;
constexpr int rounds = 11;
constexpr std::array<qsizetype, 5> sizes { 16, 1024, 16 * 1024, 256 * 1024, 1024 * 1024 };

// About 4 MB a batch, at least 4 and at most 1000 messages.
int countFor(qsizetype size)
{
    return int(std::clamp<qsizetype>(4 * 1024 * 1024 / size, 4, 1000));
}

QString sizeName(qsizetype size)
{
    if (size >= 1024 * 1024)
        return QStringLiteral("%1 MB").arg(size / (1024 * 1024));
    if (size >= 1024)
        return QStringLiteral("%1 KB").arg(size / 1024);
    return QStringLiteral("%1 B").arg(size);
}

// The value of message i of a round: unique, exactly `size` characters.
QString valueOf(qsizetype size, int round, int i)
{
    const QString tag = QStringLiteral("r%1-%2-").arg(round).arg(i);
    return tag + QString(size - tag.size(), QLatin1Char('x'));
}

// Both pages build the same messages the same way; the value is a slice of one long text.
const char valueScript[] = R"JS(
window.pad = '';
window.valueOf = function (size, round, i) {
  if (window.pad.length < size) window.pad = 'x'.repeat(size);
  var tag = 'r' + round + '-' + i + '-';
  return tag + window.pad.substring(0, size - tag.length);
};
window.messageOf = function (type, size, round, i) {
  return {type: type, data: {key: 'bench-key', value: window.valueOf(size, round, i)}};
};
)JS";

const char bridgeScript[] = R"JS(
window.receiveNativeMessage = function (text) { return JSON.parse(text).data.value.length; };
window.postBatch = function (type, form, size, n, round) {
  var h = window.webkit.messageHandlers.web2native;
  for (var i = 0; i < n; ++i) {
    var message = window.messageOf(type, size, round, i);
    h.postMessage(form === 'text' ? JSON.stringify(message) : message);
  }
};
)JS";

const char bareScript[] = R"JS(
new QWebChannel(qt.webChannelTransport, function (channel) {
  var bare = channel.objects.bare;
  var received = 0, right = 0;
  bare.message.connect(function (text, size, n) {
    if (JSON.parse(text).data.value.length === size) ++right;
    if (++received === n) { bare.done(right, n); received = 0; right = 0; }
  });
  window.postBatch = function (form, size, n, round) {
    for (var i = 0; i < n; ++i) {
      var message = window.messageOf('set', size, round, i);
      if (form === 'text') bare.postText(JSON.stringify(message)); else bare.post(message);
    }
  };
  window.ready = true;
});
)JS";

// Runs the event loop until finish() is called; a batch that does not finish ends the program.
class Waiter {
public:
    void start(int expected)
    {
        expected_ = expected;
        arrived_ = 0;
        right_ = 0;
    }
    void arrive(bool right)
    {
        ++arrived_;
        right_ += right ? 1 : 0;
        if (arrived_ == expected_)
            loop_.quit();
    }
    void wait(const char* what)
    {
        if (arrived_ < expected_) {
            QTimer timeout;
            timeout.setSingleShot(true);
            QObject::connect(&timeout, &QTimer::timeout, &loop_, &QEventLoop::quit);
            timeout.start(60000);
            loop_.exec();
        }
        if (arrived_ != expected_ || right_ != expected_)
            fail(QStringLiteral("%1: %2 of %3 messages arrived, %4 of them right")
                     .arg(QLatin1String(what))
                     .arg(arrived_)
                     .arg(expected_)
                     .arg(right_));
    }

private:
    QEventLoop loop_;
    int expected_ = 0;
    int arrived_ = 0;
    int right_ = 0;
};

Waiter waiter;
qsizetype expectedSize = 0;

bool hasExpectedValue(const QJsonValue& data)
{
    return data.toObject().value(QLatin1String("value")).toString().size() == expectedSize;
}

// Counts the messages that reach it; with `check`, only those whose value has the expected size
// count as right.
class CountingHandler : public Web2NativeMessageHandler {
public:
    explicit CountingHandler(bool check)
        : check_(check)
    {
    }
    void handle(const Web2NativeMessage& message) override { waiter.arrive(!check_ || hasExpectedValue(message.data)); }

private:
    bool check_;
};

class BareObject : public QObject {
    Q_OBJECT
public:
    Q_INVOKABLE void post(const QJsonValue& body) { waiter.arrive(hasExpectedValue(body[QLatin1String("data")])); }
    Q_INVOKABLE void postText(const QString& text)
    {
        const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8());
        waiter.arrive(hasExpectedValue(document.object().value(QLatin1String("data"))));
    }
    Q_INVOKABLE void done(int right, int count)
    {
        for (int i = 0; i < count; ++i)
            waiter.arrive(i < right);
    }
Q_SIGNALS:
    void message(const QString& text, int size, int n);
};

bool load(QWebEnginePage* page, const QUrl& url, const QString& html = {})
{
    bool finished = false;
    auto connection = QObject::connect(page, &QWebEnginePage::loadFinished, [&](bool) { finished = true; });
    if (html.isEmpty())
        page->load(url);
    else
        page->setHtml(html, url);
    waitUntil([&] { return finished; }, 10000);
    QObject::disconnect(connection);
    return finished;
}

// The bridge as the application builds it: a web view host over a processor of its own with
// the application's handlers, the page in its package folder. The counting handler takes a
// type that none of them takes, so that its path is the bridge alone; a second one follows the
// setting handler on "set", to learn when a batch has been handled.
struct Bridge {
    TemporaryHome home;
    Web2NativeMessageProcessor processor;
    Native2WebMessageSender sender;
    QString countedType;
    std::unique_ptr<NativeWebView> view;

    Bridge()
    {
        const QString root = home.filePath("Documents/QELWebContent");
        NativeWebView::Collaborators collaborators;
        collaborators.processor = &processor;
        collaborators.sender = &sender;
        collaborators.trustedPages = TrustedPagePolicy({ root });
        NativeWebView::setHandlerTable(registerWebMessageHandlers);
        view = std::make_unique<NativeWebView>(collaborators);
        for (Web2NativeMessageType type : allWeb2NativeMessageTypes()) {
            if (processor.handlers(rawValue(type)).isEmpty()) {
                processor.registerHandler(type, std::make_shared<CountingHandler>(true));
                countedType = rawValue(type);
                break;
            }
        }
        processor.registerHandler(Web2NativeMessageType::set, std::make_shared<CountingHandler>(false));
        const QString page = root + "/web/index.html";
        writeFile(page, QByteArray("<!doctype html><script>") + valueScript + bridgeScript + "</script>");
        if (!load(view->page(), QUrl::fromLocalFile(page)))
            fail(QStringLiteral("the bridge's page did not load"));
    }
};

// A plain web channel object on a page of its own: the engine's own cost, nothing of ours.
struct Bare {
    QWebEngineProfile profile;
    QWebEnginePage page { &profile };
    QWebChannel channel;
    BareObject object;

    Bare()
    {
        // Qt's channel library alone: the bridge's shim would open a second client on the
        // same transport.
        QFile channelLibrary(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
        channelLibrary.open(QIODevice::ReadOnly);
        QWebEngineScript library;
        library.setSourceCode(QString::fromUtf8(channelLibrary.readAll()));
        library.setInjectionPoint(QWebEngineScript::DocumentCreation);
        library.setWorldId(QWebEngineScript::MainWorld);
        page.scripts().insert(library);
        channel.registerObject("bare", &object);
        page.setWebChannel(&channel, QWebEngineScript::MainWorld);
        load(&page, QUrl("about:blank"), QString("<!doctype html><script>") + valueScript + bareScript + "</script>");
        const bool ready = waitUntil([&] {
            const std::optional<QVariant> value = runScript(page, "window.ready === true");
            return value && value->toBool();
        });
        if (!ready)
            fail(QStringLiteral("the bare channel did not come up"));
    }
};

struct Path {
    QString name;
    qsizetype size;
    // Each runs one batch of `count` messages of round `round` and returns when it has landed.
    std::function<void(int count, int round)> bridge;
    std::function<void(int count, int round)> bare;
    std::vector<double> bridgeRates;
    std::vector<double> bareRates;
    std::vector<double> ratios;
};

// Messages per second of one batch.
double timed(const Path& path, const std::function<void(int, int)>& run, int round)
{
    const int count = countFor(path.size);
    expectedSize = path.size;
    QElapsedTimer clock;
    clock.start();
    run(count, round);
    return count / (double(clock.nsecsElapsed()) / 1e9);
}

} // namespace

int main(int argc, char** argv)
{
    qel::test::prepareQtTestEnvironment();
    QApplication app(argc, argv);
    Bundle::setMainBundlePathOverride(builtBundlePath());
    Bridge bridge;
    Bare bare;
    SettingsManager& settings = SettingsManager::shared();

    const auto barePost = [&](const char* form, qsizetype size) {
        return [&, form, size](int count, int round) {
            waiter.start(count);
            bare.page.runJavaScript(QString("postBatch('%1', %2, %3, %4)").arg(form).arg(size).arg(count).arg(round));
            waiter.wait("bare channel, page to native");
        };
    };
    const auto bridgePost = [&](const QString& type, const char* form, qsizetype size) {
        return [&, type, form, size](int count, int round) {
            waiter.start(count);
            bridge.view->page()->runJavaScript(QString("postBatch('%1', '%2', %3, %4, %5)")
                                                   .arg(type, QLatin1String(form))
                                                   .arg(size)
                                                   .arg(count)
                                                   .arg(round));
            waiter.wait("bridge, page to native");
            if (type == QLatin1String("set")
                && settings.string(QStringLiteral("bench-key")) != valueOf(size, round, count - 1))
                fail(QStringLiteral("the settings store does not hold the last \"set\""));
        };
    };
    const auto nativeMessage = [](qsizetype size, int round, int i) {
        return Native2WebMessage(QStringLiteral("response-mac-get"), std::nullopt,
            QJsonObject { { QStringLiteral("requestid"), QStringLiteral("q") },
                { QStringLiteral("value"), valueOf(size, round, i) } });
    };
    const auto bridgeSend = [&](qsizetype size) {
        return [&, size](int count, int round) {
            std::vector<Native2WebMessage> messages;
            for (int i = 0; i < count; ++i)
                messages.push_back(nativeMessage(size, round, i));
            waiter.start(count);
            for (const Native2WebMessage& message : messages)
                bridge.sender.send(message, [size](const ScriptOutcome& outcome) {
                    waiter.arrive(outcome.succeeded() && outcome.value.toLongLong() == size);
                });
            waiter.wait("bridge, native to page");
        };
    };
    const auto bareSend = [&](qsizetype size) {
        return [&, size](int count, int round) {
            std::vector<QJsonObject> messages;
            for (int i = 0; i < count; ++i) {
                const Native2WebMessage message = nativeMessage(size, round, i);
                messages.push_back(
                    QJsonObject { { QStringLiteral("type"), message.type }, { QStringLiteral("data"), message.data } });
            }
            waiter.start(count);
            for (const QJsonObject& message : messages)
                emit bare.object.message(QString::fromUtf8(Json::compact(message)), int(size), count);
            waiter.wait("bare channel, native to page");
        };
    };

    std::vector<Path> paths;
    for (qsizetype size : sizes) {
        for (const char* form : { "object", "text" }) {
            paths.push_back({ QStringLiteral("page to native, bridge alone, %1").arg(QLatin1String(form)), size,
                bridgePost(bridge.countedType, form, size), barePost(form, size), {}, {}, {} });
            paths.push_back({ QStringLiteral("page to native, \"set\", %1").arg(QLatin1String(form)), size,
                bridgePost(QStringLiteral("set"), form, size), barePost(form, size), {}, {}, {} });
        }
        paths.push_back({ QStringLiteral("native to page"), size, bridgeSend(size), bareSend(size), {}, {}, {} });
    }
    std::stable_sort(paths.begin(), paths.end(), [](const Path& a, const Path& b) { return a.name < b.name; });

    {
        const bench::QuietStandardOutput quiet;
        for (int round = 0; round < warmUpRounds + rounds; ++round) {
            for (Path& path : paths) {
                // Alternate which side goes first, so that neither always meets a warmer engine.
                double bridgeRate = 0;
                double bareRate = 0;
                if (round % 2) {
                    bareRate = timed(path, path.bare, round);
                    bridgeRate = timed(path, path.bridge, round);
                } else {
                    bridgeRate = timed(path, path.bridge, round);
                    bareRate = timed(path, path.bare, round);
                }
                if (round < warmUpRounds)
                    continue;
                path.bridgeRates.push_back(bridgeRate);
                path.bareRates.push_back(bareRate);
                path.ratios.push_back(bridgeRate / bareRate);
            }
        }
        settings.flush();
    }
    const Path& lastSet
        = *std::find_if(paths.rbegin(), paths.rend(), [](const Path& p) { return p.name.contains("set"); });
    const QJsonDocument stored = QJsonDocument::fromJson(readFile(settings.filePath()));
    if (stored.object().value("bench-key").toString()
        != valueOf(lastSet.size, warmUpRounds + rounds - 1, countFor(lastSet.size) - 1))
        fail(QStringLiteral("the settings file does not hold the last \"set\""));

    std::printf("%d rounds (after %d warm-up round), value sizes %s; counted type \"%s\"\n", rounds, warmUpRounds,
        "16 B to 1 MB", qPrintable(bridge.countedType));
    std::printf("%-42s %6s %11s %11s %6s  %s\n", "path", "value", "bridge/s", "bare/s", "ratio", "ratio per round");
    for (const Path& path : paths) {
        QString perRound;
        for (double ratio : path.ratios)
            perRound += QString::asprintf(" %.2f", ratio);
        std::printf("%-42s %6s %11.1f %11.1f %6.2f  %s\n", qPrintable(path.name), qPrintable(sizeName(path.size)),
            bench::median(path.bridgeRates), bench::median(path.bareRates), bench::median(path.ratios),
            qPrintable(perRound.trimmed()));
    }
    return 0;
}

#include "WebBridge.moc"
