/*
 * Checks the pieces an update is built from, each on its own and on real files and processes.
 * Attach output is read for its mount point, a volume is searched for its application, commands
 * are run through the shell, bundles are signed and then altered, and detach is given paths it
 * must leave alone. Several of these functions report an error as their returned value, so a false
 * or empty answer from sign() or removeItem() means success.
 */
#include "QJUpdateKit/CodeSignature.h"
#include "QJUpdateKit/DiskImage.h"
#include "QJUpdateKit/PackageInspection.h"
#include "QJUpdateKit/RunCommand.h"
#include "QJUpdateKit/UpdateError.h"
#include "QJUpdateKit/UpdatesDirectory.h"
#include "qel/Platform/FileTree.h"
#include "tests/UpdateKit/UpdateFixtures.h"
#include "tests/support/TestCrypto.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace qel;
using namespace qel::test;

TEST(AttachOutput, TheFirstEntityWithAMountPointNamesIt)
{
    const QString head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\">";
    // The first row skips an entity without a mount point, takes the first of two that have one,
    // and decodes `&amp;` to `&`. The other rows put a wrong type at one level each, from the
    // mount point itself up to the outermost element, or leave the list empty; none may yield a
    // path.
    struct Case {
        QString body;
        std::optional<QString> mountPoint;
    } cases[] = {
        { "<dict><key>system-entities</key><array><dict><key>content-hint</key><string>GUID</string></dict>"
          "<dict><key>mount-point</key><string>/Volumes/qel &amp; co</string></dict>"
          "<dict><key>mount-point</key><string>/second</string></dict></array></dict>",
            "/Volumes/qel & co" },
        { "<dict><key>system-entities</key><array><dict><key>mount-point</key><integer>1</integer></dict></array></"
          "dict>",
            std::nullopt },
        { "<dict><key>system-entities</key><array><string>/x</string></array></dict>", std::nullopt },
        { "<dict><key>system-entities</key><dict/></dict>", std::nullopt },
        { "<array/>", std::nullopt },
        { "", std::nullopt },
    };
    for (const Case& c : cases)
        EXPECT_EQ(PackageInspection::mountPoint(head + c.body + "</plist>"), c.mountPoint) << c.body.toStdString();
    EXPECT_FALSE(PackageInspection::mountPoint("not a property list"));
}

TEST(AttachOutput, FindsOnlyAnApplicationAtTheTopLevel)
{
    QTemporaryDir volume;
    // Neither may match: one application lies a level too deep, and the other folder's name only
    // begins with qel.app.
    ASSERT_TRUE(writeFile(volume.filePath("nested/qel.app/Contents/Info.plist"), "x"));
    ASSERT_TRUE(writeFile(volume.filePath("qel.application/x"), "x"));
    EXPECT_FALSE(PackageInspection::findApplication(volume.path()));
    // An empty folder is enough, so the name decides and not the contents.
    ASSERT_TRUE(QDir().mkpath(volume.filePath("qel.app")));
    EXPECT_EQ(PackageInspection::findApplication(volume.path()), volume.filePath("qel.app"));
    EXPECT_FALSE(PackageInspection::findApplication(volume.filePath("missing")));
}

TEST(RunCommand, AnswersTheOutputOrTheErrorText)
{
    const QString shell = "/bin/sh";
    EXPECT_EQ(std::get<QString>(runCommand(shell, { "-c", "printf 'a\\nb'" })), "a\nb");
    // The byte 0377 is not valid UTF-8. Output that cannot be decoded becomes an empty string, and
    // the run still counts as successful.
    EXPECT_EQ(std::get<QString>(runCommand(shell, { "-c", "printf '\\377'" })), "");
    EXPECT_EQ(std::get<Error>(runCommand(shell, { "-c", "printf '挂载失败' >&2; exit 3" })),
        UpdateError::commandFailed("挂载失败").toError());
    // With error text that cannot be decoded, the message falls back to the program's path.
    EXPECT_EQ(std::get<Error>(runCommand(shell, { "-c", "printf '\\377' >&2; exit 1" })),
        UpdateError::commandFailed(shell).toError());
    // The shell kills itself here: ending by a signal is a failed command just like a non-zero
    // exit status.
    EXPECT_EQ(std::get<Error>(runCommand(shell, { "-c", "kill -9 $$" })).code, int(UpdateError::Code::commandFailed));
    const auto missing = runCommand("/nonexistent/program", {});
    ASSERT_TRUE(std::holds_alternative<Error>(missing));
    // A program that cannot be started gives an error of a different domain, which tells it apart
    // from one that ran and failed.
    EXPECT_NE(std::get<Error>(missing).domain, UpdateError::domain);
    // More than a pipe holds, on both channels at once, does not stall the program.
    const auto large
        = runCommand(shell, { "-c", "head -c 1000000 /dev/zero | tr '\\0' a; head -c 1000000 /dev/zero >&2" });
    // Reading one channel to its end before the other would leave the program blocked on the full
    // one. The exit status is 0, so text on the error channel alone does not make this a failure.
    EXPECT_EQ(std::get<QString>(large).size(), 1000000);
}

