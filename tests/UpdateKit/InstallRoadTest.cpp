/*
 * Drives the update manager from an accepted offer to the launch of its helper, with a real https
 * download over loopback and a real disk image, and checks how far each kind of package gets. A
 * test writes the running application, builds and serves a package, derives the offer from the
 * served bytes and then starts the update, in that order, because each step reads what the one
 * before left. The manager's two closures, one to launch the helper and one to quit, only record
 * their calls, so no process is replaced. A recorder collects the states the manager reports, and
 * the tests compare these with the files left in the update folder.
 */
#include "QJUpdateKit/CodeSignature.h"
#include "QJUpdateKit/UpdateError.h"
#include "QJUpdateKit/UpdateManager.h"
#include "QJUpdateKit/UpdateTask.h"
#include "qel/Platform/Process.h"
#include "tests/UpdateKit/UpdateFixtures.h"
#include "tests/support/ArchiveBuilder.h"
#include "tests/support/LoopbackServer.h"
#include "tests/support/TarWriter.h"
#include "tests/support/TestCrypto.h"
#include "tests/support/TestSupport.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using namespace qel;
using namespace qel::test;
using Case = UpdateState::Case;

namespace {

// The function-local static makes the key on the first call and returns the same one afterwards.
// The SignedBySameKey case needs this: the package and the running application are signed in
// separate calls and must end up with one identity.
const QByteArray& signingKey()
{
    static const QByteArray key = TestCrypto::ed25519PrivateKeyPem();
    return key;
}

// A second, separate static. The SignedByAnotherKey case rests on this key differing from
// signingKey().
const QByteArray& otherKey()
{
    static const QByteArray key = TestCrypto::ed25519PrivateKeyPem();
    return key;
}

// Selects what release() puts in the offer's checksum. `empty` and `none` differ: the first is a
// checksum that is present but has no text, the second is no checksum at all, which leaves the
// decision to the signatures.
enum class Digest { exact, upperCase, wrong, empty, none };
enum class Signer { none, sameKey, otherKey };

// The defaults describe a package that passes: unsigned, exact digest, 1.1.0 offered and packed,
// 1.0.0 running. A case therefore names only what it changes. The table uses designated
// initialisers, which must follow the order of declaration, so moving a field here can stop the
// table from compiling.
struct RoadCase {
    const char* name = "";
    std::optional<UpdateError> expected = std::nullopt; // nothing: the helper starts
    Digest digest = Digest::exact;
    std::optional<QString> packageIdentifier = QStringLiteral("com.qel.client");
    std::optional<QString> runningIdentifier = QStringLiteral("com.qel.client");
    // Written into the bundle inside the image, while `offeredVersion` goes into the offer. They
    // are separate so that a case can make the two disagree.
    QString packageVersion = QStringLiteral("1.1.0");
    QString offeredVersion = QStringLiteral("1.1.0");
    QString runningVersion = QStringLiteral("1.0.0");
    Signer packageSigner = Signer::none;
    bool runningSigned = false;
    QString applicationFolder = {}; // inside the image
    bool escapingLink = false;
    // Changes the image's folder before the image is made.
    std::function<bool(const QString& imageFolder)> alter = {};
};

// Calls chmod directly because Qt's permission flags have no setuid or setgid bit. The mode
// replaces the old one completely, so callers pass the ordinary bits too, as in 04755.
bool setMode(const QString& path, mode_t mode)
{
    return ::chmod(QFile::encodeName(path).constData(), mode) == 0;
}

// GoogleTest finds this overload through the namespace of RoadCase and uses it when it prints a
// parameter; without it a failure would show the raw bytes of the struct.
void PrintTo(const RoadCase& c, std::ostream* out)
{
    *out << c.name;
}

// The order of the members matters. `folder` comes first because the initialiser of `manager`
// calls updates() and running(), which read it, and `recorder` comes after the manager it
// observes. Destruction runs the other way, so the temporary folder outlives everything that works
// in it.
class InstallRoadSteps : public ::testing::Test {
protected:
    // The server speaks https with a test certificate, so trust has to be in place before a test
    // starts a download.
    void SetUp() override { LoopbackServer::trustTestCertificateAuthority(); }

