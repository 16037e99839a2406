#include "qel/Platform/BuildValues.h"
#include "qel/Shell/RunningInstance.h"
#include "tests/support/ClientBundle.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>

using namespace qel;
using namespace qel::test;

namespace {

// One run of a client, with every line it writes and when, in ms after its start.
class Client {
public:
    explicit Client(const QString& executable)
    {
        process.setProcessEnvironment(clientEnvironment());
        QObject::connect(&process, &QProcess::readyReadStandardOutput, [this] {
            pending += process.readAllStandardOutput();
            qsizetype end;
            while ((end = pending.indexOf('\n')) >= 0) {
                lines.append({ clock.elapsed(), QString::fromUtf8(pending.left(end)) });
                pending.remove(0, end + 1);
            }
        });
        clock.start();
        process.start(executable, {});
    }
    ~Client()
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(5000);
        }
    }

    // When the first line containing the fragment arrived; -1 when none did.
    qint64 at(const QString& fragment) const
    {
        for (const auto& [ms, line] : lines) {
            if (line.contains(fragment))
                return ms;
        }
        return -1;
    }
    int count(const QString& fragment) const
    {
        return int(
            std::count_if(lines.begin(), lines.end(), [&](const auto& l) { return l.second.contains(fragment); }));
    }
    bool waitFor(const QString& fragment, int timeoutMs)
    {
        return waitUntil([&] { return at(fragment) >= 0; }, timeoutMs);
    }
    std::string transcript() const
    {
        QStringList all;
        for (const auto& [ms, line] : lines)
            all.append(QString::number(ms) + QLatin1Char(' ') + line);
        return all.join('\n').toStdString();
    }

    QProcess process;
    QElapsedTimer clock;
    QByteArray pending;
    QList<std::pair<qint64, QString>> lines;
};

// A home of its own and a copy of the built application whose Info.plist points that home and
// both start-up addresses at it: the version check and the default package are refused.
class TestInstallation {
public:
    TestInstallation()
    {
        const QString copy = folder.filePath(QStringLiteral("qel.app"));
        EXPECT_TRUE(copyBuiltBundle(copy));
        EXPECT_TRUE(setInfoPlistStrings(copy, offlineStartKeys(home.path())));
        executable = copy + QStringLiteral("/Contents/MacOS/qel");
    }

    TemporaryHome home;
    QTemporaryDir folder;
    QString executable;
};