TEST(CodeSignatureCheck, ABundleIsSignedOnlyWhileItsFilesAreThoseItsSignerSigned)
{
    QTemporaryDir folder;
    const QByteArray key = TestCrypto::ed25519PrivateKeyPem();
    // `apply` makes one change and answers whether it worked, so a change that never took place
    // fails the test and is not mistaken for a result. Taking away the owner's write permission
    // leaves the bundle signed, whereas execute permission and write access for others do count.
    struct Case {
        const char* change;
        std::function<bool(const QString&)> apply;
        bool stillSigned;
    } cases[] = {
        { "none", [](const QString&) { return true; }, true },
        { "write permission only",
            [](const QString& b) { return QFile::setPermissions(b + "/Contents/Info.plist", QFile::ReadOwner); },
            true },
        { "a file's contents",
            [](const QString& b) { return writeFile(b + "/Contents/Resources/notes.txt", "other\n"); }, false },
        { "a file added", [](const QString& b) { return writeFile(b + "/Contents/Resources/extra.txt", ""); }, false },
        { "a file removed", [](const QString& b) { return QFile::remove(b + "/Contents/Resources/notes.txt"); },
            false },
        { "the execute permission",
            [](const QString& b) {
                return QFile::setPermissions(b + "/Contents/MacOS/qel", QFile::ReadOwner | QFile::WriteOwner);
            },
            false },
        { "a link's target",
            [](const QString& b) {
                // The new target exists as well, so the bundle is refused because the link changed
                // and not because it is broken.
                return QFile::remove(b + "/Contents/Resources/current")
                    && QFile::link("../Info.plist", b + "/Contents/Resources/current");
            },
            false },
        { "the signature",
            [](const QString& b) {
                QByteArray signature = readFile(b + "/Contents/_CodeSignature/signature");
                // A single flipped bit is enough.
                signature[0] = char(signature[0] ^ 1);
                return writeFile(b + "/Contents/_CodeSignature/signature", signature);
            },
            false },
        { "the manifest with the file",
            [](const QString& b) {
                // Edits the recorded mode along with the file's execute permission. Manifest and
                // files then agree, and only the signature over the manifest can reveal the
                // change.
                QByteArray manifest = readFile(b + "/Contents/_CodeSignature/manifest.json");
                return writeFile(b + "/Contents/_CodeSignature/manifest.json", manifest.replace("0100", "0000"))
                    && QFile::setPermissions(b + "/Contents/MacOS/qel", QFile::ReadOwner | QFile::WriteOwner);
            },
            false },
        // Everything but the signature itself is signed: its folder too, and each folder.
        { "an executable added to the signature folder",
            [](const QString& b) {
                return writeFile(b + "/Contents/_CodeSignature/run", "#!/bin/sh\n")
                    && QFile::setPermissions(b + "/Contents/_CodeSignature/run", QFile::ReadOwner | QFile::ExeOwner);
            },
            false },
        { "an empty folder added", [](const QString& b) { return QDir().mkpath(b + "/Contents/Plugins"); }, false },
        { "a folder made a link",
            [](const QString& b) {
                // removeItem() answers an error or nothing, hence the negation. The link then
                // leads to a sibling folder inside the same bundle.
                return !FileTree::removeItem(b + "/Contents/Resources")
                    && QFile::link("MacOS", b + "/Contents/Resources");
            },
            false },
        { "a setuid executable",
            [](const QString& b) {
                // Qt's permission flags have no setuid bit, so chmod is called directly. The
                // ordinary execute bits stay set, which leaves the extra bit as the reason for the
                // refusal.
                return ::chmod(QFile::encodeName(b + "/Contents/MacOS/qel").constData(), 04755) == 0;
            },
            false },
        { "a setgid folder",
            [](const QString& b) { return ::chmod(QFile::encodeName(b + "/Contents/MacOS").constData(), 02755) == 0; },
            false },
        { "a file others may write",
            [](const QString& b) {
                return ::chmod(QFile::encodeName(b + "/Contents/Resources/notes.txt").constData(), 0646) == 0;
            },
            false },
        { "a folder the group may write",
            [](const QString& b) { return ::chmod(QFile::encodeName(b + "/Contents").constData(), 0775) == 0; },
            false },
    };
    int index = 0;
    for (const Case& c : cases) {
        // A new bundle for each row keeps changes from adding up. The one in folder 0 is unchanged
        // and is used again after the loop.
        const QString bundle = folder.filePath(QString::number(index++) + "/qel.app");
        ASSERT_TRUE(FakeBundle().write(bundle));
        EXPECT_FALSE(CodeSignature::signingIdentity(bundle)) << "unsigned";
        ASSERT_FALSE(CodeSignature::sign(bundle, key));
        ASSERT_TRUE(c.apply(bundle)) << c.change;
        const auto identity = CodeSignature::signingIdentity(bundle);
        EXPECT_EQ(identity.has_value(), c.stillSigned) << c.change;
        if (identity) {
            // The identity comes from the signing key, so it can be compared with one computed
            // from the key alone.
            EXPECT_EQ(identity, CodeSignature::identityOfKey(key));
        }
    }
    // The signature check does not follow a link in place of the bundle.
    ASSERT_TRUE(QFile::link(folder.filePath("0/qel.app"), folder.filePath("link.app")));
    // The direct path is checked first, so that the refusal through the link cannot be due to the
    // bundle itself.
    EXPECT_TRUE(CodeSignature::signingIdentity(folder.filePath("0/qel.app")));
    EXPECT_FALSE(CodeSignature::signingIdentity(folder.filePath("link.app")));
    // Another call for a test key gives a different key, and with it a different identity.
    EXPECT_NE(CodeSignature::identityOfKey(key), CodeSignature::identityOfKey(TestCrypto::ed25519PrivateKeyPem()));
    // True means an error here: a public RSA key cannot sign.
    EXPECT_TRUE(
        CodeSignature::sign(folder.filePath("0/qel.app"), TestCrypto::RsaKeyPair::shared().publicKeyPem().toUtf8()));
}

