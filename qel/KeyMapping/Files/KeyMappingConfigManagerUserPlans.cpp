// The user's own plans and the plan chosen per game.
#include "qel/KeyMapping/Files/KeyMappingConfigManager.h"

#include "qel/KeyMapping/Files/KeyMappingFileNames.h"
#include "qel/KeyMapping/Files/KeyMappingFiles.h"
#include "qel/KeyMapping/Files/SMPFile.h"
#include "qel/Platform/Diagnostics.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace qel {

namespace {

// Stores the user's plans as .kmp files in one folder and, in another, a small .smp file per game
// naming the selected plan. Saving, renaming and deleting change the plan file first and then
// bring the selection in line, so it follows the plan it names. Plans are tied to a game only
// through their file names: customPlanFileName builds the prefix that loadCustomPlans later
// filters by. File names that come from a plan or a selection pass fileInFolder before they are
// joined to a folder.
const QString defaultPlanName = QStringLiteral("自定义方案");

// Valid codes are 3 to 7, since the text is found at code - 3: code 5 takes the third text. Codes
// 1 and 2 of this domain belong to download and unpacking. A new text has to go at the end, or the
// existing codes shift.
Error storeError(int code)
{
    static const QString texts[] = {
        QStringLiteral("内置方案不支持重命名"),
        QStringLiteral("方案名称不能为空"),
        QStringLiteral("未找到自定义方案文件"),
        QStringLiteral("已存在同名方案"),
        QStringLiteral("内置方案不支持删除"),
    };
    return Error(KeyMappingConfigManager::errorDomain, code, texts[code - 3]);
}

// A user plan of the package: "<package>.kmp", or "<package>_" and a name, for the
// package name as given or as it appears in file names.
bool belongsToPackage(const QString& fileName, const QString& packageName)
{
    if (QFileInfo(fileName).suffix().toLower() != QLatin1String("kmp"))
        return false;
    // The underscore keeps apart packages whose names begin alike: for "game", "game_fast.kmp"
    // belongs and "games_fast.kmp" does not. The second prefix is needed because
    // customPlanFileName sanitizes the whole name, package included.
    for (const QString& prefix : { packageName, sanitizedFileName(packageName) }) {
        if (fileName == prefix + QStringLiteral(".kmp") || fileName.startsWith(prefix + QLatin1Char('_')))
            return true;
    }
    return false;
}

// The package name takes the place of the pattern, so a plan opened by file name applies to just
// the package it was opened for.
Result<ImportedKeyMappingPlan> readPlan(
    const QString& path, const QString& fileName, const QString& packageName, KeyMappingPlanSource source)
{
    Result<QByteArray> data = KeyMappingFiles::read(path);
    if (const Error* error = failure(data))
        return *error;
    return KeyMappingConfigManager::parsePlan(std::get<QByteArray>(data), fileName, packageName, source);
}

} // namespace

// For package "game", the name "Fast" gives "game_Fast.kmp", and so does "game_Fast". A missing or
// blank name falls back to the default plan name, so repeated unnamed saves share one file.
QString KeyMappingConfigManager::customPlanFileName(const QString& packageName, const std::optional<QString>& name)
{
    QString planName = name ? deletingPathExtension(*name).trimmed() : QString();
    if (planName.isEmpty())
        planName = defaultPlanName;
    // The prefix is what belongsToPackage looks for; it is added only if absent, so renaming a
    // plan from its full name does not double it.
    if (!planName.startsWith(packageName + QLatin1Char('_')))
        planName = packageName + QLatin1Char('_') + planName;
    return sanitizedFileName(planName) + QStringLiteral(".kmp");
}

// Replaces the game's earlier selection. An empty file name is allowed and clears it, as
// readSelectedPlanFileName treats an empty name as none.
std::optional<Error> KeyMappingConfigManager::writeSelectedPlan(
    const QString& packageName, const QString& fileName) const
{
    Result<QString> folder = storageFolder(selectedFolderName, true);
    if (const Error* error = failure(folder))
        return *error;
    const QString path
        = QDir(std::get<QString>(folder)).filePath(sanitizedFileName(packageName) + QStringLiteral(".smp"));
    return KeyMappingFiles::writeAtomically(path, SMPFile { fileName }.encode());
}

