#include "qel/Platform/Plist.h"
#include "qel/Platform/Process.h"
#include "tests/UpdateKit/UpdateFixtures.h"
#include "tests/support/ArchiveBuilder.h"
#include "tests/support/ClientBundle.h"
#include "tests/support/LoopbackServer.h"
#include "tests/support/TestCrypto.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>

using namespace qel;
using namespace qel::test;

namespace {

QString shortVersion(const QString& bundle)
{
    return Plist::readFile(bundle + "/Contents/Info.plist")
        .value_or(QVariantMap())
        .value("CFBundleShortVersionString")
        .toString();
}

// Two signed copies of the built client, 1.0.0 installed and 1.1.0 in a disk image served over
// loopback https. The 1.0.0 client (a harness that drives its update manager) accepts the offer;
// its own executable's helper run then puts 1.1.0 in its place and starts it.
TEST(UpdateEndToEnd, TheOfferedReleaseReplacesTheRunningClientAndStarts)
{
    TemporaryHome home;
    QTemporaryDir folder;
    const QString installed = folder.filePath("Applications/qel.app");
    const QString release = folder.filePath("release/qel.app");
    const QString key = folder.filePath("signing.pem");
    ASSERT_TRUE(writeFile(key, TestCrypto::ed25519PrivateKeyPem()));
    for (const auto& [bundle, version] :
        { std::pair { installed, QString("1.0.0") }, std::pair { release, QString("1.1.0") } }) {
        ASSERT_TRUE(copyBuiltBundle(bundle));
        auto keys = offlineStartKeys(home.path());
        keys.append({ "CFBundleShortVersionString", version });
        ASSERT_TRUE(setInfoPlistStrings(bundle, keys));
        const Process::Result signing = Process::run(QStringLiteral(QEL_SIGN_BUNDLE), { bundle, key });
        ASSERT_TRUE(signing.succeeded()) << signing.standardError.toStdString();
    }
    const QString image = folder.filePath("qel-1.1.0.dmg");
    ASSERT_TRUE(makeDiskImage(folder.filePath("release"), image));
    LoopbackServer server(LoopbackServer::Scheme::https);
    server.setDefault("/client/qel-1.1.0.dmg", { 200, {}, readFile(image) });
    const QString authority = folder.filePath("ca.pem");
    ASSERT_TRUE(writeFile(authority, LoopbackServer::certificateAuthorityPem()));

    // The old client, its helper and the new client find their home, and the update folder in
    // it, in the bundle's Info.plist; every process of the run writes into one log file, which
    // outlives each of them.
    const QString updates = home.filePath(".local/share/com.qel.client/Updates");
    QProcessEnvironment environment = clientEnvironment();
    const QString log = folder.filePath("run.log");
    QProcess client;
    client.setProcessEnvironment(environment);
    client.setStandardOutputFile(log);
    client.setStandardErrorFile(log, QIODevice::Append);
    client.start(QStringLiteral(QEL_UPDATE_HARNESS),
        { installed, server.baseUrl() + "/client/qel-1.1.0.dmg", "1.1.0", authority });
    ASSERT_TRUE(client.waitForStarted(5000));
    ASSERT_TRUE(waitUntil([&] { return client.state() == QProcess::NotRunning; }, 60000))
        << readFile(log).toStdString();
    EXPECT_EQ(client.exitCode(), 0) << readFile(log).toStdString();
    EXPECT_TRUE(readFile(log).contains("harness: restarting")) << readFile(log).toStdString();

    const QString executable = installed + "/Contents/MacOS/qel";
    const bool started = waitUntil(
        [&] { return !processesRunning(executable).isEmpty() && readFile(log).contains("🚀 应用启动"); }, 60000);
    // The helper removed the package and the attached image, the new client the task file.
    const bool tidied = started && waitUntil([&] { return entries(updates).isEmpty(); });
    const QList<qint64> running = processesRunning(executable);
    for (qint64 pid : running)
        ::kill(pid_t(pid), SIGTERM);
    ASSERT_TRUE(started) << readFile(log).toStdString();
    EXPECT_TRUE(tidied) << entries(updates).join(' ').toStdString();
    EXPECT_EQ(shortVersion(installed), "1.1.0");
    for (const char* leftover : { ".new", ".backup" })
        EXPECT_FALSE(QFileInfo::exists(installed + leftover)) << leftover;
    ASSERT_EQ(running.size(), 1);
    EXPECT_EQ(readFile(QStringLiteral("/proc/%1/cmdline").arg(running.first())).count('\0'), 1); // no arguments

    EXPECT_TRUE(waitUntil([&] { return processesRunning(executable).isEmpty(); }, 15000));
}

} // namespace
