/*
 * Runs the helper's entry point inside the test process, on fake bundles in a temporary home. The
 * fixture lays out an installed 1.0.0 bundle, a 1.1.0 bundle in a folder that plays the mounted
 * image, a package and a task file that names them. A test changes one of these, calls run() and
 * reads the outcome from disk: the version in the installed plist, the files that remain, and the
 * marker that a fake bundle writes once it is opened. Opening happens in another process, so the
 * marker is waited for and not read at once.
 */
#include "QJUpdateKit/UpdateHelper.h"
#include "QJUpdateKit/UpdateTask.h"
#include "QJUpdateKit/UpdatesDirectory.h"
#include "qel/Platform/Bundle.h"
#include "qel/Platform/Diagnostics.h"
#include "qel/Platform/FileTree.h"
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
        // The pid is copied into the lambda, so the thread reads no member of the object. Until
        // waitpid collects it, a child that has exited remains as a zombie and still counts as
        // existing.
        reaper_ = std::thread([pid = pid_] { ::waitpid(pid, nullptr, 0); });
    }
    // Blocks until the child has ended, so leaving the scope can take as long as the rest of its
    // sleep.
    ~ShortLivedProcess() { reaper_.join(); }
    pid_t pid() const { return pid_; }

private:
    pid_t pid_ = 0;
    std::thread reaper_;
};

class UpdateHelperRun : public ::testing::Test {
protected:
    // Only works out the paths; SetUp creates the files behind them.
    UpdateHelperRun()
    {
        // The update folder of the running application (the built one, in this home).
        updates = updatesDirectory();
        mount = updates + "/mnt-TEST";
        // In field order: source bundle, target bundle, mount folder, package, version.
        task = { mount + "/qel.app", home.filePath("Applications/qel.app"), mount, updates + "/update-TEST.dmg",
            "1.1.0" };
    }

    // A failed assertion here ends SetUp, and GoogleTest then skips the test body, so no test runs
    // on a half-built layout.
    void SetUp() override
    {
        ASSERT_TRUE((FakeBundle { QString("com.qel.client"), QString("1.1.0"), marker() }).write(task.sourceAppPath));
        ASSERT_TRUE((FakeBundle { QString("com.qel.client"), QString("1.0.0"), marker() }).write(task.targetAppPath));
        ASSERT_TRUE(writeFile(task.packagePath, "image"));
        writeTask(task);
        // The helper runs from the installed bundle.
        Bundle::setMainBundlePathOverride(task.targetAppPath);
    }
    // The override is set through a static function and would outlast this fixture, so later tests
    // get the built bundle back.
    void TearDown() override { Bundle::setMainBundlePathOverride(builtBundlePath()); }

    // As the install road writes it: owner-only.
    void writeTask(const UpdateTask& written, const QString& path = {}) const
    {
        const QString file = path.isEmpty() ? taskFile() : path;
        ASSERT_TRUE(writeFile(file, written.encode()));
        // Set explicitly, because the mode of a new file depends on the umask and the helper
        // refuses a task that the group or others may write.
        ASSERT_TRUE(QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner));
    }

    QString marker() const { return home.filePath("opened.txt"); }
    QString taskFile() const { return updates + "/task-TEST.json"; }
    // Searches the plist's text without parsing it, which is enough because the fixture writes
    // just these two versions. An empty answer means that neither was found.
    QString version(const QString& bundle) const
    {
        const QByteArray plist = readFile(bundle + "/Contents/Info.plist");
        return plist.contains("1.1.0") ? "1.1.0" : plist.contains("1.0.0") ? "1.0.0" : QString();
    }
    // Puts a program name in front, since the entry point takes the whole argument list. True
    // means that the helper took over the run, even if the swap then failed; false leaves the
    // process to start as the client.
    bool run(const QStringList& arguments) { return UpdateHelper::runIfRequested(QStringList { "qel" } + arguments); }
    QStringList helperArguments(qint64 pid, const QString& file = {}) const
    {
        return { UpdateHelper::option, file.isEmpty() ? taskFile() : file, QString::number(pid) };
    }

    // Declared first, so it exists before the constructor body asks for the updates folder, and it
    // is destroyed after the other members.
    TemporaryHome home;
    QString updates;
    QString mount;
    UpdateTask task;
};

