/*
 * Tests the platform layer: work queues, diagnostics, notifications, folders, property lists, the
 * application bundle and child processes. The queue tests hand over work and then wait for it, by
 * running the main event loop or by a sync() on the queue. The folder tests change state shared by
 * the whole process, namely environment variables and the home override, so each change is tied to
 * a scope object that puts it back.
 */
#include "qel/Platform/Bundle.h"
#include "qel/Platform/Diagnostics.h"
#include "qel/Platform/MainQueue.h"
#include "qel/Platform/NotificationCenter.h"
#include "qel/Platform/Paths.h"
#include "qel/Platform/Plist.h"
#include "qel/Platform/Process.h"
#include "qel/Platform/SerialQueue.h"
#include "tests/support/QtTestEnvironment.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <optional>
#include <thread>

#include <pwd.h>
#include <unistd.h>

using namespace qel;
using namespace qel::test;

// The main thread is blocked in join() while the worker queues all 100 pieces, so they run later,
// inside waitUntil. That is why the plain vector needs no lock.
TEST(MainQueueTest, RunsWorkFromOtherThreadsOnTheMainThreadInOrder)
{
    std::vector<int> order;
    std::atomic<bool> onMain { true };
    std::thread worker([&] {
        for (int i = 0; i < 100; ++i)
            MainQueue::async([&, i] {
                onMain = onMain && MainQueue::isMainThread();
                order.push_back(i);
            });
    });
    worker.join();
    ASSERT_TRUE(waitUntil([&] { return order.size() == 100; }));
    EXPECT_TRUE(onMain);
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ(order[static_cast<size_t>(i)], i);
    // std::launch::async forces another thread; a deferred call would run in get() on this one and
    // give true.
    EXPECT_FALSE(std::async(std::launch::async, [] { return MainQueue::isMainThread(); }).get());
}

TEST(MainQueueTest, AsyncAfterWaitsAndCanBeCancelled)
{
    QElapsedTimer timer;
    timer.start();
    qint64 ranAfter = -1;
    bool cancelledRan = false;
    // The cancelled work was due at 50 ms, before this one at 100 ms, so once this has run the
    // other would have run too.
    MainQueue::asyncAfter(0.1, [&] { ranAfter = timer.elapsed(); });
    auto cancelled = MainQueue::asyncAfter(0.05, [&] { cancelledRan = true; });
    cancelled->cancel();
    ASSERT_TRUE(waitUntil([&] { return ranAfter >= 0; }));
    // Allows 5 ms for a timer that fires a little early.
    EXPECT_GE(ranAfter, 95);
    EXPECT_FALSE(cancelledRan);
}

TEST(MainQueueTest, WorkBoundToAContextIsDroppedWithIt)
{
    bool ran = false;
    auto* context = new QObject;
    // One piece is delayed and one is queued at once, but neither can run before the delete, as
    // the event loop isn't entered until spin(). The 60 ms then outlast the 20 ms delay.
    MainQueue::asyncAfter(0.02, context, [&] { ran = true; });
    MainQueue::async(context, [&] { ran = true; });
    delete context;
    spin(60);
    EXPECT_FALSE(ran);
}

TEST(SerialQueueTest, RunsInOrderOffTheCallingThread)
{
    SerialQueue queue(QStringLiteral("com.qel.test"));
    std::vector<int> order;
    std::atomic<bool> onQueue { true };
    for (int i = 0; i < 50; ++i)
        queue.async([&, i] {
            onQueue = onQueue && queue.isCurrent();
            order.push_back(i);
        });
    // Empty work that serves as a barrier: it waits behind the 50 pieces queued before it, so the
    // vector is complete and no longer being written when it is read below.
    queue.sync([] {});
    ASSERT_EQ(order.size(), 50u);
    EXPECT_TRUE(onQueue);
    EXPECT_TRUE(std::is_sorted(order.begin(), order.end()));
    EXPECT_FALSE(queue.isCurrent());
}

TEST(DiagnosticsTest, CaptureCollectsSingleLinesFromAnyThread)
{
    Diagnostics::Capture capture;
    // Joined at once, so the thread's line is surely recorded before the main one. Its line break
    // is kept as a backslash and an n, which leaves one entry for each call.
    std::thread([] { Diagnostics::line("from a thread\nsecond"); }).join();
    Diagnostics::line("✅ main");
    EXPECT_EQ(capture.lines(), (QStringList { "from a thread\\nsecond", "✅ main" }));
    EXPECT_TRUE(capture.contains("main"));
}

