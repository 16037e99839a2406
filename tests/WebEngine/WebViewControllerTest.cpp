/*
 * Tests the web view controller from package lookup to the page on screen. A test lays out a
 * Documents folder in the temporary home, builds a content manager over it, and then a controller
 * that loads either the installed index page or a generated error page. Results are read in two
 * ways: from the captured diagnostics lines, which show what the controller did, and from scripts
 * run in the page, which show what the user would see. Tests of the static text helpers need no
 * web view at all.
 */
#include "qel/Web/WebViewController.h"
#include "qel/Services/CurrentForceInfo.h"
#include "qel/Web/BusyIndicator.h"
#include "qel/Web/WebContentManager.h"
#include "tests/WebEngine/WebEngineFixture.h"

#include <QElapsedTimer>
#include <QScreen>
#include <QWebEngineView>

using namespace qel;
using namespace qel::test;

namespace {

class WebViewControllerTest : public WebEngineTest {
protected:
    // The controller points to the base fixture's processor and sender, so it is destroyed first.
    // The force info is set through a free function and would outlast the test, so it is cleared
    // to keep one test's release record out of the next.
    void TearDown() override
    {
        controller.reset();
        setCurrentForceInfo(std::nullopt);
        WebEngineTest::TearDown();
    }

    // A package manager whose Documents folder is `documents` (made when missing).
    std::unique_ptr<WebContentManager> makeManager(const QString& documents)
    {
        QDir().mkpath(documents);
        WebContentManager::Configuration config;
        config.documentsPath = documents;
        config.legacyDocumentsPath = home.filePath(QStringLiteral("legacy"));
        config.temporaryPath = home.filePath(QStringLiteral("private/tmp"));
        // Nothing is created at this path, so a test gets a page only by installing one in the
        // Documents folder.
        config.bundledWebPath = home.filePath(QStringLiteral("no-bundle"));
        auto made = std::make_unique<WebContentManager>(config);
        spin(20);
        return made;
    }

    // A manager over `documents` with the page installed as its web/index.html.
    std::unique_ptr<WebContentManager> makeInstalledManager(const QString& documents, const QByteArray& html)
    {
        // The page is written before the manager is constructed, so it is already there when the
        // manager starts.
        EXPECT_TRUE(writeFile(documents + QStringLiteral("/QELWebContent/web/index.html"), html));
        return makeManager(documents);
    }

    void makeController(WebContentManager& manager)
    {
        WebViewController::Collaborators collaborators;
        collaborators.contentManager = &manager;
        collaborators.host.processor = &processor;
        collaborators.host.sender = &sender;
        collaborators.host.trustedPages = TrustedPagePolicy({ manager.webContentPath() });
        collaborators.host.dialogs = dialogs;
        controller = std::make_unique<WebViewController>(std::nullopt, collaborators);
        controller->show();
    }

    // The indicator stops for an installed page and for the error page alike, so this says that
    // loading ended, not that it succeeded.
    bool waitForLoadEnd()
    {
        return waitUntil([this] { return !controller->loadingIndicator()->isAnimating(); }, 8000);
    }

    // Reads the first match in document order. The selector is placed in a single-quoted script
    // string and therefore must not contain a single quote.
    QString text(const QString& selector)
    {
        return evaluate(
            *controller->webView(), QStringLiteral("document.querySelector('%1').textContent").arg(selector))
            .toString();
    }

