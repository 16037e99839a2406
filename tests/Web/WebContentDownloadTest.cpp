/*
 * Runs the web package download against a loopback server, from the request to the installed page
 * or the fallback. Each test makes a manager over a temporary home, sets the server's answer,
 * starts a run and waits for its outcome in the recorded callbacks. Most tests take the packaged
 * copy away, so that the fallback fails too and the final error shows why the download did not
 * work. Others keep it to see a package or the copy installed.
 */
#include "tests/Web/WebContentFixture.h"
#include "tests/support/ArchiveBuilder.h"
#include "tests/support/LoopbackServer.h"

#include <QElapsedTimer>
#include <QFileInfo>

#include <random>

using namespace qel;
using namespace qel::test;

namespace {

// Returns the bytes of a small valid package. Its three entries are what the progress text later
// counts as 3. The check is an EXPECT because gtest's ASSERT macros need a function that returns
// void.
QByteArray goodPackage(const QString& folder, const QByteArray& index = "<html>downloaded</html>")
{
    const QString path = folder + QStringLiteral("/package.zip");
    EXPECT_TRUE(ArchiveBuilder()
                    .file(QStringLiteral("web/index.html"), index)
                    .file(QStringLiteral("web/app.js"), "console.log(1)")
                    .file(QStringLiteral("web/style.css"), "body{}")
                    .writeZip(path));
    return readFile(path);
}

class WebContentDownload : public WebContentFixture {
protected:
    // The server uses a test certificate, so its authority has to be trusted before the first
    // https request of the suite.
    static void SetUpTestSuite() { LoopbackServer::trustTestCertificateAuthority(); }

    // Everything is set before `startDownload`, and the progress is reset so that values from the
    // start-up check do not mix with the run's. `retryCount` is the number of retries already
    // used: 0 leaves the full set of attempts, `maxRetryCount` makes this attempt the last.
    void startRun(WebContentManager& manager, const QUrl& url, int retryCount = 0)
    {
        manager.setCompletion(recorder());
        manager.setProgress(DownloadProgress {});
        manager.setUsingBundledContent(false);
        manager.setDownloadURL(url);
        manager.setRetryCount(retryCount);
        manager.startDownload();
    }

    // With no packaged copy to fall back to, a failed download ends in `onFailed`, and its text
    // carries the download's own reason first.
    WebContentManager::Configuration withoutPackagedCopy() const
    {
        auto config = configuration();
        config.bundledWebPath = home.filePath(QStringLiteral("no-such-bundle/web"));
        return config;
    }

