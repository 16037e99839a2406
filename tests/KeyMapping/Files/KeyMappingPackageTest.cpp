/*
 * Drives KeyMappingConfigManager through loading plans from a package, whether that is the
 * application's own, a download from a loopback server, or an archive or unpacked folder placed in
 * the store beforehand. A typical test prepares the disk, builds a manager, calls load and
 * compares the plan identifiers, then looks at the files left behind and the captured diagnostics.
 * Managers built one after another over the same root play successive runs of the program. The
 * disk is thus shared state within a test, and loops that need a fresh start delete the root
 * first.
 */
#include "tests/KeyMapping/Files/KeyMappingStoreFixture.h"
#include "tests/support/ArchiveBuilder.h"
#include "tests/support/LoopbackServer.h"
#include "tests/support/TarWriter.h"

#include "qel/Platform/Diagnostics.h"

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

using namespace qel;
using namespace qel::test;

namespace {

// The server's answers and its request counts are both looked up by this path, so the two must
// agree.
const QByteArray downloadPath = "/vqkfile/package_configs_1005.rcc";

// One entry leading from com.a.game to a.kmp. An archive with this index must also hold a.kmp, or
// the load has no plan to return.
QByteArray smallIndex()
{
    return R"({"kmps": [{"packageNamePattern": "com.a.game", "fileName": "a.kmp"}]})";
}

// Every file and folder under the path, relative to it; links are listed, never followed.
QStringList everything(const QString& path)
{
    QStringList found;
    // Hidden brings in names that start with a dot, such as staging folders. System brings in
    // links whose target does not exist, which Qt otherwise leaves out on Unix.
    QDirIterator it(
        path, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext())
        found << QDir(path).relativeFilePath(it.next());
    // The iterator promises no order, so the list is sorted before it is compared with a literal
    // one.
    found.sort();
    return found;
}

} // namespace

class KeyMappingPackageTest : public KeyMappingStoreTest {
protected:
    // A user's own plan for the packaged demo game, chosen for it.
    static void saveOwnPlan(KeyMappingConfigManager& store)
    {
        // The store answers through a callback, which await turns into a return value. The plan
        // then shows up in loads as "custom|game.demo_mine.kmp".
        const auto saved = await<PlanResult>(
            [&](auto done) { store.saveCustomPlan(planWithKey(87), "game.demo", QStringLiteral("mine"), done); });
        // A failed assertion leaves only this helper, not the calling test, which goes on and
        // fails at its own checks.
        ASSERT_EQ(failure(saved), nullptr);
    }
};

