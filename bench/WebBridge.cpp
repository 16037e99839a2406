// Messages per second through the web bridge on the real engine, each path beside a bare
// web channel in the same rounds: page to native through the bridge alone (a counting
// handler on a message type no handler of the application takes), a "set" through the
// application's setting handler into the settings store, and native code to page.
// Rounds interleave the paths, so that a change in the machine's load meets them alike;
// the figures are medians over the rounds.
#include "bench/support/QuietStandardOutput.h"
#include "bench/support/Samples.h"
#include "qel/Platform/Bundle.h"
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
#include <QFile>
#include <QWebChannel>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>

#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

using namespace qel;
using namespace qel::test;

namespace {
constexpr int batch = 1000;
constexpr int warmUpRounds = 2;
constexpr int rounds = 15;

const char pageScript[] = R"JS(
window.receiveNativeMessage = function (text) { JSON.parse(text); };
window.postBatch = function (type, n, round) {
  var h = window.webkit.messageHandlers.web2native;
  for (var i = 0; i < n; ++i) h.postMessage({type: type, data: {key: 'bench-key', value: 'r' + round + '-' + i}});
};
)JS";

const char bareScript[] = R"JS(
window.received = 0;
new QWebChannel(qt.webChannelTransport, function (channel) {
  window.bare = channel.objects.bare;
  window.bare.message.connect(function (text) { JSON.parse(text); if (++window.received % 1000 === 0) window.bare.done(); });
  window.postBatch = function (n, round) {
    for (var i = 0; i < n; ++i) window.bare.post({type: 'set', data: {key: 'bench-key', value: 'r' + round + '-' + i}});
  };
  window.ready = true;
});
)JS";

class CountingHandler : public Web2NativeMessageHandler {
public:
    void handle(const Web2NativeMessage&) override { ++count; }
    int count = 0;
};

class BareObject : public QObject {
    Q_OBJECT
public:
    Q_INVOKABLE void post(const QJsonValue& body)
    {
        if (body.isObject())
            ++count;
    }
    Q_INVOKABLE void done() { ++batches; }
    int count = 0;
    int batches = 0;
Q_SIGNALS:
    void message(const QString& text);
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
// type that none of them takes, so that its path is the bridge alone.
struct Bridge {
    TemporaryHome home;
    Web2NativeMessageProcessor processor;
    Native2WebMessageSender sender;
    std::shared_ptr<CountingHandler> counter = std::make_shared<CountingHandler>();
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
                processor.registerHandler(type, counter);
                countedType = rawValue(type);
                break;
            }
        }
        const QString page = root + "/web/index.html";
        writeFile(page, QByteArray("<!doctype html><script>") + pageScript + "</script>");
        load(view->page(), QUrl::fromLocalFile(page));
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
        load(&page, QUrl("about:blank"), QString("<!doctype html><script>") + bareScript + "</script>");
        waitUntil([&] {
            const std::optional<QVariant> ready = runScript(page, "window.ready === true");
            return ready && ready->toBool();
        });
    }
};

// Messages per second of one batch.
double timed(const std::function<void()>& batchRun)
{
    QElapsedTimer clock;
    clock.start();
    batchRun();
    return batch / (double(clock.nsecsElapsed()) / 1e9);
}

struct Path {
    const char* name;
    std::function<void(int round)> bridge;
    std::function<void(int round)> bare;
    std::vector<double> bridgeRates;
    std::vector<double> bareRates;
    std::vector<double> ratios;
};

} // namespace

int main(int argc, char** argv)
{
    qel::test::prepareQtTestEnvironment();
    QApplication app(argc, argv);
    Bundle::setMainBundlePathOverride(builtBundlePath());
    Bridge bridge;
    Bare bare;
    SettingsManager& settings = SettingsManager::shared();

    auto barePageToNative = [&](int round) {
        const int target = bare.object.count + batch;
        runScript(bare.page, QString("postBatch(%1, %2)").arg(batch).arg(round));
        waitUntil([&] { return bare.object.count >= target; }, 20000);
    };
    const QString lastValue = QStringLiteral("r%1-") + QString::number(batch - 1);
    std::vector<Path> paths {
        { "page to native, bridge alone",
            [&](int round) {
                const int target = bridge.counter->count + batch;
                runScript(*bridge.view->page(),
                    QString("postBatch('%1', %2, %3)").arg(bridge.countedType).arg(batch).arg(round));
                waitUntil([&] { return bridge.counter->count >= target; }, 20000);
            },
            barePageToNative, {}, {}, {} },
        { "page to native, \"set\" into the settings store",
            [&](int round) {
                runScript(*bridge.view->page(), QString("postBatch('set', %1, %2)").arg(batch).arg(round));
                waitUntil([&] { return settings.string(QStringLiteral("bench-key")) == lastValue.arg(round); }, 20000);
            },
            barePageToNative, {}, {}, {} },
        { "native to page",
            [&](int) {
                int answered = 0;
                for (int i = 0; i < batch; ++i)
                    bridge.sender.send(Native2WebMessage("response-mac-get", std::nullopt,
                                           QJsonObject { { "requestid", "q" }, { "value", QString("v%1").arg(i) } }),
                        [&](const ScriptOutcome&) { ++answered; });
                waitUntil([&] { return answered == batch; }, 20000);
            },
            [&](int) {
                const int target = bare.object.batches + 1;
                for (int i = 0; i < batch; ++i)
                    emit bare.object.message(
                        QString(R"({"data":{"requestid":"q","value":"v%1"},"type":"response-mac-get"})").arg(i));
                waitUntil([&] { return bare.object.batches >= target; }, 20000);
            },
            {}, {}, {} },
    };

    {
        const bench::QuietStandardOutput quiet;
        for (int round = 0; round < warmUpRounds + rounds; ++round) {
            for (Path& path : paths) {
                const double bridgeRate = timed([&] { path.bridge(round); });
                const double bareRate = timed([&] { path.bare(round); });
                if (round < warmUpRounds)
                    continue;
                path.bridgeRates.push_back(bridgeRate);
                path.bareRates.push_back(bareRate);
                path.ratios.push_back(bridgeRate / bareRate);
            }
        }
        settings.flush();
    }

    std::printf("%d rounds of %d messages per path (after %d warm-up rounds); medians; counted type \"%s\"\n", rounds,
        batch, warmUpRounds, qPrintable(bridge.countedType));
    std::printf("%-48s %14s %14s %7s\n", "path", "bridge", "bare channel", "ratio");
    for (const Path& path : paths)
        std::printf("%-48s %10.1fk/s %10.1fk/s %7.2f\n", path.name, bench::median(path.bridgeRates) / 1000,
            bench::median(path.bareRates) / 1000, bench::median(path.ratios));
    return 0;
}

#include "WebBridge.moc"