TEST_F(UpdateHelperRun, UnusableArgumentsChangeNothing)
{
    // Well-formed JSON that names only two of the task's fields, so it must not pass as a task.
    ASSERT_TRUE(writeFile(updates + "/task-partial.json", R"({"sourceAppPath":"a","targetAppPath":"b"})"));
    const QString file = taskFile();
    // The rows go from a missing or different option, through missing arguments and files that
    // hold no task, to process IDs that are malformed or out of range. 2147483648 is one more than
    // a signed 32-bit number holds. The last row shows that the option is compared with regard to
    // case.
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

    // Parsing is wider than what a run accepts: it takes a plus sign and the full signed 32-bit
    // range, including negative numbers that the cases above show being refused later. A trailing
    // line break makes the text unusable.
    EXPECT_EQ(UpdateHelper::parseProcessID("+42"), 42);
    EXPECT_EQ(UpdateHelper::parseProcessID("-2147483648"), -2147483648LL);
    EXPECT_EQ(UpdateHelper::parseProcessID("2147483647"), 2147483647);
    EXPECT_EQ(UpdateHelper::parseProcessID("42\n"), std::nullopt);
}

// A task edited after it was written, or forged for a direct `qel --qj-update-helper`, may
// not make the helper replace anything: the process starts as the ordinary client instead.
TEST_F(UpdateHelperRun, TakesOnlyATaskOfItsOwnUserForItsOwnBundle)
{
    const QString elsewhere = home.filePath("Documents/other.app");
    // Has the same file name as the package of the valid task, so that only its folder can be the
    // reason for a refusal.
    const QString outsidePackage = home.filePath("Documents/update-TEST.dmg");
    ASSERT_TRUE((FakeBundle { QString("com.qel.client"), QString("1.0.0"), {} }).write(elsewhere));
    ASSERT_TRUE(QFile::link(elsewhere, home.filePath("Applications/link.app")));
    ASSERT_TRUE(writeFile(outsidePackage, "kept"));
    // Builds a changeFile step that adds one permission to the owner's two. `extra` is captured by
    // value because the inner lambda is called after this one has returned.
    const auto permissions = [](QFile::Permissions extra) {
        return [extra](const QString& f) {
            ASSERT_TRUE(QFile::setPermissions(f, QFile::ReadOwner | QFile::WriteOwner | extra));
        };
    };
    const auto same = [](UpdateTask&) {};
    const auto asWritten = [](const QString&) {};
    // changeTask edits the task before it is encoded, changeFile alters the file after it is
    // written. Each row uses just one of them and passes a no-op for the other, so a refusal can
    // be put down to that single change.
    struct Case {
        const char* name;
        std::function<void(UpdateTask&)> changeTask;
        std::function<void(const QString& file)> changeFile;
    } cases[] = {
        { "another bundle", [&](UpdateTask& t) { t.targetAppPath = elsewhere; }, asWritten },
        { "another bundle through a link",
            [&](UpdateTask& t) { t.targetAppPath = home.filePath("Applications/link.app"); }, asWritten },
        { "a package outside the update folder", [&](UpdateTask& t) { t.packagePath = outsidePackage; }, asWritten },
        { "a package in a folder below it", [&](UpdateTask& t) { t.packagePath = mount + "/update-TEST.dmg"; },
            asWritten },
        { "a task others may write", same, permissions(QFile::WriteOther) },
        { "a task the group may write", same, permissions(QFile::WriteGroup) },
        { "a task of another user", same,
            [](const QString& f) { ASSERT_EQ(::chown(QFile::encodeName(f).constData(), 65534, 65534), 0); } },
        { "a link to the task", same,
            [](const QString& f) { ASSERT_TRUE(QFile::rename(f, f + ".real") && QFile::link(f + ".real", f)); } },
    };
    int index = 0;
    for (const Case& c : cases) {
        if (::geteuid() != 0 && std::string(c.name) == "a task of another user")
            continue; // only the superuser can give a file away
        UpdateTask changed = task;
        c.changeTask(changed);
        // Each row gets its own file, because a changed mode, owner or link would otherwise carry
        // over into the next row.
        const QString file = updates + QStringLiteral("/task-%1.json").arg(index++);
        writeTask(changed, file);
        c.changeFile(file);
        Diagnostics::Capture lines;
        // This process ID is within the accepted range, and the failed-swap test gets through with
        // the same one, so a refusal here comes from the row's change and not from the number.
        EXPECT_FALSE(run(helperArguments(0x7ffffff0, file))) << c.name;
        EXPECT_EQ(version(task.targetAppPath), "1.0.0") << c.name;
        EXPECT_EQ(version(elsewhere), "1.0.0") << c.name;
        EXPECT_TRUE(QFileInfo::exists(task.packagePath)) << c.name;
        EXPECT_EQ(readFile(outsidePackage), "kept") << c.name;
    }
    // A bundle opened by mistake would write its marker from its own process a little later, so
    // the absence is checked only after a pause.
    spin(300);
    EXPECT_FALSE(QFileInfo::exists(marker()));
}

