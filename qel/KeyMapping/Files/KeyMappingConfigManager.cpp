/*
 * Runs the plan store's public operations as work items on one serial queue and hands their
 * results to the main queue. Each public method copies its arguments into a work item, which calls
 * the matching private step and passes the outcome to deliver(). Because the items run one after
 * another, the steps share the store's folders and cached state without locks, and a load queued
 * after a save sees what was saved. The constructor settles the archive path and download URL
 * before work can be queued.
 */
#include "qel/KeyMapping/Files/KeyMappingConfigManager.h"

#include "qel/KeyMapping/Files/KeyMappingFiles.h"
#include "qel/Platform/BuildValues.h"
#include "qel/Platform/Bundle.h"
#include "qel/Platform/Diagnostics.h"
#include "qel/Platform/FileWriter.h"
#include "qel/Platform/MainQueue.h"
#include "qel/Platform/Paths.h"

#include <QDir>
#include <QRegularExpression>

namespace qel {

namespace {

// Hands a result to the caller's completion on the main queue.
template <typename Result, typename Completion> void deliver(Completion completion, Result result)
{
    // A caller may pass an empty completion; the work has been done by then and only the report is
    // dropped.
    if (!completion)
        return;
    // Both values move into the closure because it runs after the work item that made them has
    // ended.
    MainQueue::async([completion = std::move(completion), result = std::move(result)] { completion(result); });
}

} // namespace

KeyMappingConfigManager::KeyMappingConfigManager()
    : KeyMappingConfigManager(Configuration {})
{
}

KeyMappingConfigManager::KeyMappingConfigManager(Configuration configuration)
    : configuration_(std::move(configuration))
    , workQueue_(std::make_unique<SerialQueue>(QStringLiteral("vuv.azuziva.vedEdadevoDozodi")))
{
    if (configuration_.bundledArchivePath.isEmpty())
        configuration_.bundledArchivePath = Bundle::main().resourcePath(rccFileName);
    rccDownloadURL_ = configuration_.rccDownloadURL.isEmpty()
        ? QUrl(QLatin1String(BuildValues::resourceBaseUrl) + QStringLiteral("/vqkfile/") + rccFileName)
        : configuration_.rccDownloadURL;
}

KeyMappingConfigManager::~KeyMappingConfigManager() = default;

KeyMappingConfigManager& KeyMappingConfigManager::shared()
{
    // Built on the first call, once even if several threads make it at the same time.
    static KeyMappingConfigManager instance;
    return instance;
}

// Without `create` this only works out the path: the folder may not exist, and the caller has to
// cope with that.
Result<QString> KeyMappingConfigManager::keyMappingRoot(bool create) const
{
    const QString root = configuration_.keyMappingRoot.isEmpty()
        ? Paths::dataHome() + QStringLiteral("/DIVazaz/") + keyMappingFolderName
        : configuration_.keyMappingRoot;
    if (create) {
        if (auto error = KeyMappingFiles::makeFolder(root))
            return *error;
    }
    return root;
}

// With `create` the root is made before the folder inside it, and the first failure is returned.
Result<QString> KeyMappingConfigManager::storageFolder(const QString& folderName, bool create) const
{
    Result<QString> root = keyMappingRoot(create);
    if (const Error* error = failure(root))
        return *error;
    const QString folder = QDir(std::get<QString>(root)).filePath(folderName);
    if (create) {
        if (auto error = KeyMappingFiles::makeFolder(folder))
            return *error;
    }
    return folder;
}

void KeyMappingConfigManager::removeLeftovers()
{
    // Being a work item, the clean-up cannot run in the middle of a save or an unpacking of this
    // store, whose temporary files it would otherwise delete.
    workQueue_->async([this] {
        // Asks for the path only, so that cleaning up never creates the store's root.
        Result<QString> found = keyMappingRoot(false);
        if (failure(found))
            return;
        const QDir root(std::get<QString>(found));
        FileWriter::removeLeftovers(root.filePath(rccFileName));
        FileWriter::removeLeftovers(root.filePath(customFolderName), QStringLiteral(".kmp"));
        FileWriter::removeLeftovers(root.filePath(selectedFolderName), QStringLiteral(".smp"));
        // Staging folders of an unpacking that never finished.
        const QRegularExpression staging(QStringLiteral("^\\.") + QRegularExpression::escape(extractionFolderName)
            + QStringLiteral("-[A-Za-z0-9]{6}$"));
        // The staging names begin with a dot, so hidden folders must be listed.
        // ".package_configs_1005-a1B2c3" fits the expression; the finished "package_configs_1005"
        // does not and stays.
        for (const QFileInfo& entry : root.entryInfoList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot)) {
            // A link of that name is passed over, since removing recursively through it would
            // empty the folder it points to.
            if (!entry.isSymLink() && staging.match(entry.fileName()).hasMatch())
                QDir(entry.filePath()).removeRecursively();
        }
    });
}

void KeyMappingConfigManager::loadPlans(const QString& packageName, PlansCompletion completion)
{
    // The closure is mutable so that the completion can be moved out of it; the other operations
    // with a completion do the same.
    workQueue_->async([this, packageName, completion = std::move(completion)]() mutable {
        deliver(std::move(completion), plansFor(packageName));
    });
}

// Only the plan's file name is stored as the choice, not its contents. There is no completion, so
// the log line is the sole sign of a failure.
void KeyMappingConfigManager::saveSelectedPlan(const ImportedKeyMappingPlan& plan, const QString& packageName)
{
    workQueue_->async([this, plan, packageName] {
        if (auto error = writeSelectedPlan(packageName, plan.fileName))
            Diagnostics::line(QStringLiteral("[keymapping] save selected plan failed package=") + packageName
                + QStringLiteral(" file=") + plan.fileName + QStringLiteral(" error=") + error->localizedDescription());
    });
}

// The bytes and names are held by the work item, so the caller need not keep its own until the
// completion runs.
void KeyMappingConfigManager::saveCustomPlan(const QByteArray& data, const QString& packageName,
    const std::optional<QString>& preferredName, PlanCompletion completion)
{
    workQueue_->async([this, data, packageName, preferredName, completion = std::move(completion)]() mutable {
        deliver(std::move(completion), saveCustomPlanNow(data, packageName, preferredName));
    });
}

// The plan is captured as it was at the call. Operations queued earlier run first, so after a
// pending rename its file name may be out of date; take the plan from the last completion before
// the next change.
void KeyMappingConfigManager::renamePlan(
    const ImportedKeyMappingPlan& plan, const QString& newName, const QString& packageName, PlanCompletion completion)
{
    workQueue_->async([this, plan, newName, packageName, completion = std::move(completion)]() mutable {
        deliver(std::move(completion), renamePlanNow(plan, newName, packageName));
    });
}

// The completion gets an optional error, and an empty one means success. As with renaming, the
// plan is the caller's copy from the time of the call.
void KeyMappingConfigManager::deletePlan(
    const ImportedKeyMappingPlan& plan, const QString& packageName, DoneCompletion completion)
{
    workQueue_->async([this, plan, packageName, completion = std::move(completion)]() mutable {
        deliver(std::move(completion), deletePlanNow(plan, packageName));
    });
}

} // namespace qel
