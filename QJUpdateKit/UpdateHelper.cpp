#include "QJUpdateKit/UpdateHelper.h"

#include "QJUpdateKit/ApplicationOpener.h"
#include "QJUpdateKit/DiskImage.h"
#include "QJUpdateKit/FileTree.h"
#include "QJUpdateKit/UpdateTask.h"
#include "QJUpdateKit/UpdatesDirectory.h"
#include "qel/Platform/DecimalText.h"
#include "qel/Platform/Diagnostics.h"

#include <QFile>

#include <csignal>
#include <limits>
#include <unistd.h>

namespace qel {

namespace {

std::optional<UpdateTask> readTask(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    auto decoded = UpdateTask::decode(file.readAll());
    if (auto* task = std::get_if<UpdateTask>(&decoded))
        return std::move(*task);
    return std::nullopt;
}

void waitForExit(pid_t pid)
{
    // The null signal fails once the process is gone (or may not be signalled).
    while (::kill(pid, 0) == 0)
        ::usleep(200000);
}

// Puts the old bundle back after a failed swap; the application is not reopened.
void rollBack(const UpdateTask& task, const QString& backup, bool oldBundleMoved, const Error& error)
{
    if (oldBundleMoved)
        FileTree::removeItem(task.targetAppPath);
    if (FileTree::exists(backup))
        FileTree::moveItem(backup, task.targetAppPath);
    Diagnostics::line(
        QStringLiteral("⚠️ 更新替换失败，已恢复原应用：") + error.localizedDescription());
}

void swap(const UpdateTask& task, const QString& updates)
{
    const QString backup = task.targetAppPath + QStringLiteral(".backup");
    FileTree::removeItem(backup);
    const bool hadBundle = FileTree::exists(task.targetAppPath);
    if (hadBundle) {
        if (auto error = FileTree::moveItem(task.targetAppPath, backup)) {
            rollBack(task, backup, false, *error);
            return;
        }
    }
    if (auto error = FileTree::copyItem(task.sourceAppPath, task.targetAppPath)) {
        rollBack(task, backup, true, *error);
        return;
    }
    FileTree::removeItem(backup);
    DiskImage(updates).detach(task.mountedVolumePath);
    ApplicationOpener::open(task.targetAppPath);
    if (isDirectlyInside(task.packagePath, updates))
        FileTree::removeItem(task.packagePath);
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
    // Found before the swap moves this executable's own bundle away.
    const QString updates = updatesDirectory();
    waitForExit(pid_t(*pid));
    swap(*task, updates);
    return true;
}

} // namespace qel