    QString updates() const { return folder.filePath(QStringLiteral("Updates")); }
    QString running() const { return folder.filePath(QStringLiteral("Applications/qel.app")); }

    // The image holds the package application (in `applicationFolder`) and is served at /qel.dmg.
    QByteArray serveImage(const RoadCase& c)
    {
        // The steps run in a fixed order: write the application, sign it, add links or other
        // changes, then make the image. Signing comes before the changes, so a case can alter a
        // package that already carries a genuine signature.
        const QString source = folder.filePath(QStringLiteral("image"));
        // With an empty folder name this is image/qel.app; with "real" it is image/real/qel.app,
        // which leaves the name qel.app at the top free for a link or another folder.
        const QString application = source + QLatin1Char('/')
            + (c.applicationFolder.isEmpty() ? QString() : c.applicationFolder + QLatin1Char('/'))
            + QStringLiteral("qel.app");
        EXPECT_TRUE((FakeBundle { c.packageIdentifier, c.packageVersion, {} }).write(application));
        if (c.packageSigner != Signer::none) {
            // sign() returns an error if there is one, so a false result means success.
            EXPECT_FALSE(
                CodeSignature::sign(application, c.packageSigner == Signer::sameKey ? signingKey() : otherKey()));
        }
        if (c.escapingLink) {
            // The target is relative to Contents: two steps up reach the top of the image and the
            // third leaves it. The link's own path is fixed at the top-level qel.app, so this
            // option needs an empty `applicationFolder`.
            EXPECT_TRUE(
                QFile::link(QStringLiteral("../../../../../etc"), source + QStringLiteral("/qel.app/Contents/etc")));
        }
        if (c.alter) {
            EXPECT_TRUE(c.alter(source)) << c.name;
        }
        const QString image = folder.filePath(QStringLiteral("qel.dmg"));
        EXPECT_TRUE(makeDiskImage(source, image));
        // The same bytes are served and returned, so a digest computed from the result matches the
        // download exactly.
        const QByteArray bytes = readFile(image);
        server.setDefault("/qel.dmg", { 200, {}, bytes });
        return bytes;
    }

    UpdateInfo release(const RoadCase& c, const QByteArray& image) const
    {
        // toHex() gives lower-case digits, which is why the upper-case variant is a different text
        // for the same digest.
        const QString digest = QString::fromLatin1(QCryptographicHash::hash(image, QCryptographicHash::Sha256).toHex());
        std::optional<QString> sha256;
        switch (c.digest) {
        case Digest::exact:
            sha256 = digest;
            break;
        case Digest::upperCase:
            sha256 = digest.toUpper();
            break;
        case Digest::wrong:
            // Swaps only the first digit: "0ab..." becomes "1ab..." and "7ab..." becomes "0ab...".
            // The result is still 64 hex digits, so it fails by its value and not by its form.
            // replace() works in place, hence the copy.
            sha256 = QString(digest).replace(0, 1, digest.startsWith('0') ? "1" : "0");
            break;
        case Digest::empty:
            sha256 = QString();
            break;
        case Digest::none:
            break;
        }
        return { c.offeredVersion, std::nullopt, QUrl(server.baseUrl() + "/qel.dmg"), sha256, false, std::nullopt };
    }

    QStringList mountFolders() const { return entries(updates()).filter(QRegularExpression("^mnt-")); }