// No selection is a normal result, distinct from an error: a missing file, an empty name and a
// refused name all give an empty value, while a file that cannot be read or decoded is an error.
Result<std::optional<QString>> KeyMappingConfigManager::readSelectedPlanFileName(const QString& packageName) const
{
    Result<QString> folder = storageFolder(selectedFolderName, true);
    if (const Error* error = failure(folder))
        return *error;
    const QString path
        = QDir(std::get<QString>(folder)).filePath(sanitizedFileName(packageName) + QStringLiteral(".smp"));
    if (!QFileInfo::exists(path))
        return std::optional<QString>();
    Result<QByteArray> data = KeyMappingFiles::read(path);
    if (const Error* error = failure(data))
        return *error;
    Result<SMPFile> file = SMPFile::decode(std::get<QByteArray>(data));
    if (const Error* error = failure(file))
        return *error;
    const QString fileName = std::get<SMPFile>(file).keyboardId;
    if (fileName.isEmpty())
        return std::optional<QString>();
    // The name is joined to folders later: anything but one plain file name is no selection.
    if (!fileInFolder(std::get<QString>(folder), fileName)) {
        Diagnostics::line(QStringLiteral("[keymapping] ignore unsafe selected plan package=") + packageName);
        return std::optional<QString>();
    }
    return std::optional<QString>(fileName);
}

// Returns the readable plans of one game, sorted by file name. A damaged file is logged and left
// out, so it cannot block the others.
Result<QList<ImportedKeyMappingPlan>> KeyMappingConfigManager::loadCustomPlans(const QString& packageName) const
{
    Result<QString> custom = storageFolder(customFolderName, true);
    if (const Error* error = failure(custom))
        return *error;
    const QDir folder(std::get<QString>(custom));
    // Listing an unreadable folder would just give no names and look like a user without plans, so
    // this case is reported as an error.
    if (!QFileInfo(folder.path()).isReadable())
        return Error(
            QStringLiteral("QFileDevice"), QFileDevice::ReadError, QStringLiteral("无法列出文件夹：") + folder.path());
    QStringList names = folder.entryList(QDir::Files | QDir::NoDotAndDotDot);
    names.erase(std::remove_if(names.begin(), names.end(),
                    [&](const QString& name) { return !belongsToPackage(name, packageName); }),
        names.end());
    // Plain string order, independent of the locale, so the plans appear in the same order on each
    // load.
    std::sort(names.begin(), names.end());
    QList<ImportedKeyMappingPlan> plans;
    for (const QString& name : names) {
        Result<ImportedKeyMappingPlan> plan
            = readPlan(folder.filePath(name), name, packageName, KeyMappingPlanSource::custom);
        if (const Error* error = failure(plan)) {
            Diagnostics::line(QStringLiteral("[keymapping] skip invalid custom plan package=") + packageName
                + QStringLiteral(" file=") + name + QStringLiteral(" error=") + error->localizedDescription());
            continue;
        }
        plans.append(std::get<ImportedKeyMappingPlan>(std::move(plan)));
    }
    return plans;
}

// Looks for one file by name, first among the user's plans and then, if inPackage is set, in the
// unpacked package. Not found is an empty value, not an error.
Result<std::optional<ImportedKeyMappingPlan>> KeyMappingConfigManager::loadPlanFile(
    const QString& fileName, const QString& packageName, bool inPackage) const
{
    const std::pair<QString, KeyMappingPlanSource> places[] = {
        { customFolderName, KeyMappingPlanSource::custom },
        { extractionFolderName, KeyMappingPlanSource::packageConfigs },
    };
    for (const auto& [folderName, source] : places) {
        if (source == KeyMappingPlanSource::packageConfigs && !inPackage)
            continue;
        Result<QString> folder = storageFolder(folderName, true);
        if (const Error* error = failure(folder))
            return *error;
        const std::optional<QString> path = fileInFolder(std::get<QString>(folder), fileName);
        // A refused name and a missing file both mean "not here" and lead on to the next folder.
        if (!path || !KeyMappingFiles::isFile(*path))
            continue;
        Result<ImportedKeyMappingPlan> plan = readPlan(*path, fileName, packageName, source);
        // A file that exists but does not parse ends the search with its error; the package is not
        // tried as a substitute.
        if (const Error* error = failure(plan))
            return *error;
        return std::optional<ImportedKeyMappingPlan>(std::get<ImportedKeyMappingPlan>(std::move(plan)));
    }
    return std::optional<ImportedKeyMappingPlan>();
}

