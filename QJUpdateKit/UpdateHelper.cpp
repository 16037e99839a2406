#include "QJUpdateKit/UpdateHelper.h"

#include "QJUpdateKit/ApplicationOpener.h"
#include "QJUpdateKit/BundleSwap.h"
#include "QJUpdateKit/DiskImage.h"
#include "QJUpdateKit/UpdateTask.h"
#include "QJUpdateKit/UpdatesDirectory.h"
#include "qel/Platform/Bundle.h"
#include "qel/Platform/DecimalText.h"
#include "qel/Platform/Diagnostics.h"
#include "qel/Platform/FileTree.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <csignal>
#include <limits>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qel {

namespace {

// The task file must be this user's own, and no one else may have changed it since it was
// written: a regular file that only its owner can write.
std::optional<UpdateTask> readTask(const QString& path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    struct stat info = {};
    QFile file;
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid()
        || (info.st_mode & (S_IWGRP | S_IWOTH)) || !file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return std::nullopt;
    }
    auto decoded = UpdateTask::decode(file.readAll());
    if (auto* task = std::get_if<UpdateTask>(&decoded))
        return std::move(*task);
    return std::nullopt;
}

// A task may only replace the bundle that this helper was started from, with a package that
// the update machinery downloaded.
std::optional<QString> refusal(const UpdateTask& task, const QString& ownBundle, const QString& updates)
{
    const QString target = QFileInfo(task.targetAppPath).canonicalFilePath();
    if (target.isEmpty() || target != QFileInfo(ownBundle).canonicalFilePath())
        return QStringLiteral("目标不是本应用：") + task.targetAppPath;
    if (!isDirectlyInside(task.packagePath, updates))
        return QStringLiteral("安装包不在更新目录中：") + task.packagePath;
    return std::nullopt;
}

void waitForExit(pid_t pid)
{
    // The null signal fails once the process is gone (or may not be signalled).
    while (::kill(pid, 0) == 0)
        ::usleep(200000);
}

// The restored client shows this once at its next start.
void leaveFailureNote(const QString& updates, const QString& text)
{
    QSaveFile note(updateFailureNotePath(updates));
    const QByteArray bytes = text.toUtf8();
    if (note.open(QIODevice::WriteOnly | QIODevice::Unbuffered)
        && note.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner) && note.write(bytes) == bytes.size())
        note.commit();
}

void swap(const UpdateTask& task, const QString& updates)
{
    if (auto error = BundleSwap::replace(task.sourceAppPath, task.targetAppPath)) {
        const QString text = QStringLiteral("更新替换失败，已恢复原应用：") + error->localizedDescription();
        Diagnostics::line(QStringLiteral("⚠️ ") + text);
        leaveFailureNote(updates, text);
        ApplicationOpener::open(task.targetAppPath);
        return;
    }
    // Everything in the update folder is done before the new client starts and tidies it up.
    DiskImage(updates).detach(task.mountedVolumePath);
    FileTree::removeItem(task.packagePath);
    ApplicationOpener::open(task.targetAppPath);
}

} // namespace

const QString UpdateHelper::option = QStringLiteral("--qj-update-helper");

std::optional<qint32> UpdateHelper::parseProcessID(const QString& text)
{
    const std::optional<qint64> value = decimalInteger(text);
    if (!value || *value < std::numeric_limits<qint32>::min() || *value > std::numeric_limits<qint32>::max())
        return std::nullopt;
    return qint32(*value);
}

bool UpdateHelper::runIfRequested(int argc, char** argv)
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    return runIfRequested(arguments);
}

bool UpdateHelper::runIfRequested(const QStringList& arguments)
{
    const qsizetype at = arguments.indexOf(option, 1);
    if (at < 0 || arguments.size() - at < 3)
        return false;
    const auto task = readTask(arguments.at(at + 1));
    if (!task)
        return false;
    // 0 and below address process groups: the wait could never end.
    const auto pid = parseProcessID(arguments.at(at + 2));
    if (!pid || *pid <= 0)
        return false;
    // Both found before the swap moves this executable's own bundle away.
    const QString updates = updatesDirectory();
    if (const auto reason = refusal(*task, Bundle::main().bundlePath(), updates)) {
        Diagnostics::line(QStringLiteral("⚠️ 更新任务无效，已忽略：") + *reason);
        return false;
    }
    waitForExit(pid_t(*pid));
    swap(*task, updates);
    return true;
}

} // namespace qel