TEST(UpdatesFolder, IsTheDataFolderOfTheBundleIdentifierAndTheOnlyPlaceDetachRemoves)
{
    TemporaryHome home;
    EXPECT_EQ(updatesDirectory(), home.filePath(".local/share/com.qel.client/Updates"));

    QTemporaryDir folder;
    const QString updates = folder.filePath("Updates");
    ASSERT_TRUE(writeFile(updates + "/mnt-1/kept", "x"));
    ASSERT_TRUE(writeFile(folder.filePath("mnt-2/kept"), "x"));
    ASSERT_TRUE(writeFile(updates + "/other/kept", "x"));
    ASSERT_TRUE(QFile::link(folder.filePath("mnt-2"), updates + "/mnt-link"));
    const DiskImage image(updates);
    // Four paths that do not qualify: a fitting name outside the folder, another name inside it, a
    // path that starts well but climbs out through `..`, and a link with a fitting name.
    for (const QString& path :
        { folder.filePath("mnt-2"), updates + "/other", updates + "/mnt-1/../other", updates + "/mnt-link" })
        image.detach(path);
    EXPECT_TRUE(QFile::exists(folder.filePath("mnt-2/kept")));
    EXPECT_TRUE(QFile::exists(updates + "/other/kept"));
    // Takes away write permission, as on an unpacked image, so the removal has to cope with a
    // folder whose entries cannot simply be deleted.
    ASSERT_TRUE(QFile::setPermissions(updates + "/mnt-1", QFile::ReadOwner | QFile::ExeOwner));
    image.detach(updates + "/mnt-1");
    EXPECT_FALSE(QFileInfo::exists(updates + "/mnt-1"));
}