// Writes the data, selects the plan and returns it as read back from the file. A plan already
// stored under the resulting name is replaced.
Result<ImportedKeyMappingPlan> KeyMappingConfigManager::saveCustomPlanNow(
    const QByteArray& data, const QString& packageName, const std::optional<QString>& preferredName) const
{
    const QString fileName = customPlanFileName(packageName, preferredName);
    Result<QString> folder = storageFolder(customFolderName, true);
    if (const Error* error = failure(folder))
        return *error;
    const QString path = QDir(std::get<QString>(folder)).filePath(fileName);
    if (auto error = KeyMappingFiles::writeAtomically(path, data))
        return *error;
    // Done after the plan file is in place, so the selection never names a plan whose writing
    // failed.
    if (auto error = writeSelectedPlan(packageName, fileName))
        return *error;
    return readPlan(path, fileName, packageName, KeyMappingPlanSource::custom);
}

// Renames the file and carries the selection along. The result is parsed from the file under its
// new name, so fileName and source are up to date.
Result<ImportedKeyMappingPlan> KeyMappingConfigManager::renamePlanNow(
    const ImportedKeyMappingPlan& plan, const QString& newName, const QString& packageName) const
{
    // Package plans lie in the unpacked folder, which is replaced whole when the package is
    // unpacked anew, so only the user's own plans can be renamed.
    if (plan.source != KeyMappingPlanSource::custom)
        return storeError(3);
    const QString trimmed = newName.trimmed();
    if (trimmed.isEmpty())
        return storeError(4);
    Result<QString> custom = storageFolder(customFolderName, true);
    if (const Error* error = failure(custom))
        return *error;
    const QDir folder(std::get<QString>(custom));
    const std::optional<QString> oldPath = fileInFolder(folder.path(), plan.fileName);
    if (!oldPath || !KeyMappingFiles::isFile(*oldPath))
        return storeError(5);
    const QString fileName = customPlanFileName(packageName, trimmed);
    const QString newPath = folder.filePath(fileName);
    // A new name that leads to the same file name skips the move; otherwise the check below would
    // find the plan itself and report a duplicate.
    if (fileName != plan.fileName) {
        // exists() follows links and is false for a dangling one, so links are tested separately
        // to count such a name as taken.
        if (QFileInfo::exists(newPath) || QFileInfo(newPath).isSymLink())
            return storeError(6);
        QFile file(*oldPath);
        if (!file.rename(newPath))
            return Error(QStringLiteral("QFileDevice"), static_cast<int>(file.error()),
                QStringLiteral("无法重命名文件 ") + plan.fileName + QStringLiteral("：") + file.errorString());
    }
    Result<std::optional<QString>> selected = readSelectedPlanFileName(packageName);
    if (const Error* error = failure(selected))
        return *error;
    // With no selection the comparison is false. If this plan was selected, the stored name must
    // change too, or the next load would look for a file that is gone.
    if (std::get<std::optional<QString>>(selected) == plan.fileName) {
        if (auto error = writeSelectedPlan(packageName, fileName))
            return *error;
    }
    return readPlan(newPath, fileName, packageName, KeyMappingPlanSource::custom);
}

// Removes a user plan and clears the selection if it named that plan. A file that is already
// missing counts as deleted, so the call can be repeated.
std::optional<Error> KeyMappingConfigManager::deletePlanNow(
    const ImportedKeyMappingPlan& plan, const QString& packageName) const
{
    if (plan.source != KeyMappingPlanSource::custom)
        return storeError(7);
    Result<QString> custom = storageFolder(customFolderName, true);
    if (const Error* error = failure(custom))
        return *error;
    if (const auto path = fileInFolder(std::get<QString>(custom), plan.fileName)) {
        QFile file(*path);
        // The link test lets a dangling link be removed too; remove() takes away the link itself,
        // not its target.
        if ((file.exists() || QFileInfo(*path).isSymLink()) && !file.remove())
            return Error(QStringLiteral("QFileDevice"), static_cast<int>(file.error()),
                QStringLiteral("无法删除文件 ") + plan.fileName + QStringLiteral("：") + file.errorString());
    }
    Result<std::optional<QString>> selected = readSelectedPlanFileName(packageName);
    if (const Error* error = failure(selected))
        return *error;
    // An empty name is written instead of removing the .smp file; both read back as no selection.
    if (std::get<std::optional<QString>>(selected) == plan.fileName)
        return writeSelectedPlan(packageName, QString());
    return std::nullopt;
}

} // namespace qel
