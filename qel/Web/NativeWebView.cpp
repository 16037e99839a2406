/*
 * Hosts a web engine page, feeds its script messages to the native processor and reports finished
 * and failed loads to the delegate. Construction builds the page with its bridge and channel
 * first, then registers handlers and binds the sender, which needs the evaluator made in the first
 * step. A message comes in through the bridge, is checked against the trusted page policy by the
 * page's current address, and only then reaches the processor. Loads share one timer: a remote
 * address starts it, while local files, HTML strings, success and failure stop it.
 */
#include "qel/Web/NativeWebView.h"

#include "qel/Platform/Bundle.h"
#include "qel/Platform/Diagnostics.h"
#include "qel/Web/DebugChangeURLMessageHandler.h"
#include "qel/Web/Native2WebMessageSender.h"
#include "qel/Web/NativeWebPage.h"
#include "qel/Web/Web2NativeMessageProcessor.h"
#include "qel/Web/WebScriptMessageBridge.h"

#include <QFileInfo>
#include <QVBoxLayout>
#include <QWebChannel>
#include <QWebEngineLoadingInfo>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>
#include <QWebEngineView>

namespace qel {

namespace {
// A remote load gets 60 seconds, counted from the call to load().
constexpr int remoteLoadTimeoutMs = 60000;

QString jsonTypeName(const QJsonValue& value)
{
    // Undefined breaks out to the final return, which also answers for a value outside the enum.
    switch (value.type()) {
    case QJsonValue::Null:
        return QStringLiteral("null");
    case QJsonValue::Bool:
        return QStringLiteral("boolean");
    case QJsonValue::Double:
        return QStringLiteral("number");
    case QJsonValue::String:
        return QStringLiteral("string");
    case QJsonValue::Array:
        return QStringLiteral("array");
    case QJsonValue::Object:
        return QStringLiteral("object");
    case QJsonValue::Undefined:
        break;
    }
    return QStringLiteral("undefined");
}

// Enough to tell where a refused post came from, without paths or queries.
QString originText(const QUrl& url)
{
    // A local file has no host to show, so one fixed word stands in for its path.
    if (url.isLocalFile())
        return QStringLiteral("file");
    // Scheme, host and port remain; user names and passwords are dropped with the rest, so they
    // stay out of the log.
    return url.adjusted(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::RemoveUserInfo).toString();
}

// Strict parsing alone would accept a relative reference: "index.html" is a valid QUrl without a
// scheme, and is refused here for lacking one.
std::optional<QUrl> parseAddress(const QString& text)
{
    const QUrl url(text, QUrl::StrictMode);
    if (text.isEmpty() || !url.isValid() || url.scheme().isEmpty())
        return std::nullopt;
    return url;
}
} // namespace

NativeWebView::NativeWebView(QWidget* parent)
    : NativeWebView(Collaborators {}, parent)
{
}

// The fallback presenter only stores `this` as its dialog parent, so passing it before
// construction has finished is harmless.
NativeWebView::NativeWebView(Collaborators collaborators, QWidget* parent)
    : QWidget(parent)
    , processor_(collaborators.processor ? *collaborators.processor : Web2NativeMessageProcessor::shared())
    , sender_(collaborators.sender ? *collaborators.sender : Native2WebMessageSender::shared())
    , trustedPages_(collaborators.trustedPages.value_or(TrustedPagePolicy::standard()))
    , dialogs_(collaborators.dialogs ? collaborators.dialogs : std::make_shared<MessageBoxPageDialogPresenter>(this))
{
    setupWebView();
    registerMessageHandlers();
}

// The page was created without a parent and must be deleted by hand, after the view showing it.
// The developer tools' page is a child of its view and goes with it. The bridge and channel are
// children of this widget and are destroyed later by the base class.
NativeWebView::~NativeWebView()
{
    // Pages go before their profile.
    delete devTools_;
    delete webView_;
    delete page_;
    delete profile_;
}

bool NativeWebView::isInspectorSwitchOn(const QVariant& value)
{
    // The type is tested before any conversion, since toString() would turn a boolean true or the
    // number 1 into matching text. So " YES " switches the inspector on, and a boolean true does
    // not.
    if (value.typeId() != QMetaType::QString)
        return false;
    static const QStringList on = { QStringLiteral("true"), QStringLiteral("1"), QStringLiteral("yes"),
        QStringLiteral("on"), QStringLiteral("enable"), QStringLiteral("enabled") };
    return on.contains(value.toString().trimmed().toLower());
}

bool NativeWebView::isWebInspectorEnabled()
{
    return isInspectorSwitchOn(Bundle::main().infoValue(QStringLiteral("QJWebInspectorEnabled")));
}

void NativeWebView::setupWebView()
{
    // No storage name: cookies, local storage and caches live in memory and go with the process.
    profile_ = new QWebEngineProfile();
    page_ = new NativeWebPage(profile_, dialogs_);
    QWebEngineSettings* settings = page_->settings();
    settings->setAttribute(QWebEngineSettings::JavascriptEnabled, true);
    settings->setAttribute(QWebEngineSettings::PlaybackRequiresUserGesture, false);
    // The installed page is a local file; without this the engine refuses every http load from
    // it, the previews from the loopback image server included.
    settings->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, true);
    const bool inspector = isWebInspectorEnabled();
    if (inspector)
        Diagnostics::line(QStringLiteral("✅ 已启用开发者工具"));

