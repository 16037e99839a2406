#include "qel/Shell/LaunchViewController.h"
#include "qel/Platform/Diagnostics.h"
#include "qel/Services/SettingsManager.h"
#include "qel/Shell/LaunchLayout.h"
#include "qel/Shell/LaunchLogoView.h"
#include "qel/Web/BusyIndicator.h"
#include "qel/Web/WebContentManager.h"
#include "tests/support/ArchiveBuilder.h"
#include "tests/support/LoopbackServer.h"
#include "tests/support/TestSupport.h"

#include <QElapsedTimer>
#include <QFontDatabase>
#include <QImage>
#include <QLabel>
#include <QProgressBar>

#include <gtest/gtest.h>

using namespace qel;
using namespace qel::test;

namespace {

// Counts the times a busy indicator starts (it is shown exactly while it spins).
struct IndicatorStarts : QObject {
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Show)
            ++count;
        return false;
    }
    int count = 0;
};

class LaunchViewControllerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { LoopbackServer::trustTestCertificateAuthority(); }

    void SetUp() override
    {
        WebContentManager::Configuration config;
        config.documentsPath = home.filePath(QStringLiteral("Documents"));
        config.legacyDocumentsPath = home.filePath(QStringLiteral("legacy"));
        config.temporaryPath = home.filePath(QStringLiteral("private/tmp"));
        config.bundledWebPath = builtBundlePath() + QStringLiteral("/Contents/Resources/web");
        manager = std::make_unique<WebContentManager>(config);
        spin(20);
        controller = std::make_unique<LaunchViewController>(*manager, settings);
        controller->completionHandler = [this] {
            ++handOvers;
            handOverAfterMs = sinceOutcome.isValid() ? sinceOutcome.elapsed() : -1;
        };
    }

    // Shows the launch screen and waits for its hand-over.
    void runToHandOver(const std::optional<QString>& url, const std::optional<QString>& webVersion)
    {
        controller->urlString = url;
        controller->webVersion = webVersion;
        // The packaged copy can be in place within the same turn of the event loop that
        // started the indicator, so its start is recorded rather than looked at afterwards.
        IndicatorStarts starts;
        controller->loadingIndicator()->installEventFilter(&starts);
        QElapsedTimer shown;
        shown.start();
        controller->show();
        ASSERT_TRUE(waitUntil([&] { return diagnostics.contains(QStringLiteral("🎬 开始加载动画")); }, 2000));
        EXPECT_GE(shown.elapsed(), 290);
        EXPECT_EQ(starts.count, 1);
        ASSERT_TRUE(waitUntil(
            [&] {
                if (!sinceOutcome.isValid()
                    && (diagnostics.contains(QStringLiteral("✅ 加载完成"))
                        || diagnostics.contains(QStringLiteral("❌ 失败: "))))
                    sinceOutcome.start();
                return handOvers > 0;
            },
            10000));
        spin(700);
        EXPECT_EQ(handOvers, 1);
        EXPECT_GE(handOverAfterMs, 400);
        EXPECT_LT(handOverAfterMs, 1000);
        EXPECT_FALSE(controller->loadingIndicator()->isAnimating());
    }

    // Outlives the manager, whose connections it would otherwise wait out.
    LoopbackServer server { LoopbackServer::Scheme::https };
    TemporaryHome home;
    SettingsManager settings { home.filePath(QStringLiteral("settings.json")) };
    std::unique_ptr<WebContentManager> manager;
    std::unique_ptr<LaunchViewController> controller;
    Diagnostics::Capture diagnostics;
    int handOvers = 0;
    qint64 handOverAfterMs = -1;
    QElapsedTimer sinceOutcome;
};

TEST_F(LaunchViewControllerTest, ADownloadedPackageRecordsItsVersionAndHandsOverOnce)
{
    const QString zip = home.filePath(QStringLiteral("web.zip"));
    ASSERT_TRUE(ArchiveBuilder().file(QStringLiteral("web/index.html"), "<html>1.210.0</html>").writeZip(zip));
    server.setDefault("/web.zip", { 200, { { "Content-Type", "application/zip" } }, readFile(zip) });

    runToHandOver(server.baseUrl() + QStringLiteral("/web.zip"), QStringLiteral("1.210.0"));
    EXPECT_EQ(settings.string(SettingKey::webVersion), "1.210.0");
    EXPECT_EQ(readFile(manager->webContentPath() + QStringLiteral("/web/index.html")), "<html>1.210.0</html>");
    EXPECT_TRUE(diagnostics.contains(QStringLiteral("步骤变更: 全部完成 [5/5]")));
}