TEST_F(KeyMappingPackageTest, PackagedPlansLoadWithoutNetwork)
{
    KeyMappingConfigManager::Configuration configuration = offline();
    configuration.bundledArchivePath.clear(); // the application's own package
    KeyMappingConfigManager store(configuration);

    const Plans demo = load(store, "game.demo");
    EXPECT_EQ(identifiers(demo), (QStringList { "packageConfigs|demo_wasd.kmp", "packageConfigs|demo_arrows.kmp" }));
    EXPECT_EQ(identifiers(load(store, "game.demo.hd")), (QStringList { "packageConfigs|demo_arrows.kmp" }));
    EXPECT_EQ(identifiers(load(store, "com.qel.race.hd")), (QStringList { "packageConfigs|race.kmp" }));
    EXPECT_EQ(identifiers(load(store, "com.android.launcher3")), (QStringList { "packageConfigs|launcher_home.kmp" }));
    EXPECT_EQ(identifiers(load(store, "com.unknown.game")), QStringList {});

    // std::get below throws when the result holds an error, so the test has to end here in that
    // case.
    ASSERT_EQ(failure(demo), nullptr);
    const ImportedKeyMappingPlan& wasd = std::get<KeyMappingLoadedPlans>(demo).plans.first();
    EXPECT_EQ(wasd.packagePattern, "game.demo");
    EXPECT_EQ(wasd.mappings.first().type, ImportedKeyMapping::MappingType::move);
    EXPECT_TRUE(wasd.mouseConfiguration.drag.has_value());

    // Unpacked into the root, nothing downloaded, no staging folder left; every shipped plan reads.
    EXPECT_EQ(QDir(root()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
        (QStringList { "custom", "package_configs_1005", "selected" }));
    EXPECT_TRUE(QFileInfo(packageFolder() + "/dir_kmps.dir").isFile());
    // A load reads only the plans that match a package name. Parsing each file directly also
    // covers shipped plans that none of the names above select.
    for (const QString& name : QDir(packageFolder()).entryList({ "*.kmp" })) {
        const auto plan = KeyMappingConfigManager::parsePlan(
            readFile(packageFolder() + "/" + name), name, "p", KeyMappingPlanSource::packageConfigs);
        ASSERT_EQ(failure(plan), nullptr) << name.toStdString();
        EXPECT_FALSE(std::get<ImportedKeyMappingPlan>(plan).mappings.isEmpty()) << name.toStdString();
    }
}

TEST_F(KeyMappingPackageTest, DownloadedPackageIsStoredAndReused)
{
    // Has to come before the first request, because the client would otherwise reject the server's
    // certificate.
    LoopbackServer::trustTestCertificateAuthority();
    LoopbackServer server(LoopbackServer::Scheme::https);
    const QString archive = home.filePath("served.rcc");
    ASSERT_TRUE(ArchiveBuilder().file("dir_kmps.dir", smallIndex()).file("a.kmp", planWithKey(87)).writeTarGz(archive));
    server.setDefault(downloadPath, { 200, {}, readFile(archive) });
    KeyMappingConfigManager::Configuration configuration = offline();
    configuration.rccDownloadURL = QUrl(server.baseUrl() + downloadPath);

    {
        // The inner scope ends this manager before the next one opens the same root, so whatever
        // the second run knows comes from disk.
        KeyMappingConfigManager store(configuration);
        EXPECT_EQ(identifiers(load(store, "com.a.game")), (QStringList { "packageConfigs|a.kmp" }));
        // The download is kept byte for byte, which is what lets the third run unpack it again.
        EXPECT_EQ(readFile(storedArchive()), readFile(archive));
    }
    {
        KeyMappingConfigManager laterRun(configuration);
        EXPECT_EQ(identifiers(load(laterRun, "com.a.game")), (QStringList { "packageConfigs|a.kmp" }));
    }
    // Without the unpacked folder the stored copy is unpacked again, still without a download.
    ASSERT_TRUE(QDir(packageFolder()).removeRecursively());
    KeyMappingConfigManager thirdRun(configuration);
    EXPECT_EQ(identifiers(load(thirdRun, "com.a.game")), (QStringList { "packageConfigs|a.kmp" }));
    // The server would have answered again, so correct plans alone do not prove reuse. A count of
    // one over three runs does.
    EXPECT_EQ(server.requestCount(downloadPath), 1);
}

TEST_F(KeyMappingPackageTest, FailedDownloadsStoreNothingAndAreRetried)
{
    LoopbackServer::trustTestCertificateAuthority();
    LoopbackServer server(LoopbackServer::Scheme::https);
    const QString archive = home.filePath("served.rcc");
    ASSERT_TRUE(ArchiveBuilder().file("dir_kmps.dir", smallIndex()).file("a.kmp", planWithKey(87)).writeTarGz(archive));
    const QString httpsUrl = server.baseUrl() + downloadPath;
    QString httpUrl = httpsUrl;
    httpUrl.replace("https://", "http://");

    // expectedRequests separates a request that went wrong from one that was never made: in the
    // plain http and offline rows nothing may reach the server.
    const struct {
        const char* what;
        QString url;
        int status;
        int delayMs;
        int expectedRequests;
    } cases[] = {
        { "not found", httpsUrl, 404, 0, 1 },
        { "server error", httpsUrl, 500, 0, 1 },
        { "no answer in time", httpsUrl, 200, 1500, 1 },
        { "plain http", httpUrl, 200, 0, 0 },
        { "offline", "https://127.0.0.1:1/vqkfile/package_configs_1005.rcc", 200, 0, 0 },
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.what);
        // Each row ends with a successful download, and without this the next row would find that
        // package and never try its own address.
        QDir(root()).removeRecursively();
        // The counter runs on through all rows, including their successful second attempts, so
        // only the difference belongs to this load.
        const int before = server.requestCount(downloadPath);
        // The body is a valid archive in each row, so a failure can only come from the status, the
        // delay or the address.
        server.enqueue(downloadPath, { row.status, {}, readFile(archive), row.delayMs });
        KeyMappingConfigManager::Configuration configuration = offline();
        configuration.rccDownloadURL = QUrl(row.url);
        // Must stay well below the 1500 ms of the slow row, whose answer would otherwise arrive in
        // time and be accepted.
        configuration.downloadTimeoutMs = 300;
        KeyMappingConfigManager store(configuration);

        const Plans plans = load(store, "com.a.game");
        const std::optional<Error> error = packageError(plans);
        ASSERT_TRUE(error.has_value());
        EXPECT_EQ(error->domain, "KeyMappingConfigManager");
        EXPECT_EQ(error->code, 1);
        EXPECT_TRUE(error->localizedDescription().startsWith("下载 package_configs_1005.rcc 失败："))
            << error->localizedDescription().toStdString();
        // Some reason has to follow the fixed beginning; its wording is left open because it
        // differs from row to row.
        EXPECT_GT(error->localizedDescription().size(), QString("下载 package_configs_1005.rcc 失败：").size());
        EXPECT_FALSE(QFileInfo::exists(storedArchive()));
        // An absent folder and an empty one both give an empty list, so either is accepted here.
        EXPECT_EQ(everything(packageFolder()), QStringList {});
        EXPECT_EQ(server.requestCount(downloadPath) - before, row.expectedRequests);

        // Nothing of the failed attempt stands in the way of the next one.
        KeyMappingConfigManager::Configuration working = configuration;
        working.rccDownloadURL = QUrl(httpsUrl);
        // The 300 ms limit would make the attempt that should succeed depend on the speed of the
        // machine.
        working.downloadTimeoutMs = 60000;
        server.setDefault(downloadPath, { 200, {}, readFile(archive) });
        KeyMappingConfigManager next(working);
        EXPECT_EQ(identifiers(load(next, "com.a.game")), (QStringList { "packageConfigs|a.kmp" }));
    }
}

