#include "QJUpdateKit/BundleSwap.h"
#include "QJUpdateKit/CodeSignature.h"
#include "QJUpdateKit/UpdateHelper.h"
#include "QJUpdateKit/UpdateTask.h"
#include "qel/Platform/FileTree.h"
#include "qel/Platform/Plist.h"
#include "tests/UpdateKit/UpdateFixtures.h"
#include "tests/support/ClientBundle.h"
#include "tests/support/TestCrypto.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>

using namespace qel;
using namespace qel::test;

namespace {

const QByteArray& signingKey()
{
    static const QByteArray key = TestCrypto::ed25519PrivateKeyPem();
    return key;
}

QString shortVersion(const QString& bundle)
{
    return Plist::readFile(bundle + "/Contents/Info.plist")
        .value_or(QVariantMap())
        .value("CFBundleShortVersionString")
        .toString();
}

// Where the helper is stopped: strace's fault injection kills it (SIGKILL, as power loss or
// an ended session would) when it enters the named system call, or makes the file system
// refuse the one-step exchange of two folders.
struct KillPoint {
    const char* name;
    QStringList injections;
    QString leftover; // what lies beside the bundle right after the kill
    QString versionAfterwards; // what the next start runs
};

void PrintTo(const KillPoint& point, std::ostream* out)
{
    *out << point.name;
}

const QString exchangeRefused = QStringLiteral("inject=renameat2:error=EINVAL");

// Two signed copies of the built client: 1.0.0 installed, 1.1.0 unpacked in the update folder
// as the install road leaves it. The installed client's own executable runs the helper; after
// the kill the client is started as a user starts it.
class InterruptedHelper : public ::testing::TestWithParam<KillPoint> {
protected:
    void SetUp() override
    {
        for (const auto& [bundle, version] :
            { std::pair { installed(), QString("1.0.0") }, std::pair { source(), QString("1.1.0") } }) {
            ASSERT_TRUE(copyBuiltBundle(bundle));
            auto keys = offlineStartKeys(home.path());
            keys.append({ "CFBundleShortVersionString", version });
            ASSERT_TRUE(setInfoPlistStrings(bundle, keys));
            ASSERT_FALSE(CodeSignature::sign(bundle, signingKey()));
        }
        ASSERT_TRUE(writeFile(package(), "image"));
        const UpdateTask task { source(), installed(), mount(), package(), "1.1.0" };
        ASSERT_TRUE(writeFile(taskFile(), task.encode()));
        ASSERT_TRUE(QFile::setPermissions(taskFile(), QFile::ReadOwner | QFile::WriteOwner));
    }

    QString installed() const { return folder.filePath("Applications/qel.app"); }
    QString updates() const { return home.filePath(".local/share/com.qel.client/Updates"); }
    QString mount() const { return updates() + "/mnt-TEST"; }
    QString source() const { return mount() + "/qel.app"; }
    QString package() const { return updates() + "/update-TEST.dmg"; }
    QString taskFile() const { return updates() + "/task-TEST.json"; }
    QStringList besideTheBundle() const { return entries(folder.filePath("Applications")).filter("qel.app."); }

