/*
 * Drives a manager against a loopback HTTPS server and checks it from two sides: what it answers
 * at once, such as state(), isRunning() and downloadedPackage(), and the states its handler
 * receives, which can come later and are therefore waited for. The helper launcher is replaced by
 * a counter, so no helper process is started. Updates and temporary files both lie in the
 * fixture's own folder, which lets the tests list exactly what a finished, failed or cancelled
 * download leaves behind.
 */
#include "QJUpdateKit/UpdateManager.h"
#include "QJUpdateKit/UpdateError.h"
#include "tests/UpdateKit/UpdateFixtures.h"
#include "tests/support/LoopbackServer.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace qel;
using namespace qel::test;
using Case = UpdateState::Case;

namespace {

// Member order matters: the manager's initialiser reads the folder's path, and the recorder needs
// a manager to register with, so each is declared after what it uses.
class UpdateManagerDownload : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Has to come before the first request, or the server's certificate would not be accepted.
        LoopbackServer::trustTestCertificateAuthority();
        // Downloads arrive in a temporary file first: it must not outlive a failed one.
        previousTemporary = qgetenv("TMPDIR");
        ASSERT_TRUE(QDir().mkpath(temporary()));
        // On Unix, Qt takes its temporary folder from TMPDIR. `folder` was created before this
        // change and so lies in the usual place.
        qputenv("TMPDIR", temporary().toLocal8Bit());
    }
    void TearDown() override { qputenv("TMPDIR", previousTemporary); }

    QString temporary() const { return folder.filePath(QStringLiteral("tmp")); }
    QString updates() const { return folder.filePath(QStringLiteral("Updates")); }
    // The version is fixed and the path picks the server's prepared response, so two calls with
    // the same path compare equal.
    UpdateInfo release(const QString& path) const
    {
        return { QStringLiteral("1.1.0"), std::nullopt, QUrl(server.baseUrl() + path), std::nullopt, false,
            std::nullopt };
    }
    // Returns at once if a package is already kept, even an older one, so a test that expects a
    // replacement has to wait for a change instead. After a timeout the answer is empty.
    std::optional<UpdateManager::DownloadedPackage> waitForPackage(int timeoutMs = 10000)
    {
        waitUntil([&] { return manager.downloadedPackage().has_value(); }, timeoutMs);
        return manager.downloadedPackage();
    }

    QTemporaryDir folder;
    QByteArray previousTemporary;
    LoopbackServer server { LoopbackServer::Scheme::https };
    int helperLaunches = 0;
    // The launcher counts its calls and reports success by returning no error.
    UpdateManager manager { { updates(), folder.filePath(QStringLiteral("running.app")),
        [this](const QString&, const QStringList&) -> std::optional<Error> {
            ++helperLaunches;
            return std::nullopt;
        },
        [] {} } };
    StateRecorder recorder { manager };
};

