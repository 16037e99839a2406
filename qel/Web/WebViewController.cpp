/*
 * Fills the main window with a web view and a spinner, and decides what the view shows. The
 * constructor builds the spinner, then the view with this object as its delegate, and schedules
 * loadContent(). That picks the given address, an error page for a recorded error, or the
 * installed index file. The outcome returns through the two delegate methods, which stop the
 * spinner; a real failure leads to showErrorPage(), which loads generated HTML into the same view.
 */
#include "qel/Web/WebViewController.h"

#include "qel/Platform/Diagnostics.h"
#include "qel/Platform/MainQueue.h"
#include "qel/Platform/WindowCentring.h"
#include "qel/Services/CurrentForceInfo.h"
#include "qel/Web/BusyIndicator.h"
#include "qel/Web/WebContentManager.h"

#include <QDir>
#include <QFileInfo>
#include <QShowEvent>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWebEngineView>

namespace qel {

namespace {
// Chromium's net::ERR_ABORTED, as the web engine reports it.
constexpr int abortedLoadCode = -3;
} // namespace

WebViewController::WebViewController(std::optional<QString> initialURL, QWidget* parent)
    : WebViewController(std::move(initialURL), Collaborators {}, parent)
{
}

// The content manager is held by reference, so one passed in must outlive this widget. Without
// one, the shared manager is used.
WebViewController::WebViewController(std::optional<QString> initialURL, Collaborators collaborators, QWidget* parent)
    : QWidget(parent)
    , initialURL_(std::move(initialURL))
    , contentManager_(collaborators.contentManager ? *collaborators.contentManager : WebContentManager::shared())
    , hostCollaborators_(std::move(collaborators.host))
{
    // Sized before the children are built, since the spinner is centred by this size and the view
    // takes its rectangle.
    resize(contentWidth, contentHeight);
    Diagnostics::line(QStringLiteral("✅ WebViewController viewDidLoad"));
    // The spinner has to exist before setupWebView(), which stacks the view under it.
    setupLoadingIndicator();
    Diagnostics::line(QStringLiteral("🔧 初始化 WebView..."));
    loadingIndicator_->startAnimation();
    setupWebView();
}

WebViewController::~WebViewController()
{
    // The view is a child and is destroyed only by the QWidget base, after this class's own part
    // has gone. Clearing the delegate keeps it from calling back into that part.
    if (webView_)
        webView_->setDelegate(nullptr);
    Diagnostics::line(QStringLiteral("🗑️ WebViewController 已释放"));
}

void WebViewController::setupLoadingIndicator()
{
    loadingIndicator_ = new BusyIndicator(this);
    placeLoadingIndicator();
}

void WebViewController::placeLoadingIndicator()
{
    // With a width of 1325 and a spinner 32 wide, x is (1325 - 32) / 2 = 646; the half pixel is
    // dropped.
    if (loadingIndicator_)
        loadingIndicator_->move(
            (width() - loadingIndicator_->width()) / 2, (height() - loadingIndicator_->height()) / 2);
}

void WebViewController::setupWebView()
{
    auto* host = new NativeWebView(hostCollaborators_, this);
    host->setGeometry(rect());
    host->setDelegate(this);
    host->show();
    // Below the spinner, which stays visible while it turns.
    host->stackUnder(loadingIndicator_);
    webView_ = host;
    Diagnostics::line(QStringLiteral("✅ WebView 已创建"));
    MainQueue::asyncAfter(loadDelaySeconds, this, [this] { loadContent(); });
}

void WebViewController::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // No layout manages the children, so each resize places both by hand. The pointer is still
    // null if the event comes before the view is built.
    if (webView_)
        webView_->setGeometry(rect());
    placeLoadingIndicator();
}

void WebViewController::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // A spontaneous show comes from the window system, for instance when a minimized window is
    // restored. Returning here keeps the size and position the user gave the window.
    if (event->spontaneous())
        return;
    // This is the top-level window around the widget, or the widget itself when it has no parent.
    // It is resized before it is centred, as the centre position depends on the size.
    QWidget* window = this->window();
    window->resize(contentWidth, contentHeight);
    centreOnScreen(window);
}

void WebViewController::loadContent()
{
    if (!webView_)
        return;
    // A given address wins over everything else: neither a recorded error nor a missing index file
    // is looked at.
    if (initialURL_) {
        webView_->load(*initialURL_);
        return;
    }
    // Tested before the index file, so a recorded error is shown even if a usable index.html is on
    // disk.
    if (const std::optional<Error>& error = contentManager_.progress().error) {
        showErrorPage(error->localizedDescription());
        return;
    }
    const std::optional<QUrl> index = contentManager_.indexURL();
    if (!index) {
        Diagnostics::line(QStringLiteral("❌ 无法获取 HTML 路径"));
        showErrorPage(QStringLiteral("未找到 Web 入口文件 web/index.html"));
        return;
    }
    const QString path = index->toLocalFile();
    Diagnostics::line(QStringLiteral("📂 加载路径: ") + path);
    // A directory of that name does not count as the entry file and gets the error page too.
    if (QFileInfo(path).isFile()) {
        webView_->loadLocalFile(path);
        return;
    }
    Diagnostics::line(QStringLiteral("⚠️ 文件不存在，显示错误页面"));
    showErrorPage(QStringLiteral("Web 入口文件不存在：") + path);
}