    // Injected at document creation, so the handlers exist before the page's own scripts run, and
    // in the main world, where those scripts can see them. Subframes do not get the script.
    QWebEngineScript script;
    script.setName(QStringLiteral("qel-message-handlers"));
    script.setSourceCode(WebScriptMessageBridge::userScript());
    script.setInjectionPoint(QWebEngineScript::DocumentCreation);
    script.setWorldId(QWebEngineScript::MainWorld);
    script.setRunsOnSubFrames(false);
    page_->scripts().insert(script);

    bridge_ = new WebScriptMessageBridge(
        [this](const QString&, const QJsonValue& body) { didReceiveScriptMessage(body); }, this);
    // The channel must live in the same world as the injected script, or that script could not
    // reach the bridge object published on it.
    channel_ = new QWebChannel(this);
    channel_->registerObject(WebScriptMessageBridge::publishedName(), bridge_);
    page_->setWebChannel(channel_, QWebEngineScript::MainWorld);
    // The evaluator holds guarded pointers to both objects, so they turn null when the page or
    // bridge is destroyed.
    evaluator_ = new PageScriptEvaluator(page_, bridge_);
    // A new document starts without the old one's listener; a renderer that ended answers nothing.
    connect(page_, &QWebEnginePage::loadStarted, bridge_, &WebScriptMessageBridge::documentGone);
    connect(page_, &QWebEnginePage::renderProcessTerminated, bridge_, &WebScriptMessageBridge::documentGone);

    webView_ = new QWebEngineView();
    webView_->setPage(page_);
    webView_->setZoomFactor(1.0);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(webView_);

    connect(page_, &QWebEnginePage::loadingChanged, this, &NativeWebView::loadingChanged);
    remoteLoadTimeout_.setSingleShot(true);
    connect(&remoteLoadTimeout_, &QTimer::timeout, this, [this] {
        // Set before the stop, because the failure that the stop causes is recognised by this flag
        // in loadingChanged(); otherwise the delegate would hear of one time-out twice.
        loadTimedOut_ = true;
        page_->triggerAction(QWebEnginePage::Stop);
        // Unanswered: the page never came.
        reportFailure(Error(QStringLiteral("WebPageLoad"), -1001, QStringLiteral("请求超时")), true);
    });