TEST_F(UpdateManagerDownload, KeepsAWebRequestedDownloadInTheUpdateFolderWithProgress)
{
    QByteArray body(3 * 1024 * 1024, 'x');
    // Each block of 4096 bytes starts with its own number modulo 256, for example 44 for block
    // 300. Neighbouring blocks that were swapped or repeated then show up in the comparison, which
    // a uniform body would hide.
    for (int i = 0; i < body.size(); i += 4096)
        body[i] = char(i / 4096);
    LoopbackServer::Response paced { 200, {}, body };
    // Spreads the body over time, so that progress between the start and the end can be seen.
    paced.paced = true;
    server.setDefault("/qel-1.1.0.dmg", paced);

    manager.downloadUpdate(release(QStringLiteral("/qel-1.1.0.dmg")));
    EXPECT_TRUE(manager.isRunning());
    const auto first = waitForPackage();
    ASSERT_TRUE(first);
    // There is no wait before this check: once the package can be read, the manager has already
    // stopped running.
    EXPECT_FALSE(manager.isRunning());
    EXPECT_EQ(first->info, release(QStringLiteral("/qel-1.1.0.dmg")));
    EXPECT_EQ(QFileInfo(first->path).absolutePath(), updates());
    // The name carries a UUID in upper case without braces. A new one for each download keeps a
    // second package from overwriting the first.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^update-[0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}\\.dmg$"))
                    .match(QFileInfo(first->path).fileName())
                    .hasMatch())
        << first->path.toStdString();
    EXPECT_EQ(readFile(first->path), body);

    // Needed on top of the wait for the package, because the package is in place before the final
    // state is delivered.
    ASSERT_TRUE(waitUntil([&] { return !recorder.states().isEmpty() && recorder.states().last().progress() == 1.0; }));
    const QList<UpdateState>& states = recorder.states();
    EXPECT_EQ(states.first(), UpdateState::downloading(0.0));
    double last = 0;
    int between = 0;
    for (const UpdateState& state : states) {
        ASSERT_EQ(state.kind(), Case::downloading);
        // Progress may repeat a value but must not go back.
        EXPECT_GE(*state.progress(), last);
        last = *state.progress();
        between += last > 0 && last < 1 ? 1 : 0;
    }
    EXPECT_GT(between, 0);
    EXPECT_TRUE(entries(temporary()).isEmpty());

    // A second one replaces the kept package; the first file stays.
    manager.downloadUpdate(release(QStringLiteral("/qel-1.1.0.dmg")));
    // waitForPackage() would return the first package straight away, so this waits until the path
    // differs.
    ASSERT_TRUE(waitUntil([&] { return manager.downloadedPackage()->path != first->path; }));
    EXPECT_EQ(entries(updates()).size(), 2);
    EXPECT_TRUE(QFileInfo::exists(first->path));
    EXPECT_EQ(helperLaunches, 0);
}

TEST_F(UpdateManagerDownload, WithoutALengthReportsNoProgressUntilTheEnd)
{
    // Without a length there is no total to compute a share from, so the single step expected is
    // from 0 to 1.
    server.setDefault("/a.dmg", { 200, {}, QByteArray(1024 * 1024, 'y'), 0, true });
    manager.downloadUpdate(release(QStringLiteral("/a.dmg")));
    ASSERT_TRUE(waitForPackage());
    // Gives a surplus state time to arrive before the whole list is compared.
    spin(100);
    EXPECT_EQ(recorder.states(), (QList<UpdateState> { UpdateState::downloading(0.0), UpdateState::downloading(1.0) }));
}

TEST_F(UpdateManagerDownload, RefusesPlainHttpAndASecondUpdateWhileOneRuns)
{
    UpdateInfo plain = release(QStringLiteral("/a.dmg"));
    plain.downloadURL.setScheme(QStringLiteral("http"));
    // Plain http, a different scheme, and a relative address with no scheme at all. Each is
    // refused before the call returns, and the request count afterwards shows that the server was
    // never contacted.
    for (UpdateInfo info : { plain, UpdateInfo { plain.version, {}, QUrl("ftp://127.0.0.1/a.dmg"), {}, false, {} },
             UpdateInfo { plain.version, {}, QUrl("a.dmg"), {}, false, {} } }) {
        manager.startUpdate(info);
        EXPECT_FALSE(manager.isRunning());
        EXPECT_EQ(manager.state(), UpdateState::failed(UpdateError::httpsRequired().toError()));
    }
    EXPECT_EQ(server.requestCount(), 0);

    // An address written in upper case is https all the same.
    server.setDefault("/slow.dmg", { 200, {}, "image", 400 });
    // The delayed response keeps this download running while the three calls below are refused.
    manager.downloadUpdate(UpdateInfo {
        "1.1.0", {}, QUrl("HTTPS://127.0.0.1:" + QString::number(server.port()) + "/slow.dmg"), {}, false, {} });
    ASSERT_TRUE(manager.isRunning());
    // A refusal replaces the visible state with a failure but does not touch the transfer, whose
    // final state later takes its place.
    const UpdateState refused = UpdateState::failed(UpdateError::alreadyRunning().toError());
    manager.startUpdate(release(QStringLiteral("/other.dmg")));
    EXPECT_EQ(manager.state(), refused);
    manager.downloadUpdate(release(QStringLiteral("/other.dmg")));
    EXPECT_EQ(manager.state(), refused);
    manager.offerUpdate(release(QStringLiteral("/other.dmg")));
    EXPECT_EQ(manager.state(), refused);
    // The refused offer is not remembered for later either.
    EXPECT_FALSE(manager.pendingUpdate());

    // The running download goes on to its end.
    const auto kept = waitForPackage();
    ASSERT_TRUE(kept);
    EXPECT_EQ(readFile(kept->path), "image");
    EXPECT_EQ(server.requestCount("/other.dmg"), 0);
    EXPECT_EQ(manager.state(), UpdateState::downloading(1.0));
}