TEST(NotificationCenterTest, DeliversByNameUntilTheTokenIsDropped)
{
    int logins = 0;
    QVariantMap seen;
    // The token owns the registration: while it is held the callback runs, and resetting it ends
    // the delivery. The callback refers to locals of this test, so it must not outlive them.
    auto token = NotificationCenter::shared().addObserver("user_login", [&](const Notification& n) {
        ++logins;
        seen = n.userInfo;
    });
    NotificationCenter::shared().post("user_logout");
    NotificationCenter::shared().post("user_login", nullptr, { { "uid", "7" } });
    // Checked without waiting, since post() calls its observers before it returns.
    EXPECT_EQ(logins, 1);
    EXPECT_EQ(seen.value("uid").toString(), "7");
    token.reset();
    NotificationCenter::shared().post("user_login");
    EXPECT_EQ(logins, 1);
}

TEST(PathsTest, OverriddenHomeHoldsEveryFolder)
{
    TemporaryHome home;
    EXPECT_EQ(Paths::home(), home.path());
    EXPECT_EQ(Paths::documents(), home.path() + "/Documents");
    EXPECT_EQ(Paths::downloads(), home.path() + "/Downloads");
    EXPECT_EQ(Paths::dataHome(), home.path() + "/.local/share");
    EXPECT_TRUE(Paths::applicationSupport().startsWith(home.path() + "/.local/share/"));
    // Never the account's runtime folder: a test home has a runtime folder of its own.
    EXPECT_EQ(Paths::runtime(), Paths::applicationSupport() + "/run");
    // The mask covers the rights of group and others; the runtime folder must be open to its owner
    // alone.
    EXPECT_EQ(QFileInfo(Paths::runtime()).permissions() & 0x0077, 0);
    writeFile(home.filePath(".config/user-dirs.dirs"), "XDG_DOWNLOAD_DIR=\"$HOME/Fetched\"\n");
    // The same home gave "Downloads" a moment ago, so the file must be read anew and not answered
    // from an earlier result.
    EXPECT_EQ(Paths::downloads(), home.path() + "/Fetched");
}

