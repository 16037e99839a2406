/*
 * Checks how a package file becomes the installed web content, and what happens when it cannot.
 * Packages are built with the archive builder or, where entry names must be unusual, byte by byte.
 * They are handed straight to the manager's extraction, without a download. A good package
 * replaces the whole content folder; a refused one leads to the packaged copy, and if that fails
 * too, the final error names both reasons. The remaining tests cover the packaged copy on its own,
 * the start-up check and the reading of unzip's output.
 */
#include "tests/Web/WebContentFixture.h"
#include "tests/support/ArchiveBuilder.h"

#include "qel/Platform/Bundle.h"
#include "qel/Web/TrustedPagePolicy.h"

#include <QFileInfo>
#include <QtEndian>

using namespace qel;
using namespace qel::test;

namespace {

// Computes the checksum that zip records carry, one bit at a time. It has to be right, or unzip
// would reject an entry for its checksum and not for the reason under test. Empty data gives 0,
// the inverse of the start value.
quint32 crc32(const QByteArray& data)
{
    quint32 crc = 0xFFFFFFFFu;
    for (char c : data) {
        // A plain char may be signed. Without the cast a byte from 0x80 up would be widened with
        // ones and disturb the upper 24 bits.
        crc ^= static_cast<unsigned char>(c);
        // `0u - (crc & 1u)` is all ones when the lowest bit is set and 0 otherwise, so the
        // polynomial is mixed in only for a set bit, without a branch.
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// Zip numbers are little-endian, so the low byte goes first: 0x0102 is written as 02 01.
void put16(QByteArray& out, quint16 value)
{
    out.append(static_cast<char>(value & 0xFF)).append(static_cast<char>(value >> 8));
}

// The low half goes first, which makes 0x04034b50 the bytes 50 4b 03 04, the "PK" mark of a local
// header.
void put32(QByteArray& out, quint32 value)
{
    put16(out, static_cast<quint16>(value & 0xFFFF));
    put16(out, static_cast<quint16>(value >> 16));
}

// A stored zip whose entry names are taken as given, "../" included: bsdtar will not write those.
// Entries named in `links` are symbolic links whose data is their target.
QByteArray storedZip(const QList<QPair<QByteArray, QByteArray>>& entries, const QList<QByteArray>& links = {})
{
    QByteArray out;
    // The central directory repeats each entry's data and follows after the last one, so it is
    // collected here while `out` grows.
    QByteArray central;
    for (const auto& [name, data] : entries) {
        // Taken before the header is written, because the directory must point at the header's
        // first byte. A header is 30 bytes long, so after "web/index.html" with the data "new" the
        // next entry starts at 30 + 14 + 3 = 47.
        const quint32 offset = static_cast<quint32>(out.size());
        put32(out, 0x04034b50);
        // The version needed to extract, 2.0, followed by zeros for the flags, the method (0 means
        // stored), the time and the date.
        put16(out, 20);
        put16(out, 0);
        put16(out, 0);
        put16(out, 0);
        put16(out, 0);
        put32(out, crc32(data));
        // Stored data is not compressed, so the compressed and the full size are the same number.
        put32(out, static_cast<quint32>(data.size()));
        put32(out, static_cast<quint32>(data.size()));
        put16(out, static_cast<quint16>(name.size()));
        // No extra field, so the name and the data follow the header directly.
        put16(out, 0);
        out += name + data;

        put32(central, 0x02014b50);
        put16(central, links.contains(name) ? (3 << 8) | 20 : 20); // made on Unix: the mode below counts
        put16(central, 20);
        // Flags, method, time and date, as zero as in the local header.
        for (int i = 0; i < 4; ++i)
            put16(central, 0);
        put32(central, crc32(data));
        put32(central, static_cast<quint32>(data.size()));
        put32(central, static_cast<quint32>(data.size()));
        put16(central, static_cast<quint16>(name.size()));
        // Lengths of extra field and comment, the disk number and the internal attributes.
        for (int i = 0; i < 4; ++i)
            put16(central, 0);
        // On Unix the file mode sits in the upper half of the external attributes. Octal 0120777
        // is a symbolic link with full permissions, 0xA1FF, which gives 0xA1FF0000.
        put32(central, links.contains(name) ? 0120777u << 16 : 0);
        put32(central, offset);
        central += name;
    }
    // Read before the directory is appended, since the end record needs the position where it
    // starts.
    const quint32 centralOffset = static_cast<quint32>(out.size());
    out += central;
    put32(out, 0x06054b50);
    // A single-disk archive: both disk numbers are 0, and the entry count is written twice, for
    // this disk and for the whole.
    put16(out, 0);
    put16(out, 0);
    put16(out, static_cast<quint16>(entries.size()));
    put16(out, static_cast<quint16>(entries.size()));
    put32(out, static_cast<quint32>(central.size()));
    put32(out, centralOffset);
    // The length of the archive comment; nothing may follow it.
    put16(out, 0);
    return out;
}

// The helpers are public because the functions in the parameter table call them from outside the
// class.
class WebContentInstall : public WebContentFixture {
public:
    // An earlier download, installed by hand.
    void installPrevious(const WebContentManager& manager)
    {
        ASSERT_TRUE(writeFile(contentFile(manager, QStringLiteral("web/index.html")), "previous"));
    }

    QString package(const ArchiveBuilder& builder)
    {
        // The same path as in `rawPackage`, so a test has one package file at a time and a new one
        // replaces the old.
        const QString path = home.filePath(QStringLiteral("private/tmp/qel_webcontent_download.zip"));
        QDir().mkpath(QFileInfo(path).absolutePath());
        EXPECT_TRUE(builder.writeZip(path));
        return path;
    }

    QString rawPackage(const QByteArray& bytes)
    {
        const QString path = home.filePath(QStringLiteral("private/tmp/qel_webcontent_download.zip"));
        EXPECT_TRUE(writeFile(path, bytes));
        return path;
    }

    // Starts a run at the point where a download would have finished. The recorder is set first,
    // so no callback of the run is missed.
    void extract(WebContentManager& manager, const QString& zip)
    {
        manager.setCompletion(recorder());
        manager.extractPackage(zip);
        waitForEnd();
    }

    // The content of the packaged page, by which tests recognise that the fallback was installed
    // and not the package or the earlier content.
    QByteArray bundledIndex() const { return readFile(Bundle::main().resourcePath(QStringLiteral("web/index.html"))); }
};

TEST_F(WebContentInstall, GoodPackageReplacesTheContent)
{
    auto manager = makeManager(configuration());
    installPrevious(*manager);
    // A file that belongs to no package. It must be gone afterwards, which shows that the folder
    // is replaced as a whole and not merged.
    ASSERT_TRUE(writeFile(contentFile(*manager, QStringLiteral("stray.txt")), "placed by hand"));
    const QString zip = package(
        ArchiveBuilder().file(QStringLiteral("web/index.html"), "new").file(QStringLiteral("web/js/app.js"), "1"));
    extract(*manager, zip);

    ASSERT_TRUE(run.completed);
    EXPECT_EQ(readFile(contentFile(*manager, QStringLiteral("web/index.html"))), "new");
    EXPECT_EQ(readFile(contentFile(*manager, QStringLiteral("web/js/app.js"))), "1");
    EXPECT_FALSE(QFileInfo::exists(contentFile(*manager, QStringLiteral("stray.txt"))));
    EXPECT_FALSE(QFileInfo::exists(zip));
    // The package is unpacked into this folder beside the content, which must not remain after the
    // install.
    EXPECT_FALSE(QFileInfo::exists(home.filePath(QStringLiteral("Documents/.QELWebContent.unpacking"))));
    EXPECT_TRUE(manager->isReady());
}

struct BadPackage {
    // Also the last part of the test's name, so it may hold only letters and digits.
    const char* name;
    // Called while the test runs, because the table is built before a fixture and its temporary
    // home exist.
    std::function<QString(WebContentInstall&)> make;
    QString reason; // why it is not installed, as the final error of a failed fallback tells
};

// Shows the package's name in gtest's output instead of the bytes of the struct.
void PrintTo(const BadPackage& package, std::ostream* out)
{
    *out << package.name;
}

class WebContentBadPackage : public WebContentInstall, public ::testing::WithParamInterface<BadPackage> { };

// Refused or unreadable, a package is never installed: the packaged copy takes its place, and
// when that fails too, the final error tells why the package was not installed.
TEST_P(WebContentBadPackage, TakesThePackagedCopyInstead)
{
    auto manager = makeManager(configuration());
    // Earlier content makes the result clear: it must be replaced by the packaged copy, neither
    // kept nor overwritten by the package.
    installPrevious(*manager);
    const QString zip = GetParam().make(*this);
    extract(*manager, zip);

    ASSERT_TRUE(run.completed);
    EXPECT_TRUE(manager->isUsingBundledContent());
    EXPECT_EQ(readFile(contentFile(*manager, QStringLiteral("web/index.html"))), bundledIndex());
    EXPECT_TRUE(run.messages.contains(QStringLiteral("已启用内置 Web 资源")));
    EXPECT_TRUE(manager->isReady());
    // The places an escaping entry would reach. Unpacking happens in
    // Documents/.QELWebContent.unpacking, so "../../evil.txt" would land in the home folder and a
    // single step up in Documents.
    EXPECT_FALSE(QFileInfo::exists(home.filePath(QStringLiteral("evil.txt"))));
    EXPECT_FALSE(QFileInfo::exists(home.filePath(QStringLiteral("Documents/evil.txt"))));

    // The same package once more, now without a packaged copy, so that the reason becomes visible
    // in the final error. The refused zip must still be on disk for this.
    auto config = configuration();
    config.bundledWebPath = home.filePath(QStringLiteral("missing"));
    auto withoutCopy = makeManager(config);
    // Clears the first run's success, which would otherwise end the next wait at once.
    run = {};
    extract(*withoutCopy, zip);
    ASSERT_TRUE(run.failed);
    EXPECT_EQ(run.failed->code, -4);
    EXPECT_TRUE(run.failed->description.startsWith(QStringLiteral("Web 包下载失败（") + GetParam().reason))
        << run.failed->description.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Packages, WebContentBadPackage,
    ::testing::Values(BadPackage { "WithoutIndex",
                          [](WebContentInstall& t) {
                              // A readable package, but its page lies under site/ and not under
                              // web/.
                              return t.package(ArchiveBuilder().file(QStringLiteral("site/index.html"), "x"));
                          },
                          QStringLiteral("Web 包中缺少 web/index.html") },
        BadPackage { "WithSymbolicLink",
            [](WebContentInstall& t) {
                // The link alone is enough for a refusal, even though the page is there.
                return t.package(ArchiveBuilder()
                                     .file(QStringLiteral("web/index.html"), "new")
                                     .symlink(QStringLiteral("web/secrets"), QStringLiteral("/etc")));
            },
            QStringLiteral("Web 包含有不安全的条目：web/secrets") },
        BadPackage { "WithEscapingPath",
            [](WebContentInstall& t) {
                return t.rawPackage(storedZip({ { "web/index.html", "new" }, { "../../evil.txt", "gotcha" } }));
            },
            QStringLiteral("Web 包含有不安全的条目：../../evil.txt") },
        BadPackage { "WithAFileBehindALinkedFolder",
            [](WebContentInstall& t) {
                // The link leads from the unpacking folder up to the home folder.
                return t.rawPackage(storedZip(
                    { { "web/index.html", "new" }, { "web/link", "../../.." }, { "web/link/evil.txt", "gotcha" } },
                    { "web/link" }));
            },
            // unzip itself refuses to write behind the link.
            QStringLiteral("Failed to unzip file") },
        BadPackage { "WithAbsolutePath",
            [](WebContentInstall& t) {
                // An absolute name is refused instead of being taken as relative to the unpacking
                // folder.
                return t.rawPackage(storedZip({ { "web/index.html", "new" }, { "/evil.txt", "gotcha" } }));
            },
            QStringLiteral("Web 包含有不安全的条目：/evil.txt") },
        BadPackage { "WithParentBehindAFileName",
            [](WebContentInstall& t) {
                // The parent step comes last and behind the name of a file, so a check that looks
                // only at the beginning of the name would miss it.
                return t.rawPackage(storedZip({ { "web/index.html", "new" }, { "web/index.html/..", "gotcha" } }));
            },
            QStringLiteral("Web 包含有不安全的条目：web/index.html/..") },
        BadPackage { "WithBackslashedParent",
            [](WebContentInstall& t) {
                // In the archive the name reads ..\..\evil.txt; backslashes count as separators
                // here.
                return t.rawPackage(storedZip({ { "web/index.html", "new" }, { "..\\..\\evil.txt", "gotcha" } }));
            },
            QStringLiteral("Web 包含有不安全的条目：..\\..\\evil.txt") },
        BadPackage { "Corrupt",
            [](WebContentInstall& t) {
                QByteArray bytes = storedZip({ { "web/index.html", "new" } });
                // The archive is 47 bytes of entry, 60 of directory and 22 of end record, 129 in
                // all. The first 64 bytes keep the entry but cut the directory and lose the end
                // record that unzip looks for.
                bytes.truncate(bytes.size() / 2);
                return t.rawPackage(bytes);
            },
            QStringLiteral("Failed to unzip file") }),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(WebContentInstall, UnzipErrorTextReachesTheFinalError)
{
    auto config = configuration();
    config.bundledWebPath = home.filePath(QStringLiteral("missing"));
    auto manager = makeManager(config);
    QByteArray bytes = storedZip({ { "web/index.html", "new" } });
    bytes.truncate(bytes.size() / 2);
    extract(*manager, rawPackage(bytes));

    ASSERT_TRUE(run.failed);
    EXPECT_EQ(run.failed->code, -4);
    // Compared as a whole, unlike in the table above, so that the order and the wording of both
    // reasons are fixed.
    EXPECT_EQ(run.failed->description,
        QStringLiteral("Web 包下载失败（Failed to unzip file），内置包启用失败（应用内置 Web 包不存在或不完整）"));
    // There was no earlier content and neither source could be installed, so there is no page to
    // show.
    EXPECT_FALSE(manager->isReady());
}

TEST_F(WebContentInstall, AFullDiskEndsTheRunWithTheSystemsReasonInsteadOfWaiting)
{
    // A packaged copy that no longer fits either.
    auto config = configuration();
    config.bundledWebPath = home.filePath(QStringLiteral("bundle/web"));
    ASSERT_TRUE(writeFile(config.bundledWebPath + QStringLiteral("/index.html"), "packaged"));
    // 256 KiB is four times the limit set below, while index.html fits. The copy therefore fails
    // at its second file and not at its first.
    ASSERT_TRUE(writeFile(config.bundledWebPath + QStringLiteral("/big.js"), QByteArray(256 * 1024, 'p')));
    auto manager = makeManager(config);
    // unzip asks whether to go on when a write fails: it must get its answer, not wait for one.
    const QString zip = package(ArchiveBuilder()
                                    .file(QStringLiteral("web/index.html"), "new")
                                    .file(QStringLiteral("web/big.js"), QByteArray(256 * 1024, 'b')));
    {
        // Both sources are written before this point; the limit covers the unpacking and the
        // copying, and is lifted before the checks.
        FileSizeLimit full(64 * 1024);
        extract(*manager, zip);
    }

    ASSERT_TRUE(run.failed);
    // unzip's failure gives the first reason; the second names the file that could not be copied
    // and the system's own text.
    EXPECT_EQ(run.failed->description,
        QStringLiteral("Web 包下载失败（Failed to unzip file），内置包启用失败（无法复制文件 ") + config.bundledWebPath
            + QStringLiteral("/big.js：") + FileSizeLimit::reason() + QStringLiteral("）"));
    EXPECT_FALSE(QFileInfo::exists(home.filePath(QStringLiteral("Documents/.QELWebContent.unpacking"))));
    // A file that was cut off at the limit must not stay behind as if it were complete.
    EXPECT_FALSE(QFileInfo::exists(contentFile(*manager, QStringLiteral("web/big.js"))));
}

TEST_F(WebContentInstall, MissingUnzipProgramFallsBack)
{
    auto config = configuration();
    // The program cannot be started at all, which has to lead to the fallback just like a program
    // that reports an error.
    config.unzipProgram = home.filePath(QStringLiteral("no/unzip"));
    auto manager = makeManager(config);
    extract(*manager, package(ArchiveBuilder().file(QStringLiteral("web/index.html"), "new")));

    ASSERT_TRUE(run.completed);
    EXPECT_TRUE(manager->isUsingBundledContent());
    EXPECT_EQ(readFile(run.completed->toLocalFile()), bundledIndex());
}

TEST_F(WebContentInstall, PackageWhoseNamesCannotBeListedIsNotUnpacked)
{
    // The names feed the check for entries that leave the folder: without them the package
    // is not unpacked, however well unzip itself would do.
    const QString zip = package(ArchiveBuilder().file(QStringLiteral("web/index.html"), "new"));
    const struct {
        const char* name;
        QByteArray namesAnswer;
    } rows[] = {
        { "listing fails", "exit 3" },
        { "listing is empty", "exit 0" },
    };
    for (const auto& row : rows) {
        const QString unzip = home.filePath(QStringLiteral("bin/unzip"));
        // A wrapper that answers the request for names, -Z1, as the row says and passes other
        // calls on to the real unzip. Unpacking itself would thus succeed, and the listing is the
        // only thing that goes wrong.
        ASSERT_TRUE(writeFile(
            unzip, "#!/bin/sh\nif [ \"$1\" = -Z1 ]; then " + row.namesAnswer + "; fi\nexec /usr/bin/unzip \"$@\"\n"));
        // A script needs the execute permission before it can be started as the unzip program.
        QFile::setPermissions(unzip, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        auto config = configuration();
        config.unzipProgram = unzip;
        auto manager = makeManager(config);
        // Without the reset the second row would see the first row's outcome.
        run = {};
        extract(*manager, zip);

        ASSERT_TRUE(run.completed) << row.name;
        EXPECT_TRUE(manager->isUsingBundledContent()) << row.name;
        EXPECT_EQ(readFile(contentFile(*manager, QStringLiteral("web/index.html"))), bundledIndex()) << row.name;
    }
}

TEST_F(WebContentInstall, UseBundledContentInstallsThePackagedCopy)
{
    auto manager = makeManager(configuration());
    EXPECT_FALSE(manager->isReady());
    std::optional<QUrl> installed;
    // The outcome goes to these two callbacks, so no recorder is set up.
    manager->useBundledContent([&](const QUrl& url) { installed = url; }, [](const Error&) { FAIL(); });
    ASSERT_TRUE(waitUntil([&] { return installed.has_value(); }));
    EXPECT_TRUE(manager->isReady());
    EXPECT_EQ(manager->indexURL(), installed);
    EXPECT_EQ(readFile(installed->toLocalFile()), bundledIndex());
    // The final progress update comes after the callback, so it needs a moment before it can be
    // checked.
    spin(30);
    EXPECT_EQ(manager->progress().statusMessage, QStringLiteral("已启用内置 Web 资源"));
    EXPECT_DOUBLE_EQ(manager->progress().overallProgress, 1.0);
}

// The page is installed where the trusted-page rule looks: the desktop's documents folder, also
// a localized one on a home without ~/Documents.
TEST_F(WebContentInstall, InstallsIntoTheDocumentsFolderThePageIsTrustedIn)
{
    // With the usual folder gone, the documents folder can only come from the desktop's setting
    // written next.
    ASSERT_TRUE(QDir(home.filePath(QStringLiteral("Documents"))).removeRecursively());
    ASSERT_TRUE(
        writeFile(home.filePath(QStringLiteral(".config/user-dirs.dirs")), "XDG_DOCUMENTS_DIR=\"$HOME/文档\"\n"));
    // The documents path is left at its default on purpose, because the test is about how that
    // default is found.
    WebContentManager::Configuration config;
    config.temporaryPath = home.filePath(QStringLiteral("private/tmp"));
    auto manager = makeManager(config);
    std::optional<QUrl> installed;
    manager->useBundledContent([&](const QUrl& url) { installed = url; }, [](const Error&) { FAIL(); });
    ASSERT_TRUE(waitUntil([&] { return installed.has_value(); }));
    EXPECT_EQ(installed->toLocalFile(), home.filePath(QStringLiteral("文档/QELWebContent/web/index.html")));
    // Installing and trusting find the folder separately; if they disagreed, the installed page
    // could not post its messages.
    EXPECT_TRUE(TrustedPagePolicy::standard().allows(*installed));
}

TEST_F(WebContentInstall, FailedPackagedInstallWithoutDownloadError)
{
    auto config = configuration();
    config.bundledWebPath = home.filePath(QStringLiteral("missing"));
    auto manager = makeManager(config);
    std::optional<Error> failure;
    manager->useBundledContent([](const QUrl&) { FAIL(); }, [&](const Error& error) { failure = error; });
    ASSERT_TRUE(waitUntil([&] { return failure.has_value(); }));
    // Since no download came before, the text has its own beginning and does not speak of a failed
    // download.
    EXPECT_EQ(failure->description, QStringLiteral("内置 Web 包启用失败：应用内置 Web 包不存在或不完整"));
    spin(30);
    // Failing keeps the overall progress that cleaning left.
    EXPECT_DOUBLE_EQ(manager->progress().overallProgress, 0.95);
}

TEST_F(WebContentInstall, ReadinessFollowsTheIndexFileAfterAFailedInstall)
{
    // A packaged copy whose first item cannot be copied: the content root is emptied first.
    const QString bundle = home.filePath(QStringLiteral("bundle/web"));
    ASSERT_TRUE(writeFile(bundle + QStringLiteral("/index.html"), "bundled"));
    // The link's target does not exist, so it cannot be copied, and its name sorts before
    // index.html.
    ASSERT_TRUE(QFile::link(home.filePath(QStringLiteral("nowhere")), bundle + QStringLiteral("/a-broken-link")));
    auto config = configuration();
    config.bundledWebPath = bundle;
    // Written before the manager is made, so that its start-up check finds a page and reports
    // ready.
    ASSERT_TRUE(writeFile(home.filePath(QStringLiteral("Documents/QELWebContent/web/index.html")), "previous"));
    auto manager = makeManager(config);
    ASSERT_TRUE(manager->isReady());

    manager->setCompletion(recorder());
    // No earlier download error is passed on. The outcome comes through the recorder here, not
    // through callbacks of its own.
    manager->activateBundledContent(std::nullopt);
    waitForEnd();

    ASSERT_TRUE(run.failed);
    EXPECT_EQ(run.failed->code, -4);
    EXPECT_FALSE(QFileInfo::exists(contentFile(*manager, QStringLiteral("web/index.html"))));
    // Readiness is judged by the page on disk: the earlier page was removed, so the manager must
    // not go on reporting ready.
    EXPECT_FALSE(manager->isReady());
}

TEST_F(WebContentInstall, StartUpMigratesAnOlderCopyAndLeavesItInPlace)
{
    const QString legacy = home.filePath(QStringLiteral("legacy/WebContent/web/index.html"));
    // The older copy lies in WebContent under the legacy folder and has to be there before the
    // manager looks for it.
    ASSERT_TRUE(writeFile(legacy, "older"));
    auto manager = makeManager(configuration());
    EXPECT_TRUE(manager->isReady());
    EXPECT_EQ(readFile(contentFile(*manager, QStringLiteral("web/index.html"))), "older");
    // The older content is copied, not moved.
    EXPECT_TRUE(QFileInfo::exists(legacy));
    EXPECT_EQ(manager->progress().statusMessage, QStringLiteral("Web content ready"));
    EXPECT_EQ(manager->progress().currentStep, DownloadStep::completed);
}

TEST_F(WebContentInstall, StartUpWithoutContentIsIdle)
{
    // The legacy folder is the Documents folder itself: its QELWebContent is the content root.
    auto config = configuration();
    config.legacyDocumentsPath = config.documentsPath;
    // A web folder without index.html does not count as content, nor is it something to migrate
    // onto itself.
    ASSERT_TRUE(QDir().mkpath(home.filePath(QStringLiteral("Documents/QELWebContent/web"))));
    auto manager = makeManager(config);
    EXPECT_FALSE(manager->isReady());
    EXPECT_EQ(manager->progress().currentStep, DownloadStep::idle);
    EXPECT_EQ(manager->progress().statusMessage, QStringLiteral("No web content found"));
    EXPECT_FALSE(manager->indexURL());
}

TEST(WebContentUnzipOutput, CountsTheListingSummary)
{
    const QString listing = QStringLiteral("Archive:  /tmp/p.zip\n"
                                           "  Length      Date    Time    Name\n"
                                           "---------  ---------- -----   ----\n"
                                           "       23  2026-12-21 15:00   web/files/index.html\n"
                                           "---------                     -------\n"
                                           "   123456                     250 files\n");
    // The number comes from the summary line at the end. The entry web/files/index.html contains
    // the word "files" as well and must not be mistaken for it.
    EXPECT_EQ(WebContentManager::listingEntryCount(listing), 250);
    // Fewer than ten entries, or no summary at all, give 10. That is why a package with three
    // files shows its progress as 3/10.
    EXPECT_EQ(WebContentManager::listingEntryCount(QStringLiteral("   12                     3 files\n")), 10);
    EXPECT_EQ(WebContentManager::listingEntryCount(QStringLiteral("       12                     1 file\n")), 10);
    EXPECT_EQ(WebContentManager::listingEntryCount(QString()), 10);

    const QString output = QStringLiteral("Archive:  /tmp/p.zip\n"
                                          "   creating: /x/web/\n"
                                          "  inflating: /x/web/index.html      \n"
                                          " extracting: /x/web/logo.png        \n"
                                          "  inflating: /x/web/app");
    // The lines for index.html, logo.png and app count, with either verb; the archive line and
    // created folders do not. The last line has no line end yet and still counts, as output can be
    // read while unzip is writing.
    EXPECT_EQ(WebContentManager::unzippedEntryLines(output), 3);
    EXPECT_EQ(WebContentManager::unzippedEntryLines(QStringLiteral("   creating: web/\n")), 0);
}

} // namespace