TEST_F(UpdateManagerDownload, AnErrorStatusFailsTheDownloadInsteadOfKeepingThePage)
{
    for (int status : { 404, 500, 503 }) {
        // Each round queues its own response for the same path, so the status changes from one
        // round to the next.
        server.enqueue("/a.dmg", { status, { { "Content-Type", "text/html" } }, "<html>error page</html>" });
        manager.downloadUpdate(release(QStringLiteral("/a.dmg")));
        const auto failed = recorder.waitFor(Case::failed);
        ASSERT_TRUE(failed) << status;
        // For an HTTP error the code is the status itself, so 404 gives code 404 and the same
        // number in the message.
        EXPECT_EQ(failed->error()->code, status);
        EXPECT_EQ(
            failed->error()->localizedDescription(), QStringLiteral("下载更新失败：服务器返回 HTTP %1").arg(status));
        EXPECT_FALSE(manager.isRunning());
        EXPECT_FALSE(manager.downloadedPackage());
        EXPECT_TRUE(entries(updates()).isEmpty());
        // The temporary file may disappear slightly after the failure is reported, so this waits,
        // while the updates folder is checked at once.
        ASSERT_TRUE(waitUntil([&] { return entries(temporary()).isEmpty(); }));
        // waitFor() searches everything recorded so far, so the old failure would otherwise end
        // the next round's wait immediately.
        recorder.clear();
    }
}

TEST_F(UpdateManagerDownload, ARedirectToPlainHttpFailsAsAnInsecureRedirect)
{
    LoopbackServer plain;
    // This server would answer with a usable body, so a redirect that was followed would show up
    // both in its request count and as a kept package.
    plain.setDefault("/a.dmg", { 200, {}, "image" });
    server.setDefault("/a.dmg", { 302, { { "Location", (plain.baseUrl() + "/a.dmg").toUtf8() } }, {} });
    manager.downloadUpdate(release(QStringLiteral("/a.dmg")));
    const auto failed = recorder.waitFor(Case::failed);
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->error()->localizedDescription(),
        QStringLiteral("下载更新失败：下载地址被重定向到不安全的地址（非 HTTPS）"));
    EXPECT_EQ(plain.requestCount(), 0);
    EXPECT_FALSE(manager.downloadedPackage());
    EXPECT_TRUE(entries(updates()).isEmpty());
}

TEST_F(UpdateManagerDownload, CancelStopsTheDownloadAndThenReportsItsCancellation)
{
    server.setDefault("/slow.dmg", { 200, {}, "image", 500 });
    manager.downloadUpdate(release(QStringLiteral("/slow.dmg")));
    // Cancelling only after the request has reached the server makes sure that a live transfer is
    // stopped, while the delay holds back its answer.
    ASSERT_TRUE(waitUntil([&] { return server.requestCount("/slow.dmg") == 1; }));
    manager.cancel();
    EXPECT_FALSE(manager.isRunning());
    const auto failed = recorder.waitFor(Case::failed);
    ASSERT_TRUE(failed);
    // Stopping the transfer ends in Qt's own cancellation error. That is why the failure follows
    // the cancelled state, and the order of the two is checked next.
    EXPECT_EQ(failed->error()->code, int(QNetworkReply::OperationCanceledError));
    EXPECT_EQ(recorder.kinds(), (QList<Case> { Case::downloading, Case::cancelled, Case::failed }));
    EXPECT_FALSE(manager.downloadedPackage());
    ASSERT_TRUE(waitUntil([&] { return entries(temporary()).isEmpty(); }));
}