// The documents folder is the desktop's (often localized) one, else ~/Documents, and exists
// once asked for.
TEST(PathsTest, DocumentsIsTheDesktopsFolderAndIsMadeWhenMissing)
{
    struct Case {
        const char* name;
        QByteArray userDirs; // empty: no user-dirs.dirs
        QString folder; // relative to the home, or absolute
    };
    // Lies outside the temporary home to show that an absolute entry is taken as it is.
    const QString elsewhere = QDir::cleanPath(QDir::tempPath() + "/qel-paths-test-papers");
    // An entry of just "$HOME/" names the home itself, which is how a folder is turned off; the
    // answer is then the plain "Documents" and not the home.
    const Case cases[] = {
        { "no desktop folders", "", "Documents" },
        { "localized", "XDG_DESKTOP_DIR=\"$HOME/桌面\"\nXDG_DOCUMENTS_DIR=\"$HOME/文档\"\n", "文档" },
        { "absolute", "XDG_DOCUMENTS_DIR=\"" + elsewhere.toUtf8() + "\"\n", elsewhere },
        { "turned off", "XDG_DOCUMENTS_DIR=\"$HOME/\"\n", "Documents" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TemporaryHome home;
        // Removed first, so that finding a folder afterwards proves that asking for it made it.
        ASSERT_TRUE(QDir(home.filePath("Documents")).removeRecursively());
        if (!c.userDirs.isEmpty()) {
            ASSERT_TRUE(writeFile(home.filePath(".config/user-dirs.dirs"), c.userDirs));
        }
        const QString expected = QDir::isAbsolutePath(c.folder) ? c.folder : home.filePath(c.folder);
        EXPECT_EQ(Paths::documents(), expected);
        EXPECT_TRUE(QFileInfo(expected).isDir());
        // The temporary home doesn't cover this folder, so it must be deleted here, or the next
        // run would find it already made.
        QDir(elsewhere).removeRecursively();
    }
}

namespace {

// Environment variables set (or, for none, unset) for a scope, and the home override cleared,
// as a client started without a test home sees them; all restored afterwards.
class RealHomeScope {
public:
    // The override is read in the initializer, before anything is changed, and cleared at the end.
    // The names are kept as pointers, so they must outlive the scope; string literals do.
    explicit RealHomeScope(const QList<std::pair<const char*, std::optional<QByteArray>>>& variables)
        : override_(Paths::homeOverride())
    {
        for (const auto& [name, value] : variables) {
            // An unset variable is saved as nullopt and an empty one as an empty value, because
            // the two must be restored differently.
            saved_.append({ name, qEnvironmentVariableIsSet(name) ? std::optional(qgetenv(name)) : std::nullopt });
            if (value)
                qputenv(name, *value);
            else
                qunsetenv(name);
        }
        Paths::setHomeOverride(QString());
    }
    // Puts back the override, then each variable, unsetting those that weren't set before. It also
    // runs when a failed ASSERT leaves the test early.
    ~RealHomeScope()
    {
        Paths::setHomeOverride(override_);
        for (const auto& [name, value] : saved_) {
            if (value)
                qputenv(name, *value);
            else
                qunsetenv(name);
        }
    }
    // A copy would restore the same variables a second time, perhaps in the middle of a later
    // scope.
    RealHomeScope(const RealHomeScope&) = delete;
    RealHomeScope& operator=(const RealHomeScope&) = delete;

private:
    QString override_;
    QList<std::pair<const char*, std::optional<QByteArray>>> saved_;
};

} // namespace

// The home is $HOME, as for every program and the XDG rules; the account database only when
// HOME is unset or empty. Without XDG variables every folder of the client is under it.
TEST(PathsTest, TheHomeIsHomeUnlessItIsUnsetOrEmpty)
{
    const passwd* account = getpwuid(getuid());
    ASSERT_NE(account, nullptr);
    // Copied out at once, because getpwuid returns storage that a later call may overwrite.
    const QString accountHome = QString::fromLocal8Bit(account->pw_dir);
    QTemporaryDir elsewhere;
    // Were the two the same, the cases couldn't tell $HOME from the account database.
    ASSERT_NE(QDir::cleanPath(elsewhere.path()), QDir::cleanPath(accountHome));
    // An empty QByteArray sets HOME to nothing, while nullopt removes it; both must lead to the
    // account's home. A trailing slash is dropped from the result.
    const struct {
        const char* name;
        std::optional<QByteArray> home;
        QString expected;
    } cases[] = {
        { "set", QFile::encodeName(elsewhere.path()), elsewhere.path() },
        { "set with a trailing slash", QFile::encodeName(elsewhere.path() + '/'), elsewhere.path() },
        { "empty", QByteArray(), accountHome },
        { "unset", std::nullopt, accountHome },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Lives for one round, so the real environment is back before the next case. The XDG
        // variables are unset because they would take the place of the folders under the home.
        const RealHomeScope scope({ { "HOME", c.home }, { "XDG_CONFIG_HOME", std::nullopt },
            { "XDG_DATA_HOME", std::nullopt }, { "XDG_RUNTIME_DIR", std::nullopt } });
        EXPECT_EQ(Paths::home(), c.expected);
        EXPECT_EQ(Paths::configHome(), c.expected + "/.config");
        EXPECT_EQ(Paths::dataHome(), c.expected + "/.local/share");
    }

    // The web package and the running client's lock go under $HOME too. These make their
    // folders: never ask them while the home is another one.
    const RealHomeScope scope({ { "HOME", QFile::encodeName(elsewhere.path()) }, { "XDG_CONFIG_HOME", std::nullopt },
        { "XDG_DATA_HOME", std::nullopt }, { "XDG_RUNTIME_DIR", std::nullopt } });
    ASSERT_EQ(Paths::home(), elsewhere.path());
    EXPECT_EQ(Paths::documents(), elsewhere.path() + "/Documents");
    EXPECT_TRUE(Paths::runtime().startsWith(elsewhere.path() + "/.local/share/"));
    EXPECT_TRUE(QFileInfo(Paths::runtime()).isDir());
}

// Nothing a test does may reach the user's real home: the process has one of its own, for
// Qt (its settings and standard folders), for child processes and for Paths alike.
TEST(PathsTest, TestsRunInAHomeOfTheirOwn)
{
    const QString home = processHome();
    ASSERT_FALSE(home.isEmpty());
    const passwd* account = getpwuid(getuid());
    ASSERT_NE(account, nullptr);
    // With the slash a home of /home/ab isn't taken to be inside /home/a.
    EXPECT_FALSE(home.startsWith(QString::fromLocal8Bit(account->pw_dir) + '/'));
    EXPECT_EQ(qEnvironmentVariable("HOME"), home);
    for (const char* variable :
        { "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME", "XDG_RUNTIME_DIR" })
        EXPECT_TRUE(qEnvironmentVariable(variable).startsWith(home + '/')) << variable;
    // Qt works out its folders by itself, apart from Paths, and so is asked separately.
    for (const auto location : { QStandardPaths::GenericConfigLocation, QStandardPaths::GenericDataLocation,
             QStandardPaths::GenericCacheLocation, QStandardPaths::RuntimeLocation })
        EXPECT_TRUE(QStandardPaths::writableLocation(location).startsWith(home + '/')) << location;
    EXPECT_EQ(Paths::home(), home);
    {
        // A test's own home hides the process's one for its scope and gives way to it again at the
        // end.
        TemporaryHome inner;
        EXPECT_EQ(Paths::home(), inner.path());
    }
    EXPECT_EQ(Paths::home(), home);
}

TEST(PlistTest, ReadsEveryValueKind)
{
    // One member for each kind of value; the data element holds base64, which must come back as
    // the bytes "hi".
    const QByteArray xml = R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict>
  <key>s</key><string>1.2.3.4</string>
  <key>i</key><integer>42</integer>
  <key>r</key><real>0.5</real>
  <key>t</key><true/>
  <key>f</key><false/>
  <key>a</key><array><string>x</string><integer>1</integer></array>
  <key>d</key><dict><key>k</key><string>v</string></dict>
  <key>b</key><data>aGk=</data>
</dict></plist>)";
    const QVariantMap map = Plist::parse(xml).value().toMap();
    EXPECT_EQ(map.value("s"), QVariant("1.2.3.4"));
    EXPECT_EQ(map.value("i").toLongLong(), 42);
    EXPECT_EQ(map.value("r").toDouble(), 0.5);
    EXPECT_EQ(map.value("t"), QVariant(true));
    EXPECT_EQ(map.value("f"), QVariant(false));
    EXPECT_EQ(map.value("a").toList().size(), 2);
    EXPECT_EQ(map.value("d").toMap().value("k"), QVariant("v"));
    EXPECT_EQ(map.value("b").toByteArray(), "hi");
    // A key without a value fails the whole document instead of giving a map with a gap.
    EXPECT_FALSE(Plist::parse("<plist><dict><key>a</key></dict></plist>").has_value());
    EXPECT_FALSE(Plist::parse("not xml").has_value());
}