TEST_F(LaunchViewControllerTest, WithoutAWebVersionTheDownloadRecordsOnePointZero)
{
    const QString zip = home.filePath(QStringLiteral("web.zip"));
    ASSERT_TRUE(ArchiveBuilder().file(QStringLiteral("web/index.html"), "<html>x</html>").writeZip(zip));
    server.setDefault("/web.zip", { 200, {}, readFile(zip) });
    runToHandOver(server.baseUrl() + QStringLiteral("/web.zip"), std::nullopt);
    EXPECT_EQ(settings.string(SettingKey::webVersion), "1.0");
}

TEST_F(LaunchViewControllerTest, AnAddressThatDoesNotParseInstallsThePackagedCopy)
{
    runToHandOver(QStringLiteral("not an address"), QStringLiteral("1.210.0"));
    EXPECT_EQ(settings.string(SettingKey::webVersion), "1.202.0");
    EXPECT_TRUE(manager->isUsingBundledContent());
    EXPECT_TRUE(manager->isReady());
}

TEST_F(LaunchViewControllerTest, ProgressMovesOnlyTheBarAndAFailedStepPrintsMinusOne)
{
    DownloadProgress progress;
    progress.currentStep = DownloadStep::downloading;
    progress.overallProgress = 0.456;
    progress.statusMessage = QStringLiteral("正在下载... 1.0 MB");
    controller->onDownloadProgress(progress);
    ASSERT_TRUE(waitUntil([&] { return controller->progressBar()->value() == 456; }, 2000));
    EXPECT_EQ(controller->statusLabel()->text(), QStringLiteral("正在启动..."));
    EXPECT_TRUE(diagnostics.contains(QStringLiteral("总进度: 45.6%")));

    controller->onDownloadStepChanged(DownloadStep::failed);
    EXPECT_TRUE(diagnostics.contains(QStringLiteral("步骤变更: 失败 [-1/5]")));
    ASSERT_TRUE(waitUntil([&] { return controller->statusLabel()->text() == QStringLiteral("失败"); }, 2000));

    controller->onDownloadFailed(Error(QStringLiteral("WebContentManager"), -1, QStringLiteral("boom")));
    EXPECT_EQ(controller->progressBar()->value(), 0);
    ASSERT_TRUE(waitUntil([&] { return handOvers == 1; }, 2000));
    EXPECT_EQ(controller->statusLabel()->text(), QStringLiteral("Web 资源下载失败：boom"));
    EXPECT_FALSE(settings.string(SettingKey::webVersion));
}

// With the fonts this machine has, no view overlaps another or leaves the window, and the
// status shows every line of a long failure text.
TEST_F(LaunchViewControllerTest, NothingOverlapsOrIsCutWhateverTheStatusSays)
{
    // Not shown: the screen would start its own run and report over these texts.
    const QString longFailure = QStringLiteral("网络连接已断开，请检查网络设置后重试。")
        + QStringLiteral("https://resource.example.com/qjq_website/qelmo/cloudphone_qelmo_web_pc/zip/v1_202_0/web.zip");
    for (const QString& description : { QStringLiteral("boom"), longFailure, longFailure + longFailure }) {
        SCOPED_TRACE(description.toStdString());
        controller->onDownloadFailed(Error(QStringLiteral("WebContentManager"), -1, description));
        const QString shown = QStringLiteral("Web 资源下载失败：") + description;
        ASSERT_TRUE(waitUntil([&] { return controller->statusLabel()->text() == shown; }, 2000));
        QLabel* status = controller->statusLabel();
        EXPECT_GE(status->height(), status->heightForWidth(status->width()));
        // The logo's square, its shadow inside the window too; every other view as it is.
        EXPECT_TRUE(controller->rect().contains(controller->logoView()->geometry()));
        QList<QRect> boxes { controller->logoView()->logoRect(), controller->loadingIndicator()->geometry(),
            controller->progressBar()->geometry() };
        for (const QLabel* label : controller->findChildren<QLabel*>(Qt::FindDirectChildrenOnly))
            boxes << label->geometry();
        ASSERT_EQ(boxes.size(), 7);
        for (qsizetype i = 0; i < boxes.size(); ++i) {
            EXPECT_TRUE(controller->rect().contains(boxes[i])) << i;
            for (qsizetype j = i + 1; j < boxes.size(); ++j)
                EXPECT_FALSE(boxes[i].intersects(boxes[j])) << i << " and " << j;
        }
    }
}