    // Only https addresses are fetched, so a plain server would not see a request.
    LoopbackServer server { LoopbackServer::Scheme::https };
};

TEST_F(WebContentDownload, InstallsADownloadedPackageWithStagedProgress)
{
    auto manager = makeManager(configuration());
    server.setDefault("/web.zip", { 200, {}, goodPackage(home.path()), 0 });
    startRun(*manager, QUrl(server.baseUrl() + QStringLiteral("/web.zip")));
    waitForEnd();

    ASSERT_TRUE(run.completed) << run.failed->localizedDescription().toStdString();
    EXPECT_EQ(*run.completed, QUrl::fromLocalFile(contentFile(*manager, QStringLiteral("web/index.html"))));
    EXPECT_EQ(readFile(run.completed->toLocalFile()), "<html>downloaded</html>");
    EXPECT_TRUE(manager->isReady());
    EXPECT_FALSE(manager->isUsingBundledContent());
    // The downloaded zip is deleted once its content is installed.
    EXPECT_FALSE(QFileInfo::exists(manager->packageFilePath()));
    // In Qt's permission flags the two lowest hex digits belong to group and others, so a result
    // of 0 means that the temporary folder is open to its owner alone.
    EXPECT_EQ(QFileInfo(home.filePath(QStringLiteral("private/tmp"))).permissions() & 0x0077, 0);

    const QStringList expected { QStringLiteral("开始下载..."), QStringLiteral("下载完成，准备解压..."),
        QStringLiteral("准备解压文件..."), QStringLiteral("清理旧文件..."), QStringLiteral("分析压缩包..."),
        QStringLiteral("正在解压文件... (0/10)"), QStringLiteral("正在解压文件... (3/10)"),
        QStringLiteral("清理临时文件..."), QStringLiteral("下载解压完成！") };
    // `at` is the place of the last message found, and each search starts there. The messages must
    // therefore appear in this order, while others, such as the received sizes, may stand between
    // them.
    qsizetype at = 0;
    for (const QString& message : expected) {
        at = run.messages.indexOf(message, at);
        EXPECT_GE(at, 0) << message.toStdString() << " in " << run.messages.join(QLatin1Char('|')).toStdString();
    }
    EXPECT_TRUE(run.messages.filter(QStringLiteral("MB")).size() >= 1);
    EXPECT_EQ(run.steps,
        (QList<DownloadStep> { DownloadStep::downloading, DownloadStep::downloaded, DownloadStep::extracting,
            DownloadStep::cleaning, DownloadStep::completed }));
    // The outcome comes before the updates that announce it.
    EXPECT_EQ(run.order.indexOf(QStringLiteral("completed")) + 1, run.order.indexOf(QStringLiteral("step:5")));

    // The last entry counts 3 of 10; cleaning and completion take the overall share to 0.95 and 1.
    QList<double> overall;
    for (const auto& p : run.progress)
        overall.append(p.overallProgress);
    // Searched from the end because several updates can carry the same message, and the values
    // below belong to the last of them.
    const auto lastEntry = std::find_if(run.progress.rbegin(), run.progress.rend(),
        [](const DownloadProgress& p) { return p.statusMessage == QStringLiteral("正在解压文件... (3/10)"); });
    ASSERT_NE(lastEntry, run.progress.rend());
    EXPECT_NEAR(lastEntry->extractionProgress, 0.51, 1e-9);
    EXPECT_NEAR(lastEntry->overallProgress, 0.655, 1e-9);
    EXPECT_DOUBLE_EQ(run.progress.last().overallProgress, 1.0);
    // The overall share may stand still between two updates but must not go back when one stage
    // hands over to the next.
    EXPECT_TRUE(std::is_sorted(overall.begin(), overall.end()));
}

TEST_F(WebContentDownload, RetriesTwiceWithGrowingDelaysThenFallsBack)
{
    auto manager = makeManager(withoutPackagedCopy());
    server.setDefault("/web.zip", { 404, {}, "missing", 0 });
    QElapsedTimer clock;
    clock.start();
    startRun(*manager, QUrl(server.baseUrl() + QStringLiteral("/web.zip")));
    // The two delays alone take 3 seconds, so the wait is longer than the default.
    waitForEnd(12000);

    // 1 s and 2 s of delay make 3000 ms; the bound leaves 100 ms for timers that fire a little
    // early.
    EXPECT_GE(clock.elapsed(), 2900);
    // One first attempt and two retries.
    EXPECT_EQ(server.requestCount("/web.zip"), 3);
    const QStringList expected { QStringLiteral("开始下载..."), QStringLiteral("下载失败，1 秒后进行第 2/3 次尝试..."),
        QStringLiteral("正在重试下载（第 2/3 次）..."), QStringLiteral("下载失败，2 秒后进行第 3/3 次尝试..."),
        QStringLiteral("正在重试下载（第 3/3 次）..."), QStringLiteral("正在启用内置 Web 资源...") };
    qsizetype at = 0;
    for (const QString& message : expected) {
        at = run.messages.indexOf(message, at);
        EXPECT_GE(at, 0) << message.toStdString();
    }
    ASSERT_TRUE(run.failed);
    EXPECT_EQ(run.failed->domain, QStringLiteral("WebContentManager"));
    EXPECT_EQ(run.failed->code, -4);
    // Both failures are told in one text, the download's first and then the fallback's.
    EXPECT_EQ(run.failed->description,
        QStringLiteral("Web 包下载失败（服务器返回 HTTP 404），内置包启用失败（应用内置 Web 包不存在或不完整）"));
    EXPECT_EQ(manager->progress().error, run.failed);
    EXPECT_EQ(manager->progress().currentStep, DownloadStep::failed);
    EXPECT_EQ(manager->retryCount(), 2);
}

struct StatusCase {
    int status;
    bool accepted;
};

// gtest calls this to show the parameter in its output, and finds it because it stands in the same
// namespace as the type. Without it the raw bytes would be printed.
void PrintTo(const StatusCase& row, std::ostream* out)
{
    *out << row.status;
}

class WebContentStatus : public WebContentDownload, public ::testing::WithParamInterface<StatusCase> { };

TEST_P(WebContentStatus, AcceptsOnlyTheTwoHundreds)
{
    auto config = withoutPackagedCopy();
    // Keeps an attempt that receives nothing well inside the 8000 ms that `waitForEnd` allows.
    config.idleTimeoutMs = 3000;
    auto manager = makeManager(config);
    // The body is a valid package for each status, so that the status alone decides.
    server.setDefault("/web.zip", { GetParam().status, {}, goodPackage(home.path()), 0 });
    // The last attempt of a run: a failure goes straight to the fallback.
    startRun(*manager, QUrl(server.baseUrl() + QStringLiteral("/web.zip")), WebContentManager::maxRetryCount);
    waitForEnd();

    if (GetParam().accepted) {
        EXPECT_TRUE(run.completed);
    } else {
        ASSERT_TRUE(run.failed);
        EXPECT_TRUE(run.failed->description.startsWith(
            QStringLiteral("Web 包下载失败（服务器返回 HTTP %1）").arg(GetParam().status)))
            << run.failed->description.toStdString();
    }
    // One request shows that the run did not try again after its last permitted attempt.
    EXPECT_EQ(server.requestCount("/web.zip"), 1);
}

// 200 and 299 are the two ends of the accepted range and 199 lies just below it.
INSTANTIATE_TEST_SUITE_P(Statuses, WebContentStatus,
    ::testing::Values(StatusCase { 200, true }, StatusCase { 299, true }, StatusCase { 199, false },
        StatusCase { 304, false }, StatusCase { 500, false }));

TEST_F(WebContentDownload, PackageWithoutLengthShowsTheReceivedSize)
{
    auto manager = makeManager(configuration());
    // Incompressible, so that it arrives in many pieces.
    QByteArray noise(3 * 1024 * 1024, Qt::Uninitialized);
    // A fixed start value gives the same bytes on each run. Unsigned arithmetic wraps by
    // definition, and the top byte is used because the low bits of such a generator repeat after a
    // few steps.
    quint32 state = 12345;
    for (char& c : noise) {
        state = state * 1103515245u + 12345u;
        c = static_cast<char>(state >> 24);
    }
    const QString zip = home.filePath(QStringLiteral("big.zip"));
    ASSERT_TRUE(ArchiveBuilder()
                    .file(QStringLiteral("web/index.html"), "big")
                    .file(QStringLiteral("web/noise.bin"), noise)
                    .writeZip(zip));
    LoopbackServer::Response response { 200, {}, readFile(zip), 0 };
    // A chunked answer has no Content-Length, so the manager cannot know the total while it
    // receives.
    response.chunked = true;
    server.setDefault("/web.zip", response);
    startRun(*manager, QUrl(server.baseUrl() + QStringLiteral("/web.zip")));
    waitForEnd();

    ASSERT_TRUE(run.completed);
    const QStringList sizes = run.messages.filter(QStringLiteral("正在下载... "));
    // With a known total the text would show received and total with a slash between them; here
    // one size without a slash is expected.
    EXPECT_TRUE(std::any_of(sizes.begin(), sizes.end(), [](const QString& text) {
        return text.endsWith(QStringLiteral(" MB")) && !text.contains(QLatin1Char('/'));
    })) << sizes.join(QLatin1Char('|')).toStdString();
    // An unknown total must not push the share below 0 or above 1.
    for (const auto& p : run.progress) {
        EXPECT_GE(p.downloadProgress, 0.0);
        EXPECT_LE(p.downloadProgress, 1.0);
    }
}

TEST_F(WebContentDownload, StallEndsTheAttemptAtTheIdleTimeout)
{
    auto config = withoutPackagedCopy();
    config.idleTimeoutMs = 300;
    auto manager = makeManager(config);
    server.setDefault("/web.zip", { 200, {}, goodPackage(home.path()), 2000 });
    QElapsedTimer clock;
    clock.start();
    // As the last attempt, the run has no retry delay that would add to the measured time.
    startRun(*manager, QUrl(server.baseUrl() + QStringLiteral("/web.zip")), WebContentManager::maxRetryCount);
    waitForEnd();

    // A time-out is a failure that reaches the fallback, not a silent cancellation.
    EXPECT_LT(clock.elapsed(), 1900);
    ASSERT_TRUE(run.failed);
    EXPECT_TRUE(run.failed->description.startsWith(QStringLiteral("Web 包下载失败（The request timed out.）")))
        << run.failed->description.toStdString();
}

TEST_F(WebContentDownload, TotalTimeoutEndsAnAttemptThatKeepsTrickling)
{
    auto config = withoutPackagedCopy();
    // Only the total limit is shortened here; the idle limit keeps its default. The attempt must
    // end with the same time-out text as a stall.
    config.totalTimeoutMs = 300;
    auto manager = makeManager(config);
    server.setDefault("/web.zip", { 200, {}, goodPackage(home.path()), 1500 });
    startRun(*manager, QUrl(server.baseUrl() + QStringLiteral("/web.zip")), WebContentManager::maxRetryCount);
    waitForEnd();

    ASSERT_TRUE(run.failed);
    EXPECT_TRUE(run.failed->description.contains(QStringLiteral("The request timed out.")));
}

TEST_F(WebContentDownload, OnlyHttpsAddressesAreFetched)
{
    LoopbackServer plain;
    plain.setDefault("/web.zip", { 200, {}, goodPackage(home.path()), 0 });
    auto manager = makeManager(withoutPackagedCopy());
    const QUrl address(plain.baseUrl() + QStringLiteral("/web.zip"));
    startRun(*manager, address);
    waitForEnd();

    // The address is refused before a connection is made, although the server would have delivered
    // a good package.
    EXPECT_EQ(plain.requestCount(), 0);
    ASSERT_TRUE(run.failed);
    EXPECT_EQ(run.failed->description,
        QStringLiteral("Web 包下载失败（Web 包下载地址无效：%1），内置包启用失败（应用内置 Web 包不存在或不完整）")
            .arg(address.toString()));
}

TEST_F(WebContentDownload, AddressesWithoutAnHttpsHostAreNotFetched)
{
    // The first two have the right scheme but no host; the third has a host but the wrong scheme.
    for (const QString& address : { QStringLiteral("https:/web.zip"), QStringLiteral("https:///web.zip"),
             QStringLiteral("ftp://127.0.0.1/web.zip") }) {
        SCOPED_TRACE(address.toStdString());
        // One fixture serves all three addresses. With the previous outcome still in `run`,
        // `waitForEnd` would return before the new run had ended.
        run = {};
        auto manager = makeManager(withoutPackagedCopy());
        startRun(*manager, QUrl(address));
        waitForEnd();
        ASSERT_TRUE(run.failed);
        EXPECT_TRUE(run.failed->description.contains(QStringLiteral("Web 包下载地址无效")));
    }
}

TEST_F(WebContentDownload, ALinkedTemporaryFolderIsNotUsed)
{
    // The package must not land wherever the link points, a folder others may write to.
    const QString elsewhere = home.filePath(QStringLiteral("shared"));
    ASSERT_TRUE(QDir().mkpath(elsewhere));
    WebContentManager::Configuration config = withoutPackagedCopy();
    config.temporaryPath = home.filePath(QStringLiteral("linked-tmp"));
    ASSERT_TRUE(QFile::link(elsewhere, config.temporaryPath));
    server.setDefault("/web.zip", { 200, {}, goodPackage(home.path()), 0 });
    auto manager = makeManager(config);
    startRun(*manager, QUrl(server.baseUrl() + QStringLiteral("/web.zip")));
    waitForEnd();

    // The folder is checked before the request, so nothing is fetched that would have no place to
    // go.
    EXPECT_EQ(server.requestCount(), 0);
    ASSERT_TRUE(run.failed);
    EXPECT_TRUE(run.failed->description.contains(QStringLiteral("临时目录不可用")));
    EXPECT_TRUE(QDir(elsewhere).isEmpty());
}

TEST_F(WebContentDownload, NoAddressMeansNoAttempt)
{
    auto manager = makeManager(configuration());
    manager->setCompletion(recorder());
    // Taken after `makeManager` has let the start-up update through, so a later difference could
    // only come from `startDownload`.
    const DownloadProgress before = manager->progress();
    manager->startDownload();
    // Gives a callback or request that was queued by mistake the time to show up.
    spin(100);
    EXPECT_TRUE(run.progress.isEmpty());
    EXPECT_FALSE(run.ended());
    EXPECT_EQ(manager->progress().currentStep, before.currentStep);
}

TEST_F(WebContentDownload, AFullDiskEndsTheDownloadWithItsReasonAndLeavesNoFile)
{
    auto manager = makeManager(withoutPackagedCopy());
    // Bytes that do not compress, so that the package stays large.
    std::mt19937 random(35);
    QByteArray noise(1 << 20, Qt::Uninitialized);
    for (char& byte : noise)
        byte = char(random());
    const QString zip = home.filePath(QStringLiteral("big.zip"));
    ASSERT_TRUE(ArchiveBuilder()
                    .file(QStringLiteral("web/index.html"), "<html/>")
                    .file(QStringLiteral("web/big.bin"), noise)
                    .writeZip(zip));
    server.setDefault("/web.zip", { 200, {}, readFile(zip), 0 });
    {
        // Files can grow to 65536 bytes at most while this object lives, and the 1 MiB of noise
        // needs about sixteen times that. The zip is written before the block, and the block ends
        // before the checks, so only the run itself meets the limit.
        FileSizeLimit full(64 * 1024);
        startRun(*manager, QUrl(server.baseUrl() + QStringLiteral("/web.zip")));
        waitForEnd();
    }

    // Retries were still available, but a local write failure is not retried: the fallback follows
    // at once.
    EXPECT_EQ(server.requestCount("/web.zip"), 1);
    ASSERT_TRUE(run.failed);
    EXPECT_EQ(run.failed->description,
        QStringLiteral("Web 包下载失败（无法写入下载文件：") + FileSizeLimit::reason()
            + QStringLiteral("），内置包启用失败（应用内置 Web 包不存在或不完整）"));
    EXPECT_FALSE(run.messages.contains(QStringLiteral("下载完成，准备解压...")));
    EXPECT_FALSE(run.steps.contains(DownloadStep::downloaded));
    // Hidden files are listed too, so a partial download under a hidden name would be noticed.
    EXPECT_EQ(QDir(home.filePath(QStringLiteral("private/tmp"))).entryList(QDir::Files | QDir::Hidden), QStringList());
}

TEST_F(WebContentDownload, UnremovableOldPackageFileFallsBackAtOnce)
{
    auto manager = makeManager(configuration());
    // A folder where the package file goes cannot be removed as a file.
    ASSERT_TRUE(QDir().mkpath(manager->packageFilePath() + QStringLiteral("/blocker")));
    server.setDefault("/web.zip", { 200, {}, goodPackage(home.path()), 0 });
    startRun(*manager, QUrl(server.baseUrl() + QStringLiteral("/web.zip")));
    waitForEnd();

    // The package is requested once, and the obstacle is then handled like a local failure: no
    // retry message, and the packaged copy is installed, so the run completes.
    EXPECT_EQ(server.requestCount("/web.zip"), 1);
    ASSERT_TRUE(run.completed);
    EXPECT_TRUE(manager->isUsingBundledContent());
    EXPECT_TRUE(run.messages.contains(QStringLiteral("正在启用内置 Web 资源...")));
    EXPECT_FALSE(run.messages.contains(QStringLiteral("下载失败，1 秒后进行第 2/3 次尝试...")));
}

} // namespace