    std::unique_ptr<WebViewController> controller;
};

// If the ampersand were replaced last, the & of a fresh &lt; would be escaped again and < would
// end as &amp;lt;. The second check shows that input which already looks escaped is still treated
// as plain text.
TEST(WebViewControllerErrorPage, EscapesEveryMarkupCharacterAmpersandFirst)
{
    EXPECT_EQ(WebViewController::escapeHTML(QStringLiteral("<a href=\"x\">Tom's & Jerry's</a>")),
        QStringLiteral("&lt;a href=&quot;x&quot;&gt;Tom&#39;s &amp; Jerry&#39;s&lt;/a&gt;"));
    EXPECT_EQ(WebViewController::escapeHTML(QStringLiteral("&lt;")), QStringLiteral("&amp;lt;"));
}

// The rows run down the order of preference: the manager's address wins over the record's, the
// record's is used when the manager has none, and the contact text appears both for a record
// without an address and for no record.
TEST(WebViewControllerErrorPage, PackageTextPrefersTheDownloadAddressThenTheReleaseRecord)
{
    ForceInfo record;
    record.pcClientWebDownload = QStringLiteral("https://record.example/web.zip");
    ForceInfo withoutAddress;
    struct Case {
        std::optional<QUrl> downloadURL;
        std::optional<ForceInfo> forceInfo;
        QString expected;
    } cases[] = {
        { QUrl(QStringLiteral("https://manager.example/web.zip")), record,
            QStringLiteral("https://manager.example/web.zip") },
        { std::nullopt, record, QStringLiteral("https://record.example/web.zip") },
        { std::nullopt, withoutAddress, QStringLiteral("请联系工作人员获取 Web 包") },
        { std::nullopt, std::nullopt, QStringLiteral("请联系工作人员获取 Web 包") },
    };
    for (const Case& c : cases)
        EXPECT_EQ(WebViewController::packageText(c.downloadURL, c.forceInfo), c.expected);
}

TEST_F(WebViewControllerTest, LoadsTheInstalledPageAfterTheDelayFromAFolderWithSpacesAndNonAsciiNames)
{
    auto manager = makeInstalledManager(home.filePath(QStringLiteral("My Documents/文档")),
        "<html><head><title>Installed page</title></head><body>installed</body></html>");
    ASSERT_TRUE(manager->isReady());

    QElapsedTimer clock;
    clock.start();
    makeController(*manager);
    ASSERT_TRUE(waitUntil([&] { return diagnostics.contains(QStringLiteral("📂 加载路径: ")); }, 3000));
    // The path line marks the start of the load. It may not come sooner than 290 ms after the
    // clock started, which proves the delay, and the upper bound of 1500 ms leaves room for a slow
    // machine.
    const qint64 loadedAfter = clock.elapsed();
    EXPECT_GE(loadedAfter, 290);
    EXPECT_LT(loadedAfter, 1500);

    ASSERT_TRUE(waitForLoadEnd());
    EXPECT_TRUE(diagnostics.contains(QStringLiteral("✅ 页面加载完成")));
    // The title line is waited for, as it need not be written yet when the load ends.
    EXPECT_TRUE(waitUntil([&] { return diagnostics.contains(QStringLiteral("   标题: Installed page")); }));
    EXPECT_EQ(text(QStringLiteral("body")), QStringLiteral("installed"));
}

TEST_F(WebViewControllerTest, APageWithoutTitleWritesNoTitleLine)
{
    auto manager
        = makeInstalledManager(home.filePath(QStringLiteral("Documents")), "<html><body>untitled</body></html>");
    makeController(*manager);
    ASSERT_TRUE(waitForLoadEnd());
    EXPECT_TRUE(diagnostics.contains(QStringLiteral("✅ 页面加载完成")));
    EXPECT_EQ(evaluate(*controller->webView(), QStringLiteral("document.title")).toString(), QString());
    EXPECT_FALSE(diagnostics.contains(QStringLiteral("标题: ")));
}

TEST_F(WebViewControllerTest, ErrorPageShowsTheReasonLiterallyWithThePackageAndFolder)
{
    auto manager = makeManager(home.filePath(QStringLiteral("Documents")));
    DownloadProgress failed;
    // The reason mixes markup, quotes and a %2. It has to survive both HTML escaping and the
    // filling of the page's placeholders, where a later substitution could mistake the %2 for its
    // own.
    failed.error = Error(QStringLiteral("WebContentManager"), -1, QStringLiteral("<b>bold</b> & \"quoted\" 'x' %2"));
    manager->setProgress(failed);
    ForceInfo record;
    record.pcClientWebDownload = QStringLiteral("https://record.example/web.zip?a=1&b=<2>");
    setCurrentForceInfo(record);

    makeController(*manager);
    ASSERT_TRUE(waitForLoadEnd());
    EXPECT_EQ(text(QStringLiteral(".reason")), QStringLiteral("失败原因：<b>bold</b> & \"quoted\" 'x' %2"));
    // Had the reason been inserted as markup, its <b> would have become an element; a count of 0
    // shows it stayed text.
    EXPECT_EQ(evaluate(*controller->webView(), QStringLiteral("document.querySelectorAll('b').length")).toInt(), 0);
    // The plain selector finds the first code element, which holds the package address; the last
    // one holds the content folder.
    EXPECT_EQ(text(QStringLiteral("code")), QStringLiteral("https://record.example/web.zip?a=1&b=<2>"));
    EXPECT_EQ(text(QStringLiteral("code:last-of-type")), manager->webContentPath());
    EXPECT_EQ(text(QStringLiteral("h1")), QStringLiteral("页面加载失败"));
}

// With no index page, no recorded download error and no force info, each part of the error page
// falls back to its default text.
TEST_F(WebViewControllerTest, MissingIndexShowsTheErrorPageWithTheContactText)
{
    auto manager = makeManager(home.filePath(QStringLiteral("Documents")));
    makeController(*manager);
    ASSERT_TRUE(waitForLoadEnd());
    EXPECT_TRUE(diagnostics.contains(QStringLiteral("❌ 无法获取 HTML 路径")));
    EXPECT_EQ(text(QStringLiteral(".reason")), QStringLiteral("失败原因：未找到 Web 入口文件 web/index.html"));
    EXPECT_EQ(text(QStringLiteral("code")), QStringLiteral("请联系工作人员获取 Web 包"));
}

TEST_F(WebViewControllerTest, AnAbortedLoadIsIgnoredAndAnyOtherFailureShowsTheErrorPage)
{
    auto manager = makeInstalledManager(home.filePath(QStringLiteral("Documents")), "<html><body>ok</body></html>");
    makeController(*manager);
    ASSERT_TRUE(waitForLoadEnd());
    // Taken as a baseline, so that the checks below count only the error pages loaded after this
    // point.
    const int htmlLoads = diagnostics.lines().count(QStringLiteral("📄 加载 HTML 字符串"));

    // The failure callback is called directly, which makes the error code exact without a real
    // network failure. Code -3 must leave the count unchanged, and -105 must raise it by one.
    controller->webView(
        controller->webView(), Error(QStringLiteral("WebPageLoad"), -3, QStringLiteral("net::ERR_ABORTED")));
    EXPECT_EQ(diagnostics.lines().count(QStringLiteral("📄 加载 HTML 字符串")), htmlLoads);

    controller->webView(
        controller->webView(), Error(QStringLiteral("WebPageLoad"), -105, QStringLiteral("name not resolved")));
    EXPECT_EQ(diagnostics.lines().count(QStringLiteral("📄 加载 HTML 字符串")), htmlLoads + 1);
    EXPECT_TRUE(diagnostics.contains(QStringLiteral("❌ 加载失败: name not resolved")));
    // The error page loads asynchronously, so its text is polled until it replaces the installed
    // page.
    ASSERT_TRUE(
        waitUntil([&] { return text(QStringLiteral(".reason")) == QStringLiteral("失败原因：name not resolved"); }));
}

TEST_F(WebViewControllerTest, ShowingTheWindowSizesItTo1325By740WhereThatFitsAndCentresIt)
{
    auto manager = makeManager(home.filePath(QStringLiteral("Documents")));
    // Declared after the manager, the window is destroyed before it and takes its child controller
    // along.
    QWidget window;
    WebViewController::Collaborators collaborators;
    collaborators.contentManager = manager.get();
    collaborators.host.processor = &processor;
    collaborators.host.sender = &sender;
    auto* content = new WebViewController(std::nullopt, collaborators, &window);
    window.resize(500, 400);
    // The second round starts again from 500 by 400, which shows that sizing and centring happen
    // on each show and not just the first.
    for (int shown = 0; shown < 2; ++shown) {
        window.show();
        const QRect available = window.screen()->availableGeometry();
        EXPECT_TRUE(waitUntil([&] { return available.contains(window.frameGeometry()); }));
        const QSize frame = window.frameGeometry().size() - window.size();
        // The limit applies to width and height separately, after the window frame is taken off.
        // With no frame, a 1920 by 1080 area gives 1325 by 740, and an 800 by 600 area gives 800
        // by 600.
        EXPECT_EQ(window.size(), QSize(1325, 740).boundedTo(available.size() - frame));
        const QPoint offset = window.frameGeometry().center() - available.center();
        // Up to two pixels in total are allowed for rounding when the centres are computed.
        EXPECT_LE(offset.manhattanLength(), 2);
        window.hide();
        window.resize(500, 400);
    }
    EXPECT_EQ(content->window(), &window);
}

} // namespace