// The logo is drawn, not a bitmap scaled up: its edge is as sharp at every pixel ratio.
TEST_F(LaunchViewControllerTest, TheLogoIsSharpAtEveryPixelRatio)
{
    LaunchLogoView* logo = controller->logoView();
    for (const int ratio : { 1, 2, 3 }) {
        SCOPED_TRACE(ratio);
        QImage image(logo->size() * ratio, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(ratio);
        image.fill(Qt::transparent);
        logo->render(&image);
        // Across the middle row: the shadow stays faint, the logo opaque; only the edge's
        // anti-aliasing lies between.
        const int row = (logo->logoRect().center().y() - logo->y()) * ratio;
        int between = 0;
        int opaque = 0;
        for (int x = 0; x < image.width(); ++x) {
            const int alpha = qAlpha(image.pixel(x, row));
            between += alpha > 100 && alpha < 220;
            opaque += alpha >= 220;
        }
        EXPECT_GE(opaque, (logo->logoRect().width() - 4) * ratio);
        EXPECT_LE(between, 4); // two pixels at each edge
    }
}

// A column that fits keeps the designed places; a taller one moves up, then closes its gaps,
// then shrinks the logo, and never reaches the version line.
TEST(LaunchLayoutTest, TheColumnGivesWayInOrder)
{
    LaunchLayout::Sizes sizes;
    sizes.view = QSize(600, 400);
    sizes.title = QSize(60, 20);
    sizes.subtitle = QSize(90, 10);
    sizes.spinner = QSize(10, 10);
    sizes.progressBar = QSize(300, 6);
    sizes.version = QSize(60, 12);
    struct Case {
        int statusHeight;
        int logoTop;
        int logoSize;
        int titleGap; // between the logo and the title
    };
    const Case cases[] = {
        { 10, 80, 120, 20 }, // fits: the logo's centre 60 above the view's centre
        { 40, 50, 120, 20 }, // moved up
        { 120, 20, 120, 10 }, // at the top margin: the gaps halved
        { 200, 20, 90, 0 }, // no gaps left: the logo shrinks
        { 250, 20, 64, 0 }, // to its smallest
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.statusHeight);
        sizes.status = QSize(400, c.statusHeight);
        const LaunchLayout layout = LaunchLayout::arrange(sizes);
        EXPECT_EQ(layout.logo.top(), c.logoTop);
        EXPECT_EQ(layout.logo.width(), c.logoSize);
        EXPECT_EQ(layout.title.top() - layout.logo.bottom() - 1, c.titleGap);
        EXPECT_EQ(layout.version.bottom() + 1, 400 - LaunchLayout::margin);
        if (c.logoSize > LaunchLayout::minimumLogo) {
            EXPECT_LE(layout.status.bottom() + 1, layout.version.top() - LaunchLayout::gapAboveVersion);
        }
        for (const QRect& view : { layout.title, layout.subtitle, layout.spinner, layout.progressBar, layout.status })
            EXPECT_EQ(view.center().x(), 299) << view.top();
    }
}

// The interface is Chinese: the machine has a font that draws it.
TEST(InterfaceFonts, ThereIsAFontForChineseText)
{
    EXPECT_FALSE(QFontDatabase::families(QFontDatabase::SimplifiedChinese).isEmpty());
}

TEST(LaunchViewControllerVersion, VersionLineReadsTheShortVersionOrOnePointZero)
{
    EXPECT_EQ(LaunchViewController::versionText(QStringLiteral("1.3.0.2")), QStringLiteral("版本 1.3.0.2"));
    EXPECT_EQ(LaunchViewController::versionText(QVariant()), QStringLiteral("版本 1.0.0"));
    EXPECT_EQ(LaunchViewController::versionText(QVariant(12)), QStringLiteral("版本 1.0.0"));
}

} // namespace