TEST_F(UpdateHelperRun, WaitsForTheOldProcessThenSwapsCleansUpAndOpensTheNewBundle)
{
    // Leftovers at both sibling paths that a swap may use. They must neither stop the swap nor be
    // merged into the result, and the listing of the folder further down shows that both are gone.
    ASSERT_TRUE(writeFile(task.targetAppPath + ".backup/Contents/stale", "left by an earlier run"));
    ASSERT_TRUE(writeFile(task.targetAppPath + ".new/Contents/stale", "left by an earlier run"));
    // The mounted image is read-only, as attached.
    ASSERT_EQ(::chmod(QFile::encodeName(mount + "/qel.app/Contents/Info.plist").constData(), 0444), 0);
    ShortLivedProcess old("0.6");

    QElapsedTimer clock;
    clock.start();
    // The option need not come first: the argument before it and the one after the process ID are
    // passed over.
    EXPECT_TRUE(run({ "-psn_0", UpdateHelper::option, taskFile(), QString::number(old.pid()), "ignored" }));
    // The process sleeps for 600 ms, and the clock starts slightly after it, so the limit leaves
    // 100 ms for that gap. A run that did not wait would end well below it.
    EXPECT_GE(clock.elapsed(), 500);

    EXPECT_EQ(version(task.targetAppPath), "1.1.0");
    // symLinkTarget() answers an absolute path, so this shows that the link was copied as a link
    // and leads into the installed bundle, not back into the mount folder that is about to be
    // gone.
    EXPECT_EQ(QFileInfo(task.targetAppPath + "/Contents/Resources/current").symLinkTarget(),
        task.targetAppPath + "/Contents/Resources/notes.txt");
    EXPECT_TRUE(QFileInfo(task.targetAppPath + "/Contents/MacOS/qel").isExecutable());
    // The installed copy can be replaced by the next update.
    EXPECT_TRUE(QFileInfo(task.targetAppPath + "/Contents/Info.plist").permissions() & QFile::WriteOwner);
    EXPECT_EQ(entries(QFileInfo(task.targetAppPath).absolutePath()), QStringList { "qel.app" });
    EXPECT_FALSE(QFileInfo::exists(mount));
    EXPECT_FALSE(QFileInfo::exists(task.packagePath));
    // The helper leaves its task file behind; the manager's tidying at a later start removes files
    // of this name pattern.
    EXPECT_TRUE(QFileInfo::exists(taskFile()));
    EXPECT_FALSE(QFileInfo::exists(updateFailureNotePath(updates)));
    // Opened without arguments.
    ASSERT_TRUE(waitUntil([&] { return readFile(marker()) == "1.1.0 0\n"; }));
}