    QTemporaryDir folder;
    LoopbackServer server { LoopbackServer::Scheme::https };
    // Each helper launch the manager asked for, as program and arguments. An empty list shows that
    // a rejected package never got that far.
    QList<QPair<QString, QStringList>> launches;
    // The launch closure's answer; no value means that the helper started. Set it before the
    // update begins.
    std::optional<Error> launchError;
    // A copy of the states taken at the moment the manager asks the application to quit. Taking it
    // inside the closure proves that a state was delivered before the request, which a look at the
    // recorder afterwards could not. An empty list also serves as the sign that no request was
    // made.
    QList<UpdateState> deliveredAtTermination;
    UpdateManager manager { { updates(), running(),
        [this](const QString& program, const QStringList& arguments) -> std::optional<Error> {
            launches.append({ program, arguments });
            return launchError;
        },
        [this] { deliveredAtTermination = recorder.states(); } } };
    StateRecorder recorder { manager };
};

// Adds the parameter on top of the plain fixture, so that the TEST_F tests below can share the
// same steps without one.
class InstallRoad : public InstallRoadSteps, public ::testing::WithParamInterface<RoadCase> { };

TEST_P(InstallRoad, ChecksThePackageBeforeTheHelperMayReplaceTheApplication)
{
    const RoadCase& c = GetParam();
    ASSERT_TRUE((FakeBundle { c.runningIdentifier, c.runningVersion, {} }).write(running()));
    if (c.runningSigned) {
        ASSERT_FALSE(CodeSignature::sign(running(), signingKey()));
    }
    const QByteArray image = serveImage(c);
    const UpdateInfo info = release(c, image);

    manager.startUpdate(info);
    // A rejected package ends with `failed`. A good one ends with the request to quit, not with
    // the `restarting` state, so the wait goes on until that closure has filled its snapshot. The
    // emptiness check guards last(), which needs at least one state.
    ASSERT_TRUE(waitUntil(
        [&] {
            return !recorder.states().isEmpty()
                && (recorder.states().last().kind() == Case::failed || !deliveredAtTermination.isEmpty());
        },
        20000));
    EXPECT_FALSE(manager.isRunning());
    QList<Case> kinds = recorder.kinds();
    // The number of progress reports depends on the download, so they are dropped and the
    // remaining states can be compared as an exact sequence.
    kinds.removeAll(Case::downloading);
    // Holds for both outcomes: even a package with the wrong checksum stays in the update folder
    // as one file, byte for byte as served.
    const QStringList packages = entries(updates()).filter(QRegularExpression("^update-.*\\.dmg$"));
    ASSERT_EQ(packages.size(), 1);
    EXPECT_EQ(readFile(updates() + "/" + packages.first()), image);

    if (c.expected) {
        EXPECT_EQ(recorder.states().last(), UpdateState::failed(c.expected->toError()));
        // One error code can arise at two stages. A given checksum is compared before mounting, so
        // ChecksumDiffers yields verifying, failed. Without a checksum the signature inside the
        // package has to decide, so UnsignedWithoutChecksum yields verifying, mounting, failed.
        const bool beforeMounting
            = c.expected->code() == UpdateError::Code::checksumMismatch && c.digest != Digest::none;
        const QList<Case> expected = beforeMounting ? QList<Case> { Case::verifying, Case::failed }
                                                    : QList<Case> { Case::verifying, Case::mounting, Case::failed };
        EXPECT_EQ(kinds, expected);
        EXPECT_TRUE(mountFolders().isEmpty()) << mountFolders().join(' ').toStdString();
        EXPECT_TRUE(launches.isEmpty());
        EXPECT_TRUE(deliveredAtTermination.isEmpty());
        return;
    }

    EXPECT_EQ(kinds, (QList<Case> { Case::verifying, Case::mounting, Case::restarting }));
    // The helper is this application's own executable, told where the task is and whom to wait for.
    ASSERT_EQ(launches.size(), 1);
    EXPECT_EQ(launches[0].first, running() + "/Contents/MacOS/qel");
    const QStringList& arguments = launches[0].second;
    ASSERT_EQ(arguments.size(), 3);
    EXPECT_EQ(arguments[0], "--qj-update-helper");
    EXPECT_EQ(arguments[2], QString::number(::getpid()));
    EXPECT_EQ(QFileInfo(arguments[1]).absolutePath(), updates());
    EXPECT_TRUE(QRegularExpression("^task-[0-9A-F-]{36}\\.json$").match(QFileInfo(arguments[1]).fileName()).hasMatch());
    // decode() returns a variant; the check that it holds a task must come before std::get, which
    // throws for the other alternative.
    const auto task = UpdateTask::decode(readFile(arguments[1]));
    ASSERT_TRUE(std::holds_alternative<UpdateTask>(task));
    const UpdateTask& written = std::get<UpdateTask>(task);
    // Unlike after a failure, the mount folder must still be there, because the task names the
    // application inside it as the source of the replacement.
    ASSERT_EQ(mountFolders().size(), 1);
    const QString mountPoint = updates() + "/" + mountFolders().first();
    EXPECT_EQ(written,
        (UpdateTask {
            mountPoint + "/qel.app", running(), mountPoint, updates() + "/" + packages.first(), c.offeredVersion }));
    // The attached image is read-only and holds the package as it was made.
    EXPECT_EQ(readFile(mountPoint + "/qel.app/Contents/Resources/current"), "release notes\n");
    // Looks at the mode bits instead of trying to write, so the result is the same for a root
    // user, whom the bits would not stop.
    EXPECT_FALSE(QFileInfo(mountPoint + "/qel.app/Contents/Info.plist").permissions() & QFile::WriteOwner);
    EXPECT_FALSE(QFileInfo(mountPoint + "/qel.app/Contents").permissions() & QFile::WriteOwner);
    EXPECT_TRUE(QFileInfo(mountPoint + "/qel.app/Contents/MacOS/qel").permissions() & QFile::ExeOwner);
    // The application is asked to quit once `restarting` has been delivered.
    ASSERT_FALSE(deliveredAtTermination.isEmpty());
    EXPECT_EQ(deliveredAtTermination.last(), UpdateState::restarting());
}

// An empty optional that already has the string type, for the identifier fields and for the
// arguments of the expected errors.
const std::optional<QString> none;

// The names become test names, so they must be unique and consist of letters and digits. The
// version cases pin down two rules. Offer and package must agree as written: 2.0 does not match
// 2.0.0. Newer is decided number by number: 1.10.0 beats 1.9.9 although it sorts lower as text,
// and 1.2 is not newer than 1.2.0. With Digest::none, only a package signed with the running
// application's key gets through.
INSTANTIATE_TEST_SUITE_P(Packages, InstallRoad,
    ::testing::Values(RoadCase { .name = "ChecksumMatches" },
        RoadCase { .name = "UpperCaseChecksumMatches", .digest = Digest::upperCase },
        RoadCase { .name = "ChecksumDiffers", .expected = UpdateError::checksumMismatch(), .digest = Digest::wrong },
        RoadCase {
            .name = "EmptyChecksumNeverMatches", .expected = UpdateError::checksumMismatch(), .digest = Digest::empty },
        RoadCase { .name = "ApplicationInASubFolder",
            .expected = UpdateError::noApplication(),
            .applicationFolder = "nested" },
        RoadCase { .name = "OtherBundleIdentifier",
            .expected = UpdateError::bundleIdentifierMismatch(QString("com.qel.client"), QString("com.other.app")),
            .packageIdentifier = QString("com.other.app") },
        RoadCase { .name = "PackageWithoutIdentifier",
            .expected = UpdateError::bundleIdentifierMismatch(QString("com.qel.client"), none),
            .packageIdentifier = none },
        RoadCase { .name = "NeitherHasAnIdentifier", .packageIdentifier = none, .runningIdentifier = none },
        RoadCase { .name = "PackageVersionDiffersFromTheOffer",
            .expected = UpdateError::versionMismatch(),
            .packageVersion = "2.0.0",
            .offeredVersion = "2.0" },
        RoadCase { .name = "NumericallyNewer",
            .packageVersion = "1.10.0",
            .offeredVersion = "1.10.0",
            .runningVersion = "1.9.9" },
        RoadCase { .name = "NotNewer",
            .expected = UpdateError::notNewer(),
            .packageVersion = "1.2",
            .offeredVersion = "1.2",
            .runningVersion = "1.2.0" },
        RoadCase { .name = "SameVersion",
            .expected = UpdateError::notNewer(),
            .packageVersion = "1.0.0",
            .offeredVersion = "1.0.0" },
        RoadCase {
            .name = "UnsignedWithoutChecksum", .expected = UpdateError::checksumMismatch(), .digest = Digest::none },
        RoadCase { .name = "UnsignedRunningApplicationAcceptsNoSignedPackage",
            .expected = UpdateError::checksumMismatch(),
            .digest = Digest::none,
            .packageSigner = Signer::sameKey },
        RoadCase { .name = "SignedByAnotherKey",
            .expected = UpdateError::checksumMismatch(),
            .digest = Digest::none,
            .packageSigner = Signer::otherKey,
            .runningSigned = true },
        RoadCase { .name = "SignedBySameKey",
            .digest = Digest::none,
            .packageSigner = Signer::sameKey,
            .runningSigned = true },
        RoadCase { .name = "LinkOutOfTheImage",
            .expected = UpdateError::unsafeImageEntry("qel.app/Contents/etc"),
            .escapingLink = true },
        // A genuine signed release, re-wrapped: its signature still verifies through the link.
        RoadCase { .name = "ApplicationIsALinkInsideTheImage",
            .expected = UpdateError::applicationNotAFolder("qel.app"),
            .digest = Digest::none,
            .packageSigner = Signer::sameKey,
            .runningSigned = true,
            .applicationFolder = "real",
            .alter = [](const QString& image) { return QFile::link("real/qel.app", image + "/qel.app"); } },
        RoadCase { .name = "LinkOutOfTheBundle",
            .expected = UpdateError::unsafeImageEntry("qel.app/Contents"),
            .applicationFolder = "real",
            .alter =
                [](const QString& image) {
                    // The outer qel.app is a real folder, and only its Contents is a link to the
                    // bundle that serveImage() wrote under real/. The target stays inside the
                    // image but outside the bundle, and that alone is refused.
                    return QDir().mkpath(image + "/qel.app")
                        && QFile::link("../real/qel.app/Contents", image + "/qel.app/Contents");
                } },
        RoadCase { .name = "SetuidExecutable",
            .expected = UpdateError::unsafePermissions("qel.app/Contents/MacOS/qel"),
            .alter = [](const QString& image) { return setMode(image + "/qel.app/Contents/MacOS/qel", 04755); } },
        RoadCase { .name = "SetgidFolder",
            .expected = UpdateError::unsafePermissions("qel.app/Contents/MacOS"),
            .alter = [](const QString& image) { return setMode(image + "/qel.app/Contents/MacOS", 02755); } },
        RoadCase { .name = "FolderTheGroupMayWrite",
            .expected = UpdateError::unsafePermissions("qel.app/Contents"),
            .alter = [](const QString& image) { return setMode(image + "/qel.app/Contents", 0775); } },
        RoadCase { .name = "FileOthersMayWrite",
            .expected = UpdateError::unsafePermissions("qel.app/Contents/Resources/notes.txt"),
            .alter
            = [](const QString& image) { return setMode(image + "/qel.app/Contents/Resources/notes.txt", 0646); } }),
    [](const ::testing::TestParamInfo<RoadCase>& info) { return std::string(info.param.name); });

// Packages that bsdtar would unpack all the same, each with a valid application inside and
// the right SHA-256: only an ISO 9660 image that fits is unpacked.
TEST_F(InstallRoadSteps, OnlyAnIsoImageThatFitsIsUnpacked)
{
    ASSERT_TRUE(FakeBundle().write(running()));
    const QString source = folder.filePath("image");
    ASSERT_TRUE((FakeBundle { QString("com.qel.client"), QString("1.1.0"), {} }).write(source + "/qel.app"));
    // -C enters the source folder first, so the entries are named qel.app/... without the
    // temporary path. A false result means that the tool failed, which the loop below reports as a
    // broken test setup.
    const auto bsdtar = [&](const QStringList& format, const QString& output) {
        return Process::run(
            "/usr/bin/bsdtar", QStringList { "-c" } + format + QStringList { "-f", output, "-C", source, "qel.app" })
            .succeeded();
    };
    struct Package {
        const char* name;
        std::function<bool(const QString& package)> make;
        UpdateError expected;
    } cases[] = {
        { "a gzip-compressed tar", [&](const QString& p) { return bsdtar({ "-z" }, p); },
            UpdateError::notADiskImage() },
        { "a zip",
            [&](const QString& p) {
                return bsdtar({ "--format", "zip" }, p);
            },
            UpdateError::notADiskImage() },
        // A tar with an ISO volume signature where an image has one: a file whose contents
        // start at 32768, then the application (the writer's closing blocks left off).
        { "a tar with the volume signature",
            [&](const QString& p) {
                // The sum is 512 bytes of header, 31744 of padding content and another 512 of
                // header, which makes 32768. Chopping 1024 bytes drops the two zero blocks that
                // end a tar, so a reader runs on into the archive appended next. The signature is
                // split into two literals because "\x01CD001" would be read as one long hex
                // escape.
                const QByteArray head = TarWriter()
                                            .file("pad", QByteArray(32768 - 2 * 512, '\0'))
                                            .file("signature",
                                                "\x01"
                                                "CD001\x01")
                                            .bytes()
                                            .chopped(1024);
                // The plain tar goes to a file of its own first; && makes sure that it is complete
                // before it is read and appended.
                return bsdtar({ "--format", "ustar" }, p + ".tar") && writeFile(p, head + readFile(p + ".tar"));
            },
            UpdateError::notADiskImage() },
        // A list of local files, which bsdtar copies in.
        { "an mtree list",
            [&](const QString& p) {
                const QString app = source + "/qel.app/Contents";
                // arg() fills in both places marked %1. The package itself carries no application
                // content, only paths to it.
                return writeFile(p,
                    QStringLiteral("#mtree\n./qel.app type=dir\n./qel.app/Contents type=dir\n"
                                   "./qel.app/Contents/Info.plist type=file contents=%1/Info.plist\n"
                                   "./qel.app/Contents/MacOS type=dir\n"
                                   "./qel.app/Contents/MacOS/qel type=file mode=0755 contents=%1/MacOS/qel\n")
                        .arg(app)
                        .toUtf8());
            },
            UpdateError::notADiskImage() },
        // Files compressed inside the image (zisofs) that unpack to far more than it holds.
        { "a compressed image",
            [&](const QString& p) {
                // 40 MiB of zeros shrink to very little, so the package is small to download and
                // large only once unpacked. The file is removed from the source folder again after
                // the image has been made.
                return writeFile(source + "/qel.app/Contents/Resources/zeros", QByteArray(40 * 1024 * 1024, '\0'))
                    && Process::run("/usr/bin/xorriso",
                        { "-outdev", p, "-map", source, "/", "-set_filter_r", "--zisofs", "/", "--", "-commit" })
                           .succeeded()
                    && QFile::remove(source + "/qel.app/Contents/Resources/zeros");
            },
            UpdateError::imageTooLarge() },
    };
    // All packages go through the same manager, so this also shows that a failed update does not
    // prevent the next one.
    for (const Package& c : cases) {
        const QString package = folder.filePath("package");
        // On the first pass there is nothing to remove, so the result is ignored. Later this keeps
        // a maker from working on the previous package.
        QFile::remove(package);
        ASSERT_TRUE(c.make(package)) << c.name;
        const QByteArray bytes = readFile(package);
        server.setDefault("/qel.dmg", { 200, {}, bytes });
        // Without this, waitFor() could be satisfied by the failure of the previous package.
        recorder.clear();
        manager.startUpdate(release(RoadCase { .name = c.name }, bytes));
        const auto failed = recorder.waitFor(Case::failed, 20000);
        ASSERT_TRUE(failed) << c.name;
        EXPECT_EQ(*failed->error(), c.expected.toError())
            << c.name << ": " << failed->error()->localizedDescription().toStdString();
        EXPECT_TRUE(mountFolders().isEmpty()) << c.name;
        EXPECT_TRUE(launches.isEmpty()) << c.name;
    }
}

TEST_F(InstallRoadSteps, ADamagedImageFailsWithTheUnpackersFirstLine)
{
    ASSERT_TRUE(FakeBundle().write(running()));
    const QString source = folder.filePath("image");
    ASSERT_TRUE((FakeBundle { QString("com.qel.client"), QString("1.1.0"), {} }).write(source + "/qel.app"));
    // Content that no compression shrinks, cut off halfway.
    QByteArray noise(3 * 1024 * 1024, '\0');
    // Fills the file with the same scattered bytes on every run. The product is unsigned and wraps
    // at 32 bits, which is well defined. For i = 1, 2654435761 >> 13 is 324027, whose low byte is
    // 187.
    for (int i = 0; i < noise.size(); ++i)
        noise[i] = char((i * 2654435761u) >> 13);
    ASSERT_TRUE(writeFile(source + "/qel.app/Contents/Resources/blob", noise));
    ASSERT_TRUE(makeDiskImage(source, folder.filePath("qel.dmg")));
    // The blob alone is 3 MiB, so 2 MiB cut the image short while its start, with the volume
    // signature, stays intact. The offer's digest is taken from the cut bytes, so the checksum
    // matches and the failure comes from unpacking.
    const QByteArray cut = readFile(folder.filePath("qel.dmg")).left(2 * 1024 * 1024);
    server.setDefault("/qel.dmg", { 200, {}, cut });
    manager.startUpdate(release(RoadCase { .name = "cut" }, cut));
    const auto failed = recorder.waitFor(Case::failed, 20000);
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->error()->domain, UpdateError::domain);
    EXPECT_EQ(failed->error()->code, int(UpdateError::Code::commandFailed));
    const QString text = failed->error()->localizedDescription();
    EXPECT_TRUE(text.startsWith("解包 DMG 失败：Truncated input file")) << text.toStdString();
    // The message is meant for display, so it may carry only one line of the unpacker's output.
    EXPECT_FALSE(text.contains('\n')) << text.toStdString();
    EXPECT_TRUE(mountFolders().isEmpty());
    EXPECT_TRUE(launches.isEmpty());
}

TEST_F(InstallRoadSteps, AHelperThatCannotStartFailsTheRoadAndDetachesTheImage)
{
    ASSERT_TRUE(FakeBundle().write(running()));
    // Has to be set before startUpdate(), as the launch closure reads it when the manager calls
    // it.
    launchError = Error("QProcess", 0, "无法启动 helper");
    const RoadCase c { .name = "helper" };
    manager.startUpdate(release(c, serveImage(c)));
    const auto failed = recorder.waitFor(Case::failed, 20000);
    ASSERT_TRUE(failed);
    EXPECT_EQ(*failed->error(), *launchError);
    // The attempt is recorded before the error is returned, so one entry means one try and no
    // repeat.
    EXPECT_EQ(launches.size(), 1);
    // The wait allows for an image that is detached only after the failure has been reported.
    EXPECT_TRUE(waitUntil([&] { return mountFolders().isEmpty(); }));
    EXPECT_TRUE(deliveredAtTermination.isEmpty());
    EXPECT_FALSE(manager.isRunning());
}

} // namespace