void WebViewController::showErrorPage(const QString& message)
{
    const QString folder = QDir::toNativeSeparators(contentManager_.webContentPath());
    const QString package = packageText(contentManager_.downloadURL(), currentForceInfo());
    if (!webView_)
        return;
    // Each of the three texts is escaped here because errorPageHTML() inserts its arguments as
    // they are.
    webView_->loadHTMLString(errorPageHTML(escapeHTML(message), escapeHTML(package), escapeHTML(folder)));
}

void WebViewController::webViewDidFinishLoad(NativeWebView* webView)
{
    loadingIndicator_->stopAnimation();
    Diagnostics::line(QStringLiteral("✅ 页面加载完成"));
    // The engine's own title falls back to the address; the document's is the page's title.
    webView->webView()->page()->runJavaScript(
        QStringLiteral("document.title"), QWebEngineScript::ApplicationWorld, [](const QVariant& title) {
            // This runs later, when the engine has the result. The lambda captures nothing, so it
            // does not need the controller to be still there.
            if (!title.toString().isEmpty())
                Diagnostics::line(QStringLiteral("   标题: ") + title.toString());
        });
}

void WebViewController::webView(NativeWebView*, const Error& didFailLoadWithError)
{
    // A load replaced by the next one (the error page's own, say) is no failure: showing the
    // error page for it would replace the page again, without end.
    if (isAbortedLoad(didFailLoadWithError))
        return;
    // Not reached for an aborted load: the spinner keeps turning for the load that took its place.
    loadingIndicator_->stopAnimation();
    const QString description = didFailLoadWithError.localizedDescription();
    Diagnostics::line(QStringLiteral("❌ 加载失败: ") + description);
    showErrorPage(description);
}

bool WebViewController::isAbortedLoad(const Error& error)
{
    // The code has a meaning only within its domain, so both must match; -3 from another domain
    // counts as a real failure.
    return error.domain == QLatin1String("WebPageLoad") && error.code == abortedLoadCode;
}

QString WebViewController::escapeHTML(const QString& text)
{
    QString escaped = text;
    // The ampersand must be replaced first. Done last, it would turn the "&lt;" made from "<" into
    // "&amp;lt;", and the reader would see the entity instead of the sign.
    escaped.replace(QLatin1Char('&'), QLatin1String("&amp;"));
    escaped.replace(QLatin1Char('<'), QLatin1String("&lt;"));
    escaped.replace(QLatin1Char('>'), QLatin1String("&gt;"));
    escaped.replace(QLatin1Char('"'), QLatin1String("&quot;"));
    escaped.replace(QLatin1Char('\''), QLatin1String("&#39;"));
    return escaped;
}

QString WebViewController::packageText(
    const std::optional<QUrl>& downloadURL, const std::optional<ForceInfo>& forceInfo)
{
    // Fully encoded, the address has its spaces and non-ASCII characters percent-encoded, so it
    // can be copied from the page as one piece of plain ASCII.
    if (downloadURL)
        return downloadURL->toString(QUrl::FullyEncoded);
    // Force information without a download entry falls through to the request to contact the
    // staff.
    if (forceInfo && forceInfo->pcClientWebDownload)
        return *forceInfo->pcClientWebDownload;
    return QStringLiteral("请联系工作人员获取 Web 包");
}

QString WebViewController::errorPageHTML(const QString& reason, const QString& package, const QString& folder)
{
    // Built once and never changed, since arg() returns a new string. In this text a percent sign
    // followed by a digit is a placeholder; those in the gradient ("0%," and "100%)") are followed
    // by punctuation and stay as they are.
    static const QString page = QStringLiteral(R"html(<!DOCTYPE html>
<html>
<head>
<meta charset="UTF-8">
<meta name="viewport" content="width=device-width, initial-scale=1.0">
<title>错误</title>
<style>
* { margin: 0; padding: 0; box-sizing: border-box; }
body { font-family: -apple-system, BlinkMacSystemFont, 'Segoe UI', sans-serif; display: flex; justify-content: center; align-items: center; min-height: 100vh; background: linear-gradient(135deg, #667eea 0%, #764ba2 100%); }
.error { background: white; padding: 50px; border-radius: 20px; box-shadow: 0 20px 60px rgba(0,0,0,0.3); text-align: center; max-width: 500px; }
h1 { color: #e74c3c; margin-bottom: 20px; }
p { color: #666; line-height: 1.6; }
.reason { margin-top: 12px; color: #b03a2e; }
.hint { margin-top: 12px; color: #444; }
code { display: block; margin-top: 15px; padding: 10px; background: #f5f5f5; border-radius: 5px; font-size: 12px; word-break: break-all; }
</style>
</head>
<body>
<div class="error">
<h1>页面加载失败</h1>
<p>Web 资源没有下载成功，暂时无法打开应用页面。</p>
<p class="reason">失败原因：%1</p>
<p class="hint">您也可以自行下载 Web 包：</p>
<code>%2</code>
<p class="hint">下载后解压，并将解压内容放到以下目录即可正常使用：</p>
<code>%3</code>
</div>
<script>
console.log("✅ 错误页面已加载");
console.log("web2native 可用:", typeof window.web2native !== "undefined");
</script>
</body>
</html>
)html");
    // One pass over the placeholders: a "%2" inside the reason stays text.
    return page.arg(reason, package, folder);
}

} // namespace qel