TEST_F(KeyMappingPackageTest, HostileArchivesAreRefusedAndLeaveNothing)
{
    const QString outside = home.filePath("outside");
    ASSERT_TRUE(QDir().mkpath(outside));
    const QByteArray index = smallIndex();
    const QByteArray plan = planWithKey(87);
    // An absolute path into a folder the test watches, so a file written there would be noticed at
    // the end of the row.
    const QByteArray outsideFile = (outside + "/evil.kmp").toUtf8();
    // The group name ends after "g"; what follows the line break has the shape of a listing line
    // for a regular file a.kmp. A reader that trusts line breaks would see that file instead of
    // the real entry.
    const QByteArray forgedLine = "g\n-rw-r--r-- 0 0 0 1 Jan 1 2000 a.kmp";

    // The entry the listing refuses, as it shows it; empty where only unpacking tells.
    const struct {
        const char* what;
        QByteArray archive;
        QByteArray refused;
    } cases[] = {
        { "absolute entry", TarWriter().file("dir_kmps.dir", index).file(outsideFile, plan).bytes(), outsideFile },
        { "entry with ..", TarWriter().file("dir_kmps.dir", index).file("x/../../../outside/evil.kmp", plan).bytes(),
            "x/../../../outside/evil.kmp" },
        { "symbolic link", TarWriter().file("dir_kmps.dir", index).symlink("a.kmp", outsideFile).bytes(),
            "a.kmp -> " + outsideFile },
        { "hard link out", TarWriter().file("dir_kmps.dir", index).hardLink("a.kmp", outsideFile).bytes(),
            "a.kmp link to " + outsideFile },
        { "hard link in", TarWriter().file("dir_kmps.dir", index).hardLink("a.kmp", "dir_kmps.dir").bytes(),
            "a.kmp link to dir_kmps.dir" },
        { "folder link followed by a file",
            TarWriter().file("dir_kmps.dir", index).symlink("d", outside.toUtf8()).file("d/evil.kmp", plan).bytes(),
            "d -> " + outside.toUtf8() },
        // Owner names come from the archive: spaces in them, or a line break and a forged line
        // after it, hide no entry's name or type.
        { "entry with .. behind owner names with spaces",
            TarWriter().owner("a b c", "d e f").file("dir_kmps.dir", index).file("../outside/evil.kmp", plan).bytes(),
            "../outside/evil.kmp" },
        { "absolute entry behind a group name that forges a line",
            TarWriter().owner("u", forgedLine).file("dir_kmps.dir", index).file(outsideFile, plan).bytes(),
            outsideFile },
        { "symbolic link behind a group name that forges a line",
            TarWriter().file("dir_kmps.dir", index).owner("u", forgedLine).symlink("a.kmp", outsideFile).bytes(),
            "a.kmp -> " + outsideFile },
        // A name cannot break the line that names it.
        { "symbolic link whose name holds a line break",
            TarWriter().file("dir_kmps.dir", index).symlink("a\n[keymapping] b.kmp", outsideFile).bytes(),
            "a\\n[keymapping] b.kmp -> " + outsideFile },
        { "no index", TarWriter().folder("sub").file("sub/dir_kmps.dir", index).file("a.kmp", plan).bytes(), {} },
        { "not an archive", QByteArray("this is not an archive"), {} },
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.what);
        QDir(root()).removeRecursively();
        // Placed where a finished download is kept, the archive is unpacked by the load without
        // any server.
        ASSERT_TRUE(writeFile(storedArchive(), row.archive));
        KeyMappingConfigManager store(offline());
        // Has to exist before the load, since the refusal is reported while the archive is being
        // handled.
        Diagnostics::Capture lines;

        const std::optional<Error> error = packageError(load(store, "com.a.game"));
        // Code 2 means unpacking failed, where a failed download gives 1. The 0 stands for no
        // error, so a load that wrongly succeeds shows up as a mismatch and an empty optional is
        // never read.
        EXPECT_EQ(error ? error->code : 0, 2);
        EXPECT_EQ(error ? error->localizedDescription() : QString(), "按键配置包解压失败");
        const QString refusal = QStringLiteral("[keymapping] refuse unsafe package entry=");
        // The last two rows have no single entry to blame: one lacks an index at the top level, as
        // sub/dir_kmps.dir does not count, and the other is no archive at all.
        if (row.refused.isEmpty())
            EXPECT_FALSE(lines.contains(refusal));
        else
            EXPECT_TRUE(lines.contains(refusal + QString::fromUtf8(row.refused))) << lines.joined().toStdString();
        // Neither the package folder, the root (no staging folder, no stored copy) nor the outside holds anything.
        EXPECT_EQ(everything(root()), (QStringList { "custom", "package_configs_1005", "selected" }));
        // The absolute paths and links aim at this folder, so anything written through them would
        // be listed.
        EXPECT_EQ(everything(outside), QStringList {});
    }
}