    if (inspector) {
        // The developer tools in a window of their own; never a remote-debugging port.
        devTools_ = new QWebEngineView();
        // Shares the profile of the inspected page, and so must also be gone before the profile is
        // deleted.
        devTools_->setPage(new QWebEnginePage(profile_, devTools_));
        devTools_->setWindowTitle(QStringLiteral("Web Inspector"));
        page_->setDevToolsPage(devTools_->page());
        devTools_->resize(1000, 700);
        devTools_->show();
        Diagnostics::line(QStringLiteral("✅ 已启用 Web Inspector"));
    }
    Diagnostics::line(QStringLiteral("✅ WKWebView 创建成功"));
}

namespace {

// A function-local static is built on first use, so the table can be installed without depending
// on the order in which other globals are initialised.
NativeWebView::HandlerTable& handlerTable()
{
    static NativeWebView::HandlerTable table;
    return table;
}

} // namespace

void NativeWebView::setHandlerTable(HandlerTable table)
{
    // Takes effect only for hosts built afterwards on a processor that has no debug handler yet;
    // handlers already registered stay as they are.
    handlerTable() = std::move(table);
}

void NativeWebView::registerMessageHandlers()
{
    // Once per processor, however many hosts are built: a second set would handle every message twice.
    std::shared_ptr<DebugChangeURLMessageHandler> debugHandler;
    // A debug handler under this type is the mark that the processor has been set up. A table must
    // therefore register the one it is given under debugChangeUrl, or the next host would run the
    // table again.
    for (const auto& handler : processor_.handlers(rawValue(Web2NativeMessageType::debugChangeUrl))) {
        if ((debugHandler = std::dynamic_pointer_cast<DebugChangeURLMessageHandler>(handler)))
            break;
    }
    if (!debugHandler) {
        debugHandler = std::make_shared<DebugChangeURLMessageHandler>();
        if (const HandlerTable& table = handlerTable()) {
            table(processor_, debugHandler);
        } else {
            for (Web2NativeMessageType type : DebugChangeURLMessageHandler::routes().types())
                processor_.registerHandler(type, debugHandler);
        }
    }
    // Done for a reused handler too, so with several hosts on one processor and sender, the one
    // built last is the last to be set on both.
    debugHandler->setWebView(this);
    sender_.setWebView(evaluator_);
}

void NativeWebView::didReceiveScriptMessage(const QJsonValue& body)
{
    // Resolving the path costs a system call per folder: decide once per page address.
    const QUrl pageUrl = page_->url();
    // The answer is kept until the page's address changes or loadDebugAddress() clears the
    // remembered one. Both fields start out as an empty address that is not allowed, so nothing is
    // accepted before a page has one.
    if (pageUrl != checkedUrl_) {
        checkedUrl_ = pageUrl;
        checkedUrlAllowed_ = trustedPages_.allows(pageUrl);
    }
    if (!checkedUrlAllowed_) {
        Diagnostics::line(
            QStringLiteral("⚠️ 已拒绝非受信页面的消息: ") + quotedInput(originText(pageUrl)));
        return;
    }
    // Text is parsed as JSON by the processor, and an object skips that step. For other values
    // only the type name is logged, not the content.
    if (body.isString())
        processor_.process(body.toString());
    else if (body.isObject())
        processor_.process(body.toObject());
    else
        Diagnostics::line(QStringLiteral("⚠️ 无效消息类型: ") + jsonTypeName(body));
}

void NativeWebView::load(const QString& urlString)
{
    const auto url = parseAddress(urlString);
    if (!url) {
        Diagnostics::line(QStringLiteral("❌ 无效的 URL: ") + quotedInput(urlString));
        return;
    }
    Diagnostics::line(QStringLiteral("🌐 加载 URL: ") + quotedInput(urlString));
    if (url->isLocalFile()) {
        // A timer left from an earlier remote load would otherwise fire during this one, stop it
        // and report a time-out.
        remoteLoadTimeout_.stop();
        page_->load(*url);
        return;
    }
    page_->load(*url);
    // Starting a running timer restarts it, so a second remote load gets its full time.
    remoteLoadTimeout_.start(remoteLoadTimeoutMs);
}