// The page asks for the install as soon as it reads 100 %: by then the package must be kept.
TEST_F(UpdateManagerDownload, AKeptDownloadReachesAHundredPercentOnlyWithItsPackageInPlace)
{
    LoopbackServer::Response paced { 200, {}, QByteArray(1024 * 1024, 'x') };
    paced.paced = true;
    server.setDefault("/qel-1.1.0.dmg", paced);
    QList<bool> keptAtFull;
    QList<double> shown;
    // The question has to be asked inside the handler: after the wait, the package would be there
    // whichever came first.
    manager.setStateHandler([&](const UpdateState& state) {
        if (state.kind() != Case::downloading)
            return;
        shown.append(state.progress().value_or(-1));
        if (state.progress() == 1.0)
            keptAtFull.append(manager.downloadedPackage().has_value());
    });

    manager.downloadUpdate(release(QStringLiteral("/qel-1.1.0.dmg")));
    ASSERT_TRUE(waitForPackage());
    ASSERT_TRUE(waitUntil([&] { return !keptAtFull.isEmpty(); }));
    // One entry means that full progress was delivered once, and `true` that the package could be
    // read at that moment.
    EXPECT_EQ(keptAtFull, QList<bool> { true });
    // More than the opening 0 and the closing 1 must have been shown, or the pacing would have
    // proved nothing.
    EXPECT_GT(shown.size(), 2) << "the transfer reported no progress of its own";
}

TEST_F(UpdateManagerDownload, CancelWithAnOfferWithdrawsIt)
{
    manager.offerUpdate(release(QStringLiteral("/a.dmg")));
    EXPECT_EQ(manager.state(), UpdateState::available(release(QStringLiteral("/a.dmg"))));
    EXPECT_EQ(manager.pendingUpdate(), release(QStringLiteral("/a.dmg")));
    // With no download running, cancelling takes back the offer and returns to idle, not to
    // cancelled.
    manager.cancel();
    EXPECT_EQ(manager.state(), UpdateState::idle());
    EXPECT_FALSE(manager.takePendingUpdate());
    ASSERT_TRUE(waitUntil([&] { return recorder.states().size() == 2; }));
    EXPECT_EQ(recorder.kinds(), (QList<Case> { Case::available, Case::idle }));
    EXPECT_EQ(server.requestCount(), 0);
}

TEST_F(UpdateManagerDownload, AKeptPackageWaitsWhileAnUpdateRunsAndACancelledInstallNeverActsLater)
{
    manager.startPendingUpdate(); // nothing kept: nothing happens
    EXPECT_FALSE(manager.isRunning());

    server.setDefault("/a.dmg", { 200, {}, "not an image" });
    server.setDefault("/slow.dmg", { 200, {}, "slow", 300 });
    manager.downloadUpdate(release(QStringLiteral("/a.dmg")));
    const auto first = waitForPackage();
    ASSERT_TRUE(first);
    manager.downloadUpdate(release(QStringLiteral("/slow.dmg")));
    // Does nothing while a download runs: the kept package is neither used nor lost, and stays
    // until the slow download replaces it.
    manager.startPendingUpdate();
    EXPECT_EQ(manager.downloadedPackage(), first);
    ASSERT_TRUE(waitUntil([&] { return manager.downloadedPackage() != first; }));

    // The install checks the kept file off the main thread; cancelled at once, none of its
    // reports (its failure to attach included) may reach the download that follows.
    recorder.clear();
    manager.startPendingUpdate();
    EXPECT_TRUE(manager.isRunning());
    // Starting the install takes the package out of the manager. The later waitForPackage() can
    // therefore only find the one from the new download.
    EXPECT_FALSE(manager.downloadedPackage());
    manager.cancel();
    manager.downloadUpdate(release(QStringLiteral("/slow.dmg")));
    ASSERT_TRUE(waitForPackage());
    spin(100);
    QList<UpdateState> states = recorder.states();
    // Joins neighbouring repeats, so 0, 0, 0.99, 0.99, 1 becomes 0, 0.99, 1. Only equal neighbours
    // are joined, so a stray state of the cancelled install would still stand out.
    states.erase(std::unique(states.begin(), states.end()), states.end());
    // A transfer whose bytes have all arrived shows 0.99, and 1.0 is held back until the package
    // is kept.
    EXPECT_EQ(states,
        (QList<UpdateState> { UpdateState::cancelled(), UpdateState::downloading(0.0), UpdateState::downloading(0.99),
            UpdateState::downloading(1.0) }));
    EXPECT_EQ(helperLaunches, 0);
}