TEST_F(KeyMappingPackageTest, NamesAndOwnerNamesWithSpacesUnpack)
{
    // The name starts with a space and contains " -> ", the same mark that refusal lines put
    // before a link target. As a regular file it must still be unpacked and found under exactly
    // this name.
    const QByteArray index = R"({"kmps": [{"packageNamePattern": "com.a.game", "fileName": " a plan -> b.kmp"}]})";
    ASSERT_TRUE(writeFile(storedArchive(),
        TarWriter()
            .owner("a b c", "d e f")
            .folder("sub folder")
            .file("sub folder/x y.kmp", planWithKey(65))
            .file("dir_kmps.dir", index)
            .file(" a plan -> b.kmp", planWithKey(87))
            .bytes()));
    KeyMappingConfigManager store(offline());
    // The plan in the sub folder is unpacked too but not offered, because no index entry names it.
    EXPECT_EQ(identifiers(load(store, "com.a.game")), QStringList { "packageConfigs| a plan -> b.kmp" });
    EXPECT_EQ(everything(packageFolder()),
        (QStringList { " a plan -> b.kmp", "dir_kmps.dir", "sub folder", "sub folder/x y.kmp" }));
}

TEST_F(KeyMappingPackageTest, IndexEntriesAndPlanFiles)
{
    // packageNamePatternWj supplies the pattern where packageNamePattern is absent or null.
    // Entries with priority 9 or 3 would come before ok.kmp if they loaded, so their absence from
    // the result shows that they were dropped. What remains is ok.kmp with priority 1, then
    // wj.kmp, whose absent priority counts as 0.
    writePackage(
        QJsonArray {
            QJsonObject { { "packageNamePatternWj", "com.a.game" }, { "fileName", "wj.kmp" } },
            QJsonObject { { "packageNamePattern", "com.a.game" }, { "fileName", "" } },
            QJsonObject { { "packageNamePattern", "" }, { "fileName", "blank.kmp" } },
            QJsonObject { { "packageNamePattern", QJsonValue() }, { "packageNamePatternWj", "com.a.game" },
                { "fileName", "ok.kmp" }, { "priority", 1 } },
            QJsonObject { { "packageNamePattern", "com.a.game" }, { "fileName", "missing.kmp" }, { "priority", 3 } },
            QJsonObject { { "packageNamePattern", "com.a.game" }, { "fileName", "broken.kmp" }, { "priority", 3 } },
            QJsonObject { { "packageNamePattern", "com.a.game" }, { "fileName", "../secret.kmp" }, { "priority", 9 } },
            QJsonObject {
                { "packageNamePattern", "com.a.game" }, { "fileName", "/tmp/secret.kmp" }, { "priority", 9 } },
            QJsonObject { { "packageNamePattern", "com.a.game" }, { "fileName", "sub/a.kmp" }, { "priority", 9 } },
            QJsonObject { { "packageNamePattern", "com.a.game" }, { "fileName", ".." }, { "priority", 9 } },
        },
        { { "wj.kmp", planWithKey(65) }, { "blank.kmp", planWithKey(66) }, { "ok.kmp", planWithKey(67) },
            { "broken.kmp", "{" }, { "sub/a.kmp", planWithKey(68) } });
    // A readable plan really lies one level above the package folder, so "../secret.kmp" can only
    // fail because of its name, not because the file is missing.
    ASSERT_TRUE(writeFile(root() + "/secret.kmp", planWithKey(69)));
    KeyMappingConfigManager store(offline());
    Diagnostics::Capture lines;

    EXPECT_EQ(
        identifiers(load(store, "com.a.game")), (QStringList { "packageConfigs|ok.kmp", "packageConfigs|wj.kmp" }));
    // A bad plan costs only its own entry: the load goes on and reports each one with package and
    // file.
    for (const char* file : { "missing.kmp", "broken.kmp", "../secret.kmp", "/tmp/secret.kmp", "sub/a.kmp", ".." })
        EXPECT_TRUE(lines.contains(
            QStringLiteral("[keymapping] skip invalid plan package=com.a.game file=%1 error=").arg(file)))
            << file;
    // An empty pattern matches no package, so its file is neither offered nor reported, although
    // it holds a readable plan.
    EXPECT_FALSE(lines.contains("file=blank.kmp"));
}

