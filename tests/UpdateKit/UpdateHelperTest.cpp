#include "QJUpdateKit/UpdateHelper.h"
#include "QJUpdateKit/UpdateTask.h"
#include "QJUpdateKit/UpdatesDirectory.h"
#include "qel/Platform/Diagnostics.h"
#include "tests/UpdateKit/UpdateFixtures.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace qel;
using namespace qel::test;

namespace {

// A process that ends after `seconds`, reaped as soon as it does, so that the null signal
// stops reaching it.
class ShortLivedProcess {
public:
    explicit ShortLivedProcess(const char* seconds)
    {
        char* const arguments[] = { const_cast<char*>("sleep"), const_cast<char*>(seconds), nullptr };
        posix_spawn(&pid_, "/bin/sleep", nullptr, nullptr, arguments, environ);
        reaper_ = std::thread([pid = pid_] { ::waitpid(pid, nullptr, 0); });
    }
    ~ShortLivedProcess() { reaper_.join(); }
    pid_t pid() const { return pid_; }

private:
    pid_t pid_ = 0;
    std::thread reaper_;
};

class UpdateHelperRun : public ::testing::Test {
protected:
    UpdateHelperRun()
    {
        // The update folder of the running application (the built one, in this home).
        updates = updatesDirectory();
        mount = updates + "/mnt-TEST";
        task = { mount + "/qel.app", home.filePath("Applications/qel.app"), mount, updates + "/update-TEST.dmg",
            "1.1.0" };
    }

    void SetUp() override
    {
        ASSERT_TRUE((FakeBundle { QString("com.qel.client"), QString("1.1.0"), marker() }).write(task.sourceAppPath));
        ASSERT_TRUE(writeFile(task.packagePath, "image"));
        ASSERT_TRUE(writeFile(taskFile(), task.encode()));
    }

    QString marker() const { return home.filePath("opened.txt"); }
    QString taskFile() const { return updates + "/task-TEST.json"; }
    QString backup() const { return task.targetAppPath + ".backup"; }
    QString version(const QString& bundle) const
    {
        const QByteArray plist = readFile(bundle + "/Contents/Info.plist");
        return plist.contains("1.1.0") ? "1.1.0" : plist.contains("1.0.0") ? "1.0.0" : QString();
    }
    bool run(const QStringList& arguments) { return UpdateHelper::runIfRequested(QStringList { "qel" } + arguments); }
    QStringList helperArguments(qint64 pid) const { return { UpdateHelper::option, taskFile(), QString::number(pid) }; }

