#include "qel/Platform/BuildValues.h"
#include "qel/Platform/Process.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <unistd.h>

using namespace qel;
using namespace qel::test;

namespace {

// A loopback port that nothing listens on: connections to it are refused at once.
quint16 refusedPort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const quint16 port = probe.serverPort();
    probe.close();
    return port;
}

// Every process below `pid`, found through the parent ids in /proc.
QList<qint64> descendants(qint64 pid)
{
    QMultiHash<qint64, qint64> children;
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool numeric = false;
        const qint64 child = entry.toLongLong(&numeric);
        if (!numeric)
            continue;
        const QByteArray stat = readFile(QStringLiteral("/proc/%1/stat").arg(child));
        // "pid (name) state ppid ...": the name may hold blanks, so read after its closing parenthesis.
        const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 1)
            children.insert(fields.at(1).toLongLong(), child);
    }
    QList<qint64> found;
    QList<qint64> pending { pid };
    while (!pending.isEmpty()) {
        for (qint64 child : children.values(pending.takeFirst())) {
            found.append(child);
            pending.append(child);
        }
    }
    return found;
}

bool isRunning(qint64 pid)
{
    // A zombie has exited; only its entry waits for its parent.
    const QByteArray stat = readFile(QStringLiteral("/proc/%1/stat").arg(pid));
    return !stat.isEmpty() && stat.mid(stat.lastIndexOf(')') + 2, 1) != "Z";
}

class ApplicationStart : public ::testing::Test {
protected:
    // A copy of the built application whose Info.plist points its home and both start-up
    // addresses at this test: the version check and the default package are refused.
    QString prepareApplication()
    {
        const QString copy = folder.filePath(QStringLiteral("qel.app"));
        EXPECT_TRUE(
            Process::run(QStringLiteral("/bin/cp"), { QStringLiteral("-a"), builtBundlePath(), copy }).succeeded());
        const QString plist = copy + QStringLiteral("/Contents/Info.plist");
        QByteArray text = readFile(plist);
        const quint16 port = refusedPort();
        const QByteArray keys = QStringLiteral(
            "\t<key>QELTestHome</key>\n\t<string>%1</string>\n"
            "\t<key>QELTestVersionBaseURL</key>\n\t<string>http://127.0.0.1:%2/api</string>\n"
            "\t<key>QELTestDefaultWebPackageURL</key>\n\t<string>https://127.0.0.1:%2/web.zip</string>\n")
                                    .arg(home.path())
                                    .arg(port)
                                    .toUtf8();
        text.replace("</dict>", keys + "</dict>");
        EXPECT_TRUE(writeFile(plist, text));
        return copy + QStringLiteral("/Contents/MacOS/qel");
    }

    // When the first line containing the fragment arrived, in ms after the start; -1 when none did.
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

    TemporaryHome home;
    QTemporaryDir folder;
    QList<std::pair<qint64, QString>> lines;
};

TEST_F(ApplicationStart, OfflineStartReachesTheMainWindowWithThePackagedPageAndQuitsCleanly)
{
    ASSERT_TRUE(QDir(home.filePath(QStringLiteral("Documents"))).isEmpty());
    const QString executable = prepareApplication();
    QProcess app;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("QTWEBENGINE_CHROMIUM_FLAGS"), QStringLiteral("--disable-gpu"));
    if (geteuid() == 0)
        environment.insert(QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX"), QStringLiteral("1"));
    // Under AddressSanitizer: the web engine's own teardown frees one of its objects with a
    // mismatched size, inside the library; that report must not mask how the client quits.
    const QString sanitizer = environment.value(QStringLiteral("ASAN_OPTIONS"));
    environment.insert(QStringLiteral("ASAN_OPTIONS"),
        (sanitizer.isEmpty() ? QString() : sanitizer + QLatin1Char(':'))
            + QStringLiteral("new_delete_type_mismatch=0"));
    app.setProcessEnvironment(environment);
    QElapsedTimer clock;
    QByteArray pending;
    QObject::connect(&app, &QProcess::readyReadStandardOutput, [&] {
        pending += app.readAllStandardOutput();
        qsizetype end;
        while ((end = pending.indexOf('\n')) >= 0) {
            lines.append({ clock.elapsed(), QString::fromUtf8(pending.left(end)) });
            pending.remove(0, end + 1);
        }
    });
    clock.start();
    app.start(executable, {});
    ASSERT_TRUE(app.waitForStarted(5000));

    const QString page = QStringLiteral("✅ 加载完成: file://")
        + home.filePath(QStringLiteral("Documents/QELWebContent/web/index.html"));
    const bool reached = waitUntil([&] { return at(QStringLiteral("✅ 过渡完成")) >= 0 && at(page) >= 0; }, 20000);
    QStringList all;
    for (const auto& [ms, line] : lines)
        all.append(QString::number(ms) + QLatin1Char(' ') + line);
    ASSERT_TRUE(reached) << all.join('\n').toStdString();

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

} // namespace
