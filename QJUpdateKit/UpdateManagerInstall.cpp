// The install road: the package is checked and attached on the worker; the task file, the
// helper's start and the quit follow here, on the main thread, unless the run was cancelled
// or overtaken meanwhile.
#include "QJUpdateKit/DiskImage.h"
#include "QJUpdateKit/UpdateHelper.h"
#include "QJUpdateKit/UpdateManager.h"
#include "QJUpdateKit/UpdateTask.h"
#include "QJUpdateKit/UpdatesDirectory.h"
#include "qel/Platform/Bundle.h"
#include "qel/Platform/FileTree.h"
#include "qel/Platform/MainQueue.h"

#include <QCoreApplication>
#include <QDir>
#include <QSaveFile>

namespace qel {

void UpdateManager::installDownloadedPackage(
    quint64 run, const UpdateInfo& info, const QString& packagePath, const std::optional<QString>& temporary)
{
    const PackageInspection::Input input { info, packagePath, temporary, updatesDirectory_, runningBundlePath_ };
    worker_.async([this, run, input] {
        const auto report = [this, run](const UpdateState& state) {
            MainQueue::async(this, [this, run, state] {
                if (isCurrent(run))
                    setState(state);
            });
        };
        const PackageInspection::Result inspection = PackageInspection::run(input, report);
        MainQueue::async(
            this, [this, run, input, inspection] { finishInstall(run, input.info, input.packagePath, inspection); });
    });
}

void UpdateManager::finishInstall(
    quint64 run, const UpdateInfo& info, const QString& packagePath, const PackageInspection::Result& inspection)
{
    const DiskImage image(updatesDirectory_);
    const auto detach = [this, image, mountPoint = inspection.mountPoint] {
        worker_.async([image, mountPoint] { image.detach(mountPoint); });
    };
    if (!isCurrent(run)) {
        if (!inspection.error)
            detach();
        return;
    }
    if (inspection.error) {
        fail(*inspection.error);
        return;
    }
    const UpdateTask task { inspection.applicationPath, runningBundlePath_, inspection.mountPoint, packagePath,
        info.version };
    const QString taskPath
        = QDir(updatesDirectory_).filePath(QStringLiteral("task-") + newUpdateFileUUID() + QStringLiteral(".json"));
    QSaveFile file(taskPath);
    const QByteArray encoded = task.encode();
    // Owner-only: the helper takes no task that anyone else could have changed. Unbuffered, so
    // that a short write shows in write()'s count.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)
        || !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)
        || file.write(encoded) != encoded.size() || !file.commit()) {
        detach();
        fail(FileTree::fileError(QStringLiteral("无法写入更新任务文件"), taskPath, int(file.error())));
        return;
    }
    const QStringList arguments { UpdateHelper::option, taskPath, QString::number(QCoreApplication::applicationPid()) };
    if (auto error = configuration_.launchHelper(Bundle(runningBundlePath_).executablePath(), arguments)) {
        detach();
        fail(*error);
        return;
    }
    setState(UpdateState::restarting());
    isRunning_ = false;
    // After the `restarting` delivery, so that it is shown before the application quits.
    MainQueue::async(this, [this] { configuration_.terminate(); });
}

} // namespace qel