void NativeWebView::loadLocalFile(const QString& path)
{
    // False for a folder as well as for a missing path; in both cases the current page stays and
    // the delegate is not told.
    if (!QFileInfo(path).isFile()) {
        Diagnostics::line(QStringLiteral("❌ 文件不存在: ") + path);
        return;
    }
    Diagnostics::line(QStringLiteral("📂 加载本地文件: ") + path);
    remoteLoadTimeout_.stop();
    // A relative path is resolved against the process's working directory before it becomes a file
    // address.
    page_->load(QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()));
}

void NativeWebView::loadHTMLString(const QString& html, const std::optional<QString>& baseURL)
{
    // A base that does not parse is treated like none: the HTML still loads, with an empty base
    // address.
    const std::optional<QUrl> base = baseURL ? parseAddress(*baseURL) : std::nullopt;
    Diagnostics::line(QStringLiteral("📄 加载 HTML 字符串"));
    remoteLoadTimeout_.stop();
    page_->setHtml(html, base.value_or(QUrl()));
}

void NativeWebView::loadDebugAddress(const QString& urlString)
{
    if (!isWebInspectorEnabled()) {
        Diagnostics::line(QStringLiteral("⚠️ debug-change-url 仅在开启开发者工具时可用"));
        return;
    }
    // The address is admitted before loading, so messages the page posts early are already
    // accepted. Forgetting the checked address makes the policy decide again even if the page is
    // already there. Text that does not parse admits nothing, and load() then logs and drops it.
    if (const auto url = parseAddress(urlString)) {
        trustedPages_.allowDebugAddress(*url);
        checkedUrl_.clear();
    }
    load(urlString);
}

void NativeWebView::loadingChanged(const QWebEngineLoadingInfo& info)
{
    switch (info.status()) {
    case QWebEngineLoadingInfo::LoadStartedStatus:
        // Each new navigation clears the mark, so that its own failure is reported even if the
        // previous one timed out.
        loadTimedOut_ = false;
        Diagnostics::line(QStringLiteral("🚀 开始加载"));
        break;
    case QWebEngineLoadingInfo::LoadSucceededStatus: {
        remoteLoadTimeout_.stop();
        const QUrl url = page_->url();
        Diagnostics::line(QStringLiteral("✅ 加载完成: ")
            + (url.isEmpty() ? QStringLiteral("unknown") : quotedInput(url.toString(QUrl::FullyEncoded))));
        if (delegate_)
            delegate_->webViewDidFinishLoad(this);
        break;
    }
    case QWebEngineLoadingInfo::LoadFailedStatus:
        // The stop after a time-out ends as a failure too; it was reported already.
        if (loadTimedOut_)
            break;
        // Only an HTTP error status comes with a page; every other failure ends the navigation
        // before its page arrived (refused, unresolved, certificate, network errors).
        reportFailure(Error(QStringLiteral("WebPageLoad"), info.errorCode(), info.errorString()),
            info.errorDomain() != QWebEngineLoadingInfo::HttpStatusCodeDomain);
        break;
    case QWebEngineLoadingInfo::LoadStoppedStatus:
        break;
    }
}

// Shared by the time-out and by failed loads. A 404 comes with `provisional` false, an unresolved
// host or a time-out with true; the flag changes only the log line, and the delegate gets the same
// call.
void NativeWebView::reportFailure(const Error& error, bool provisional)
{
    // Without this, a load that failed early would be reported a second time when the timer ran
    // out.
    remoteLoadTimeout_.stop();
    Diagnostics::line((provisional ? QStringLiteral("❌ 临时加载失败: ") : QStringLiteral("❌ 加载失败: "))
        + error.localizedDescription());
    if (delegate_)
        delegate_->webView(this, error);
}

} // namespace qel