TEST_F(KeyMappingPackageTest, AnUnreadableIndexIsSetAsideAndThePackageUnpackedAgainOnce)
{
    KeyMappingConfigManager::Configuration configuration = offline();
    configuration.bundledArchivePath.clear(); // the application's own package
    // The user's own plan comes first, then the packaged ones in their usual order, just as with
    // an undamaged package.
    const QStringList whole { "custom|game.demo_mine.kmp", "packageConfigs|demo_wasd.kmp",
        "packageConfigs|demo_arrows.kmp" };
    // The first two do not parse as JSON. The third does, but holds an object where the list of
    // entries belongs, so checking the syntax alone would not catch it.
    const struct {
        const char* what;
        QByteArray index;
    } damages[] = {
        { "torn", "{\"kmps\": [{\"packageNamePattern\": \"game.de" },
        { "empty", "" },
        { "wrong type", R"({"kmps": {}})" },
    };
    for (const auto& damage : damages) {
        SCOPED_TRACE(damage.what);
        QDir(root()).removeRecursively();
        {
            KeyMappingConfigManager earlier(configuration);
            saveOwnPlan(earlier);
        }
        // A manager keeps the index once it has read it, so the damage has to be on disk before
        // the next manager is built and loads.
        ASSERT_TRUE(writeFile(packageFolder() + "/dir_kmps.dir", damage.index));
        KeyMappingConfigManager store(configuration);
        Diagnostics::Capture lines;
        const Plans plans = load(store, "game.demo");
        EXPECT_EQ(identifiers(plans), whole);
        EXPECT_FALSE(packageError(plans).has_value());
        EXPECT_TRUE(lines.contains("[keymapping] unreadable package index error="));
        // The end of the folder name varies, hence the wildcard. Exactly one match means the
        // package was set aside a single time.
        const QStringList aside = QDir(root()).entryList({ "package_configs_1005.damaged-*" }, QDir::Dirs);
        ASSERT_EQ(aside.size(), 1);
        // The damaged index is moved away unchanged, not deleted, and a different one has taken
        // its place in the package folder.
        EXPECT_EQ(readFile(root() + "/" + aside.first() + "/dir_kmps.dir"), damage.index);
        EXPECT_NE(readFile(packageFolder() + "/dir_kmps.dir"), damage.index);
    }
}