// The swap fails before the new bundle is in place: the old one stays where it is, nothing of
// the copy is left, and the old client is opened again with a note of the failure to show.
TEST_F(UpdateHelperRun, AFailedSwapKeepsTheOldBundleAndOpensItAgain)
{
    // `prepare` damages the source bundle in one way, and `reason` is the text that the failure
    // note must then contain.
    struct Case {
        const char* name;
        std::function<void()> prepare;
        QString reason;
    } cases[] = {
        { "a copy that fails halfway",
            [&] {
                // An item that no bundle copy takes over.
                ASSERT_EQ(
                    ::mkfifo(QFile::encodeName(mount + "/qel.app/Contents/Resources/zz-pipe").constData(), 0644), 0);
            },
            "不支持的文件类型" },
        { "a link in place of the new bundle",
            [&] {
                ASSERT_TRUE(QFile::rename(mount + "/qel.app", mount + "/real.app"));
                ASSERT_TRUE(QFile::link("real.app", mount + "/qel.app"));
            },
            "应用不是文件夹" },
    };
    for (const Case& c : cases) {
        // A failed swap leaves the mount folder in place, so it is removed and rebuilt to keep one
        // row's pipe or link out of the next.
        ASSERT_TRUE(FileTree::removeItem(mount) == std::nullopt);
        ASSERT_TRUE((FakeBundle { QString("com.qel.client"), QString("1.1.0"), marker() }).write(task.sourceAppPath));
        c.prepare();
        // A marker from the previous row would satisfy the wait at the end before the client was
        // opened again.
        QFile::remove(marker());
        Diagnostics::Capture lines;
        EXPECT_TRUE(run(helperArguments(0x7ffffff0))) << c.name;
        EXPECT_TRUE(FileTree::isFolder(task.targetAppPath)) << c.name;
        EXPECT_EQ(version(task.targetAppPath), "1.0.0") << c.name;
        // The two entries are notes.txt and the link `current`. Had the half-made copy ended up
        // here, its pipe could make three, and System is needed for the listing to show a pipe at
        // all.
        EXPECT_EQ(QDir(task.targetAppPath + "/Contents/Resources").entryList(QDir::Files | QDir::System).size(), 2);
        EXPECT_EQ(entries(QFileInfo(task.targetAppPath).absolutePath()), QStringList { "qel.app" }) << c.name;
        // Unlike after a successful swap, the mount folder and the package are both kept.
        EXPECT_TRUE(QFileInfo::exists(mount));
        EXPECT_TRUE(QFileInfo::exists(task.packagePath));
        // The failure is reported in a single diagnostic line, and the note holds the same message
        // without the leading sign.
        ASSERT_EQ(lines.lines().size(), 1) << c.name;
        EXPECT_TRUE(lines.lines().first().startsWith("⚠️ 更新替换失败，已恢复原应用："))
            << lines.joined().toStdString();
        const QString note = QString::fromUtf8(readFile(updateFailureNotePath(updates)));
        EXPECT_TRUE(note.startsWith("更新替换失败，已恢复原应用：") && note.contains(c.reason)) << note.toStdString();
        struct stat info = {};
        ASSERT_EQ(::stat(QFile::encodeName(updateFailureNotePath(updates)).constData(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0600u);
        // 1.0.0 shows that the old client was started, and the 0 that it got no arguments.
        EXPECT_TRUE(waitUntil([&] { return readFile(marker()) == "1.0.0 0\n"; })) << c.name;
    }
}

} // namespace