    TemporaryHome home;
    QTemporaryDir folder;
};

TEST_P(InterruptedHelper, TheNextStartRunsACompleteSignedBundleAndTidiesUp)
{
    const KillPoint& point = GetParam();
    QStringList arguments { "-f", "-qq", "-o", "/dev/null" };
    for (const QString& injection : point.injections)
        arguments << "-e" << injection;
    // No process to wait for: the old client has ended.
    arguments << installed() + "/Contents/MacOS/qel" << UpdateHelper::option << taskFile() << "2147483632";
    // Into a file: a client that a helper run opens would hold a pipe open.
    const QString helperLog = folder.filePath("helper.log");
    QProcess helper;
    helper.setProcessEnvironment(clientEnvironment());
    helper.setStandardOutputFile(helperLog);
    helper.setStandardErrorFile(helperLog, QIODevice::Append);
    helper.start("/usr/bin/strace", arguments);
    ASSERT_TRUE(helper.waitForFinished(120000));
    // Killed where it was meant to be (strace ends by the signal that ended the helper).
    EXPECT_EQ(helper.exitStatus(), QProcess::CrashExit) << readFile(helperLog).toStdString();
    EXPECT_EQ(helper.exitCode(), SIGKILL);
    EXPECT_EQ(besideTheBundle(), QStringList { "qel.app" + point.leftover });

    const QString log = folder.filePath("start.log");
    QProcess client;
    client.setProcessEnvironment(clientEnvironment());
    client.setStandardOutputFile(log);
    client.setStandardErrorFile(log, QIODevice::Append);
    client.start(installed() + "/Contents/MacOS/qel");
    const bool started = client.waitForStarted(5000)
        && waitUntil(
            [&] { return readFile(log).contains("🚀 应用启动") || client.state() == QProcess::NotRunning; }, 60000)
        && client.state() == QProcess::Running;
    // What the helper left for the next start: the unpacked image, the package and the task.
    const bool tidied = started && waitUntil([&] { return entries(updates()).isEmpty(); });
    const QString executable = installed() + "/Contents/MacOS/qel";
    for (qint64 pid : processesRunning(executable))
        ::kill(pid_t(pid), SIGTERM);
    ASSERT_TRUE(started) << readFile(log).toStdString();
    EXPECT_TRUE(tidied) << entries(updates()).join(' ').toStdString();
    EXPECT_TRUE(besideTheBundle().isEmpty()) << besideTheBundle().join(' ').toStdString();
    EXPECT_EQ(shortVersion(installed()), point.versionAfterwards);
    EXPECT_EQ(CodeSignature::signingIdentity(installed()), CodeSignature::identityOfKey(signingKey()));
    EXPECT_TRUE(client.waitForFinished(15000));
}

INSTANTIATE_TEST_SUITE_P(Points, InterruptedHelper,
    ::testing::Values(
        // Copying the new bundle, after its Info.plist and before its executable.
        KillPoint { "WhileCopying", { "inject=mkdir:signal=KILL:when=3" }, ".new", "1.0.0" },
        KillPoint { "BeforeTheExchange", { "inject=renameat2:signal=KILL:when=1" }, ".new", "1.0.0" },
        // The new bundle in place; the old one, now the ".new" folder, is being removed.
        KillPoint { "WhileRemovingTheOldBundle", { "inject=unlink:signal=KILL:when=1" }, ".new", "1.1.0" },
        KillPoint { "ExchangeRefusedBeforeTheOldBundleIsMovedAside",
            { exchangeRefused, "inject=rename:signal=KILL:when=1" }, ".new", "1.0.0" },
        KillPoint { "ExchangeRefusedWhileRemovingTheBackup", { exchangeRefused, "inject=unlink:signal=KILL:when=1" },
            ".backup", "1.1.0" }),
    [](const ::testing::TestParamInfo<KillPoint>& info) { return std::string(info.param.name); });

// What an interrupted replacement can leave, repaired as every start does. A small bundle
// stands in for the client here.
TEST(InterruptedSwapRepair, LeavesTheMostCompleteBundleInPlaceAndNothingBesideIt)
{
    enum class Kind { none, signedOld, signedNew, unsignedOld, unsignedNew, halfCopied, altered };
    struct Case {
        const char* name;
        Kind bundle;
        Kind staged;
        Kind backup;
        Kind afterwards;
    } cases[] = {
        { "a half copy beside the old bundle", Kind::signedOld, Kind::halfCopied, Kind::none, Kind::signedOld },
        { "the old bundle after the exchange", Kind::signedNew, Kind::signedOld, Kind::none, Kind::signedNew },
        { "killed between the two renames", Kind::none, Kind::signedNew, Kind::signedOld, Kind::signedOld },
        { "a backup left after the second rename", Kind::signedNew, Kind::none, Kind::signedOld, Kind::signedNew },
        // As a helper that copied into the bundle's own place left it.
        { "a half copy in place of the bundle", Kind::halfCopied, Kind::none, Kind::signedOld, Kind::signedOld },
        { "an altered bundle", Kind::altered, Kind::none, Kind::signedOld, Kind::signedOld },
        { "unsigned bundles", Kind::unsignedNew, Kind::none, Kind::unsignedOld, Kind::unsignedNew },
        { "a half copy beside an unsigned bundle", Kind::halfCopied, Kind::none, Kind::unsignedOld, Kind::unsignedOld },
        { "nothing to do", Kind::signedOld, Kind::none, Kind::none, Kind::signedOld },
    };
    QTemporaryDir folder;
    const auto make = [](Kind kind, const QString& path) {
        if (kind == Kind::none)
            return true;
        const bool isNew = kind == Kind::signedNew || kind == Kind::unsignedNew;
        if (!(FakeBundle { QString("com.qel.client"), QString(isNew ? "1.1.0" : "1.0.0"), {} }).write(path))
            return false;
        // Copied up to its Info.plist, as a copy killed at the third folder leaves it.
        if (kind == Kind::halfCopied)
            return !FileTree::removeItem(path + "/Contents/MacOS")
                && !FileTree::removeItem(path + "/Contents/Resources");
        if (kind == Kind::unsignedOld || kind == Kind::unsignedNew)
            return true;
        if (CodeSignature::sign(path, signingKey()))
            return false;
        if (kind == Kind::altered)
            return writeFile(path + "/Contents/Resources/notes.txt", "changed\n");
        return true;
    };
    int index = 0;
    for (const Case& c : cases) {
        const QString bundle = folder.filePath(QString::number(index++) + "/qel.app");
        ASSERT_TRUE(QDir().mkpath(QFileInfo(bundle).absolutePath()));
        ASSERT_TRUE(make(c.bundle, bundle) && make(c.staged, bundle + ".new") && make(c.backup, bundle + ".backup"))
            << c.name;
        BundleSwap::repair(bundle);
        EXPECT_EQ(entries(QFileInfo(bundle).absolutePath()), QStringList { "qel.app" }) << c.name;
        const bool signedAfterwards = c.afterwards == Kind::signedOld || c.afterwards == Kind::signedNew;
        EXPECT_EQ(CodeSignature::signingIdentity(bundle).has_value(), signedAfterwards) << c.name;
        const bool newAfterwards = c.afterwards == Kind::signedNew || c.afterwards == Kind::unsignedNew;
        EXPECT_EQ(shortVersion(bundle), newAfterwards ? "1.1.0" : "1.0.0") << c.name;
    }
}

} // namespace