TEST(ApplicationStart, OfflineStartReachesTheMainWindowWithThePackagedPageAndQuitsCleanly)
{
    TestInstallation installation;
    const TemporaryHome& home = installation.home;
    ASSERT_TRUE(QDir(home.filePath(QStringLiteral("Documents"))).isEmpty());
    Client client(installation.executable);
    QProcess& app = client.process;
    ASSERT_TRUE(app.waitForStarted(5000));
    const auto at = [&](const QString& fragment) { return client.at(fragment); };
    const auto count = [&](const QString& fragment) { return client.count(fragment); };

    const QString page = QStringLiteral("✅ 加载完成: file://")
        + home.filePath(QStringLiteral("Documents/QELWebContent/web/index.html"));
    const bool reached = waitUntil([&] { return at(QStringLiteral("✅ 过渡完成")) >= 0 && at(page) >= 0; }, 20000);
    ASSERT_TRUE(reached) << client.transcript();

    // No window before the version check has failed; the launch window then fetches the
    // default package, retries twice (1 s, then 2 s), falls back to the packaged copy and
    // hands over 0.5 s later; the cross-fade starts 0.5 s after that and lasts 0.5 s.
    const qint64 refused = at(QStringLiteral("❌ Error: Connection refused"));
    const qint64 launchShown = at(QStringLiteral("✅ LaunchViewController 已显示"));
    ASSERT_GE(refused, 0);
    EXPECT_GT(at(QStringLiteral("🎬 显示启动窗口")), refused - 1);
    EXPECT_GE(at(QStringLiteral("🎬 开始加载动画")) - launchShown, 290);
    const qint64 installed = at(QStringLiteral("✅ 加载完成"));
    EXPECT_GE(installed - at(QStringLiteral("🎬 开始加载动画")), 2900);
    EXPECT_TRUE(at(QStringLiteral("第 3/3 次尝试")) >= 0);
    const qint64 transition = at(QStringLiteral("🎬 开始过渡到主窗口"));
    EXPECT_GE(transition - installed, 490);
    const qint64 fade = at(QStringLiteral("🎬 执行过渡动画"));
    EXPECT_GE(fade - transition, 490);
    EXPECT_GE(at(QStringLiteral("✅ 过渡完成")) - fade, 490);
    EXPECT_LT(at(QStringLiteral("✅ 过渡完成")) - refused, 8000);
    EXPECT_EQ(count(QStringLiteral("🔨 创建主窗口")), 1);
    EXPECT_GT(at(QStringLiteral("🔨 创建主窗口")), installed);
    EXPECT_EQ(count(QStringLiteral("⚠️ 已拒绝非受信页面的消息")), 0);
    EXPECT_EQ(readFile(home.filePath(QStringLiteral("Documents/QELWebContent/web/index.html"))),
        readFile(builtBundlePath() + QStringLiteral("/Contents/Resources/web/index.html")));

    EXPECT_GT(at(QStringLiteral("✅ 页面加载完成")), at(QStringLiteral("🔨 创建主窗口")));
    // The page's first request (the image server's port) reaches the application's handlers.
    EXPECT_TRUE(waitUntil([&] { return at(QStringLiteral("- screenshotHttpPort")) >= 0; }, 5000))
        << client.transcript();
    EXPECT_EQ(count(QStringLiteral("⚠️ 未找到类型")), 0);

    // The web engine's helpers go with the application.
    const QList<qint64> children = descendants(app.processId());
    EXPECT_FALSE(children.isEmpty());
    ::kill(pid_t(app.processId()), SIGTERM);
    ASSERT_TRUE(app.waitForFinished(10000));
    EXPECT_EQ(app.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(app.exitCode(), 0);
    EXPECT_TRUE(waitUntil([&] { return at(QStringLiteral("🛑 应用即将退出")) >= 0; }, 1000));
    // The launch settings reached the file before the process ended.
    const QJsonObject settings = QJsonDocument::fromJson(
        readFile(home.filePath(QStringLiteral(".config/") + QString::fromUtf8(BuildValues::bundleIdentifier)
            + QStringLiteral("/defaults.json"))))
                                     .object();
    EXPECT_EQ(settings.value(QStringLiteral("pc-id")).toString(), QStringLiteral("8787"));
    EXPECT_EQ(settings.value(QStringLiteral("web-version")).toString(), QStringLiteral("1.202.0"));
    EXPECT_TRUE(waitUntil([&] { return std::none_of(children.begin(), children.end(), isRunning); }, 5000));
}

// One client per home: a start beside a running client hands over to it and ends; a crashed
// client's lock and socket do not block the next start; a client of another home is no other
// user's business.
TEST(ApplicationStart, ASecondStartHandsOverToTheRunningClient)
{
    TestInstallation installation;
    const QString started = QStringLiteral("🚀 应用启动");
    {
        Client crashed(installation.executable);
        ASSERT_TRUE(crashed.waitFor(started, 10000)) << crashed.transcript();
        ::kill(pid_t(crashed.process.processId()), SIGKILL);
        ASSERT_TRUE(crashed.process.waitForFinished(5000));
    }

    Client running(installation.executable);
    ASSERT_TRUE(running.waitFor(QStringLiteral("✅ 过渡完成"), 20000)) << running.transcript();

    Client second(installation.executable);
    ASSERT_TRUE(second.process.waitForFinished(RunningInstance::answerTimeoutMs + 5000));
    EXPECT_EQ(second.process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.process.exitCode(), 0);
    EXPECT_EQ(second.count(started), 0) << second.transcript();
    EXPECT_TRUE(second.waitFor(QStringLiteral("✅ 客户端已在运行，已切换到它"), 1000)) << second.transcript();
    EXPECT_TRUE(running.waitFor(QStringLiteral("✅ 重复启动：已将窗口置于最前"), 5000)) << running.transcript();

    TestInstallation elsewhere;
    Client other(elsewhere.executable);
    EXPECT_TRUE(other.waitFor(started, 10000)) << other.transcript();

    ::kill(pid_t(running.process.processId()), SIGTERM);
    ASSERT_TRUE(running.process.waitForFinished(10000));
    EXPECT_EQ(running.process.exitCode(), 0);
}

} // namespace
