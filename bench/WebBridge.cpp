// Messages per second through the web bridge on the real engine, beside a bare web channel
// in the same run: page to handler, and native code to page.
#include "qel/Platform/Bundle.h"
#include "qel/Web/Native2WebMessageSender.h"
#include "qel/Web/NativeWebPage.h"
#include "qel/Web/NativeWebView.h"
#include "qel/Web/Web2NativeMessageProcessor.h"
#include "qel/Web/WebScriptMessageBridge.h"
#include "tests/support/PageScript.h"
#include "tests/support/QtTestEnvironment.h"
#include "tests/support/TestSupport.h"

#include <QApplication>
#include <QWebChannel>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <unistd.h>

using namespace qel;
using namespace qel::test;

namespace {
constexpr int batch = 1000;

const char pageScript[] = R"JS(
window.received = 0;
window.receiveNativeMessage = function (text) { JSON.parse(text); window.received++; };
window.postBatch = function (n) {
  var h = window.webkit.messageHandlers.web2native;
  for (var i = 0; i < n; ++i) h.postMessage({type: 'set', data: {key: 'k', value: 'v' + i}});
};
)JS";

const char bareScript[] = R"JS(
window.received = 0;
new QWebChannel(qt.webChannelTransport, function (channel) {
  window.bare = channel.objects.bare;
  window.bare.message.connect(function (text) { JSON.parse(text); if (++window.received % 1000 === 0) window.bare.done(); });
  window.postBatch = function (n) {
    for (var i = 0; i < n; ++i) window.bare.post({type: 'set', data: {key: 'k', value: 'v' + i}});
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

// The bridge: a web view host over its own processor and sender, the page in its package folder.
struct Bridge {
    TemporaryHome home;
    Web2NativeMessageProcessor processor;
    Native2WebMessageSender sender;
    std::shared_ptr<CountingHandler> handler = std::make_shared<CountingHandler>();
    std::unique_ptr<NativeWebView> view;

    Bridge()
    {
        const QString root = home.filePath("Documents/QELWebContent");
        processor.registerHandler(Web2NativeMessageType::set, handler);
        NativeWebView::Collaborators collaborators;
        collaborators.processor = &processor;
        collaborators.sender = &sender;
        collaborators.trustedPages = TrustedPagePolicy({ root });
        view = std::make_unique<NativeWebView>(collaborators);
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
        QWebEngineScript library;
        library.setSourceCode(WebScriptMessageBridge::userScript());
        library.setInjectionPoint(QWebEngineScript::DocumentCreation);
        library.setWorldId(QWebEngineScript::MainWorld);
        page.scripts().insert(library);
        channel.registerObject("bare", &object);
        page.setWebChannel(&channel, QWebEngineScript::MainWorld);
        load(&page, QUrl("about:blank"), QString("<!doctype html><script>") + bareScript + "</script>");
        waitUntil([&] { return runScript(page, "window.ready === true").value_or(false).toBool(); });
    }
};

Bridge* bridge = nullptr;
Bare* bare = nullptr;

void PageToHandler(benchmark::State& state)
{
    for (auto _ : state) {
        const int target = bridge->handler->count + batch;
        runScript(*bridge->view->page(), QString("postBatch(%1)").arg(batch), 10000);
        waitUntil([&] { return bridge->handler->count >= target; }, 20000);
    }
    state.SetItemsProcessed(state.iterations() * batch);
}

void BareChannelPageToNative(benchmark::State& state)
{
    for (auto _ : state) {
        const int target = bare->object.count + batch;
        runScript(bare->page, QString("postBatch(%1)").arg(batch), 10000);
        waitUntil([&] { return bare->object.count >= target; }, 20000);
    }
    state.SetItemsProcessed(state.iterations() * batch);
}

void NativeToPage(benchmark::State& state)
{
    for (auto _ : state) {
        int answered = 0;
        for (int i = 0; i < batch; ++i)
            bridge->sender.send(Native2WebMessage("response-mac-get", std::nullopt,
                                    QJsonObject { { "requestid", "q" }, { "value", QString("v%1").arg(i) } }),
                [&](const ScriptOutcome&) { ++answered; });
        waitUntil([&] { return answered == batch; }, 20000);
    }
    state.SetItemsProcessed(state.iterations() * batch);
}

void BareChannelNativeToPage(benchmark::State& state)
{
    for (auto _ : state) {
        const int target = bare->object.batches + 1;
        for (int i = 0; i < batch; ++i)
            emit bare->object.message(
                QString(R"({"data":{"requestid":"q","value":"v%1"},"type":"response-mac-get"})").arg(i));
        waitUntil([&] { return bare->object.batches >= target; }, 20000);
    }
    state.SetItemsProcessed(state.iterations() * batch);
}

BENCHMARK(PageToHandler)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
BENCHMARK(BareChannelPageToNative)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
BENCHMARK(NativeToPage)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
BENCHMARK(BareChannelNativeToPage)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
} // namespace

int main(int argc, char** argv)
{
    qel::test::prepareQtTestEnvironment();
    benchmark::Initialize(&argc, argv);
    QApplication app(argc, argv);
    Bundle::setMainBundlePathOverride(builtBundlePath());
    {
        Bridge bridgeSetup;
        Bare bareSetup;
        bridge = &bridgeSetup;
        bare = &bareSetup;
        benchmark::RunSpecifiedBenchmarks();
        bridge = nullptr;
        bare = nullptr;
    }
    benchmark::Shutdown();
    return 0;
}

#include "WebBridge.moc"