// Needs the built application folder on disk, since it reads the real Info.plist and looks for
// real files in it.
TEST(BundleTest, TheBuiltApplicationFolderHasItsInfoPlist)
{
    const Bundle bundle = Bundle::main();
    EXPECT_EQ(bundle.bundlePath(), builtBundlePath());
    EXPECT_EQ(bundle.infoValue("CFBundleExecutable").toString(), "qel");
    EXPECT_FALSE(bundle.infoValue("CFBundleShortVersionString").toString().isEmpty());
    EXPECT_TRUE(QFile::exists(bundle.resourcePath("web/index.html")));
    EXPECT_TRUE(QFile::exists(bundle.executablePath()));
}

TEST(ProcessTest, RunsWithArgumentsNotAShell)
{
    // A shell would split or expand these arguments. Here echo gets each as written and joins the
    // three with single spaces.
    auto result = Process::run("/bin/echo", { "a b", "$HOME;", "`x`" });
    EXPECT_TRUE(result.succeeded());
    EXPECT_EQ(result.standardOutput, "a b $HOME; `x`\n");

    result = Process::run("/bin/sh", { "-c", "echo err >&2; exit 3" });
    // A program that ran and failed counts as started and has an exit code, unlike one that
    // couldn't be launched, checked below.
    EXPECT_TRUE(result.started);
    EXPECT_EQ(result.exitCode, 3);
    EXPECT_EQ(result.standardError, "err\n");

    EXPECT_FALSE(Process::run("/nonexistent/program", {}).started);

    Process::Options options;
    // Far shorter than the 5 seconds of sleep, so the run can end only by the timeout.
    options.timeoutMs = 200;
    result = Process::run("/bin/sleep", { "5" }, options);
    EXPECT_TRUE(result.timedOut);
    EXPECT_FALSE(result.succeeded());
}

TEST(ProcessTest, ReportsOutputAsItArrives)
{
    Process::Options options;
    options.pollIntervalMs = 20;
    QList<QByteArray> pieces;
    options.onOutput = [&](const QByteArray& chunk) { pieces << chunk; };
    // The pause of 200 ms is ten times the poll interval, so the two lines arrive as separate
    // pieces. More than two are allowed, but joined they must give the output with nothing lost or
    // doubled.
    const auto result = Process::run("/bin/sh", { "-c", "echo one; sleep 0.2; echo two" }, options);
    EXPECT_TRUE(result.succeeded());
    EXPECT_GE(pieces.size(), 2);
    EXPECT_EQ(pieces.join(), "one\ntwo\n");
}