TEST_F(KeyMappingPackageTest, AnUnusablePackageStillOffersTheUsersPlansAndSaysWhy)
{
    // A stored download whose index does not read, and no other source.
    const QString archive = home.filePath("bad.rcc");
    // The archive itself unpacks without trouble; only its index is broken. Unpacking it again
    // therefore brings back the same broken index, and repeating that could never help.
    ASSERT_TRUE(ArchiveBuilder().file("dir_kmps.dir", "{").file("demo_wasd.kmp", planWithKey(65)).writeTarGz(archive));
    {
        KeyMappingConfigManager earlier(offline());
        saveOwnPlan(earlier);
    }
    ASSERT_TRUE(writeFile(storedArchive(), readFile(archive)));
    KeyMappingConfigManager store(offline());
    // Both loads go through one manager: the second must give the same plans and the same error
    // without setting another folder aside.
    for (int i = 0; i < 2; ++i) {
        const Plans plans = load(store, "game.demo");
        EXPECT_EQ(identifiers(plans), QStringList { "custom|game.demo_mine.kmp" });
        ASSERT_TRUE(packageError(plans).has_value());
        // The reason comes through as the decoding error itself, not under the manager's own
        // domain as with a failed download.
        EXPECT_EQ(packageError(plans)->domain, "DecodingError");
    }
    // Unpacked again once, not at every load.
    EXPECT_EQ(QDir(root()).entryList({ "package_configs_1005.damaged-*" }, QDir::Dirs).size(), 1);
}

TEST_F(KeyMappingPackageTest, AFullDiskWhileUnpackingStillOffersTheUsersPlans)
{
    KeyMappingConfigManager::Configuration configuration = offline();
    configuration.bundledArchivePath.clear();
    KeyMappingConfigManager store(configuration);
    // Saved before the limit applies, because this plan has to reach the disk for the load below
    // to have something to offer.
    saveOwnPlan(store);
    {
        // Lives only in this block, so the load after it can write files normally again.
        FileSizeLimit full(64);
        const Plans plans = load(store, "game.demo");
        EXPECT_EQ(identifiers(plans), QStringList { "custom|game.demo_mine.kmp" });
        ASSERT_TRUE(packageError(plans).has_value());
        EXPECT_EQ(packageError(plans)->localizedDescription(), "按键配置包解压失败");
    }
    // Staging folders start with a dot and are listed only with Hidden; without that flag this
    // check would pass even if one were left.
    EXPECT_EQ(QDir(root()).entryList({ ".package_configs_1005-*" }, QDir::Dirs | QDir::Hidden), QStringList {});
    // The same manager now succeeds, so a failed unpacking is not remembered and the next load
    // tries again.
    EXPECT_EQ(identifiers(load(store, "game.demo")),
        (QStringList {
            "custom|game.demo_mine.kmp", "packageConfigs|demo_wasd.kmp", "packageConfigs|demo_arrows.kmp" }));
}

TEST_F(KeyMappingPackageTest, TheIndexIsReadOncePerProcess)
{
    // The first load makes the manager read this index. The second package then differs in both
    // index and plan file, which lets one more load show which of them is read anew.
    writePackage(QJsonArray { QJsonObject { { "packageNamePattern", "com.a.game" }, { "fileName", "a.kmp" } } },
        { { "a.kmp", planWithKey(65) } });
    KeyMappingConfigManager store(offline());
    EXPECT_EQ(identifiers(load(store, "com.a.game")), (QStringList { "packageConfigs|a.kmp" }));
    // A changed index is not seen by this process; a changed plan file is.
    writePackage(QJsonArray { QJsonObject { { "packageNamePattern", "com.a.game" }, { "fileName", "b.kmp" } } },
        { { "a.kmp", "{" } });
    Diagnostics::Capture lines;
    EXPECT_EQ(identifiers(load(store, "com.a.game")), QStringList {});
    // A fresh index would have led to b.kmp. The report names a.kmp, so the old index is still in
    // use, while the error shows that the plan file was read again and its new content "{" did not
    // parse.
    EXPECT_TRUE(lines.contains("file=a.kmp error="));
}