// What runs that have ended left in the update folder goes at the next start, and the failure
// that a helper run left a note of is shown once.
TEST_F(UpdateManagerDownload, TidiesUpAfterEarlierRunsButKeepsTheDownloadedPackage)
{
    server.setDefault("/a.dmg", { 200, {}, "kept image" });
    // A real download comes first, because the manager must recognise this file as its own among
    // others with the same name pattern.
    manager.downloadUpdate(release(QStringLiteral("/a.dmg")));
    const auto kept = waitForPackage();
    ASSERT_TRUE(kept);
    // One of each kind that goes: an unpacked image, a package and a task file.
    const QStringList left { "mnt-1F0E/qel.app/Contents/Info.plist", "update-1F0E.dmg", "task-1F0E.json" };
    for (const QString& path : left)
        ASSERT_TRUE(writeFile(updates() + "/" + path, "left"));
    // Unpacked images are read-only.
    ASSERT_TRUE(QFile::setPermissions(updates() + "/mnt-1F0E/qel.app", QFile::ReadOwner | QFile::ExeOwner));
    // Names that must stay: an unrelated one, and one that differs from a package only in its
    // extension.
    const QStringList others { "notes.txt", "update-1F0E.zip" };
    for (const QString& name : others)
        ASSERT_TRUE(writeFile(updates() + "/" + name, "other"));
    // A link goes, never what it points to.
    ASSERT_TRUE(QFile::link(temporary(), updates() + "/mnt-link"));
    // Lies in the folder that the link leads to, so a removal that followed the link would take
    // this file with it.
    ASSERT_TRUE(writeFile(temporary() + "/outside.txt", "outside"));
    ASSERT_TRUE(
        writeFile(updates() + "/install-failure.txt", "更新替换失败，已恢复原应用：磁盘空间不足：/Applications"));
    recorder.clear();

    manager.tidyUpEarlierRuns();
    // Sorted because entries() answers by name. The failure note and the link are left out, so the
    // wait below also requires both to be gone.
    QStringList expected = others;
    expected.append(QFileInfo(kept->path).fileName());
    expected.sort();
    EXPECT_TRUE(waitUntil([&] { return entries(updates()) == expected; }))
        << entries(updates()).join(' ').toStdString();
    EXPECT_EQ(readFile(temporary() + "/outside.txt"), "outside");
    EXPECT_EQ(readFile(kept->path), "kept image");
    EXPECT_EQ(manager.downloadedPackage(), kept);
    ASSERT_TRUE(waitUntil([&] { return recorder.states().size() == 1; }));
    // The note's text becomes the error's description unchanged.
    EXPECT_EQ(recorder.states().first(),
        UpdateState::failed(Error(
            "QJUpdateKit.UpdateHelper", 1, QStringLiteral("更新替换失败，已恢复原应用：磁盘空间不足：/Applications"))));

    // The first call used up the note, so a second call must deliver nothing more; the pause gives
    // a late state time to show.
    manager.tidyUpEarlierRuns();
    spin(100);
    EXPECT_EQ(recorder.states().size(), 1);
}

} // namespace