    TemporaryHome home;
    QString updates;
    QString mount;
    UpdateTask task;
};

TEST_F(UpdateHelperRun, UnusableArgumentsChangeNothing)
{
    ASSERT_TRUE((FakeBundle { QString("com.qel.client"), QString("1.0.0"), {} }).write(task.targetAppPath));
    ASSERT_TRUE(writeFile(updates + "/task-partial.json", R"({"sourceAppPath":"a","targetAppPath":"b"})"));
    const QString file = taskFile();
    const QList<QStringList> cases {
        {},
        { "--other", file, "1" },
        { UpdateHelper::option },
        { UpdateHelper::option, file },
        { UpdateHelper::option, updates + "/missing.json", "1" },
        { UpdateHelper::option, task.packagePath, "1" },
        { UpdateHelper::option, updates + "/task-partial.json", "1" },
        { UpdateHelper::option, file, "12a" },
        { UpdateHelper::option, file, "" },
        { UpdateHelper::option, file, " 1" },
        { UpdateHelper::option, file, "0" },
        { UpdateHelper::option, file, "-1" },
        { UpdateHelper::option, file, "2147483648" },
        { "--QJ-UPDATE-HELPER", file, "1" },
    };
    for (const QStringList& arguments : cases)
        EXPECT_FALSE(run(arguments)) << arguments.join(' ').toStdString();
    EXPECT_EQ(version(task.targetAppPath), "1.0.0");
    EXPECT_TRUE(QFileInfo::exists(task.packagePath));
    EXPECT_TRUE(QFileInfo::exists(mount));
    EXPECT_FALSE(QFileInfo::exists(marker()));

    EXPECT_EQ(UpdateHelper::parseProcessID("+42"), 42);
    EXPECT_EQ(UpdateHelper::parseProcessID("-2147483648"), -2147483648LL);
    EXPECT_EQ(UpdateHelper::parseProcessID("2147483647"), 2147483647);
    EXPECT_EQ(UpdateHelper::parseProcessID("42\n"), std::nullopt);
}

TEST_F(UpdateHelperRun, WaitsForTheOldProcessThenSwapsCleansUpAndOpensTheNewBundle)
{
    ASSERT_TRUE((FakeBundle { QString("com.qel.client"), QString("1.0.0"), {} }).write(task.targetAppPath));
    ASSERT_TRUE(writeFile(backup() + "/Contents/stale", "left by an earlier run"));
    // The mounted image is read-only, as attached.
    ASSERT_EQ(::chmod(QFile::encodeName(mount + "/qel.app/Contents/Info.plist").constData(), 0444), 0);
    ShortLivedProcess old("0.6");

    QElapsedTimer clock;
    clock.start();
    EXPECT_TRUE(run({ "-psn_0", UpdateHelper::option, taskFile(), QString::number(old.pid()), "ignored" }));
    EXPECT_GE(clock.elapsed(), 500);

    EXPECT_EQ(version(task.targetAppPath), "1.1.0");
    EXPECT_EQ(QFileInfo(task.targetAppPath + "/Contents/Resources/current").symLinkTarget(),
        task.targetAppPath + "/Contents/Resources/notes.txt");
    EXPECT_TRUE(QFileInfo(task.targetAppPath + "/Contents/MacOS/qel").isExecutable());
    // The installed copy can be replaced by the next update.
    EXPECT_TRUE(QFileInfo(task.targetAppPath + "/Contents/Info.plist").permissions() & QFile::WriteOwner);
    EXPECT_FALSE(QFileInfo::exists(backup()));
    EXPECT_FALSE(QFileInfo::exists(mount));
    EXPECT_FALSE(QFileInfo::exists(task.packagePath));
    EXPECT_TRUE(QFileInfo::exists(taskFile()));
    // Opened without arguments.
    ASSERT_TRUE(waitUntil([&] { return readFile(marker()) == "1.1.0 0\n"; }));
}

TEST_F(UpdateHelperRun, WithoutABundleAtTheTargetCopiesAndOpensTheNewOne)
{
    ASSERT_TRUE(QDir().mkpath(QFileInfo(task.targetAppPath).absolutePath()));
    ShortLivedProcess old("0");
    ::usleep(100000);
    EXPECT_TRUE(run(helperArguments(old.pid())));
    EXPECT_EQ(version(task.targetAppPath), "1.1.0");
    EXPECT_TRUE(waitUntil([&] { return QFileInfo::exists(marker()); }));
}

TEST_F(UpdateHelperRun, AFailedCopyPutsTheOldBundleBack)
{
    ASSERT_TRUE((FakeBundle { QString("com.qel.client"), QString("1.0.0"), {} }).write(task.targetAppPath));
    // An item that no bundle copy takes over: the copy fails halfway.
    ASSERT_EQ(::mkfifo(QFile::encodeName(mount + "/qel.app/Contents/Resources/zz-pipe").constData(), 0644), 0);
    Diagnostics::Capture lines;
    EXPECT_TRUE(run(helperArguments(0x7ffffff0)));
    EXPECT_EQ(version(task.targetAppPath), "1.0.0");
    EXPECT_FALSE(QFileInfo::exists(task.targetAppPath + "/Contents/Resources/zz-pipe"));
    EXPECT_EQ(QDir(task.targetAppPath + "/Contents/Resources").entryList(QDir::Files | QDir::System).size(), 2);
    EXPECT_FALSE(QFileInfo::exists(backup()));
    EXPECT_TRUE(QFileInfo::exists(mount));
    EXPECT_TRUE(QFileInfo::exists(task.packagePath));
    ASSERT_EQ(lines.lines().size(), 1);
    EXPECT_TRUE(lines.lines().first().startsWith("⚠️ 更新替换失败，已恢复原应用："))
        << lines.joined().toStdString();
    spin(300);
    EXPECT_FALSE(QFileInfo::exists(marker()));
}

TEST_F(UpdateHelperRun, DeletesNothingOutsideTheUpdateFolder)
{
    UpdateTask elsewhere = task;
    elsewhere.packagePath = home.filePath("Documents/update-TEST.dmg");
    elsewhere.mountedVolumePath = home.filePath("Documents");
    ASSERT_TRUE(QDir().mkpath(QFileInfo(task.targetAppPath).absolutePath()));
    ASSERT_TRUE(writeFile(elsewhere.packagePath, "kept"));
    ASSERT_TRUE(writeFile(taskFile(), elsewhere.encode()));
    EXPECT_TRUE(run(helperArguments(0x7ffffff0)));
    EXPECT_EQ(version(task.targetAppPath), "1.1.0");
    EXPECT_EQ(readFile(elsewhere.packagePath), "kept");
    EXPECT_TRUE(QFileInfo::exists(mount));
}

} // namespace
