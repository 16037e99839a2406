// The plan package: finding it, fetching it, unpacking it safely and reading its index.
#include "qel/KeyMapping/Files/KeyMappingConfigManager.h"

#include "qel/KeyMapping/Files/ArchiveListing.h"
#include "qel/KeyMapping/Files/KeyMappingFileNames.h"
#include "qel/KeyMapping/Files/KeyMappingFiles.h"
#include "qel/Platform/Diagnostics.h"
#include "qel/Platform/FileTree.h"
#include "qel/Platform/FileWriter.h"
#include "qel/Platform/FolderContents.h"
#include "qel/Platform/Process.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTemporaryDir>

#include <future>

namespace qel {

namespace {

// Turns a game's package name into an ordered plan list, getting the shared plan package ready on
// demand. plansFor asks packagePlans, which goes through readablePackage to find or download the
// archive, unpack it and load its index, then parses each matching plan. The user's own plans and
// the stored selection are merged in afterwards. cachedIndex_ holds the prepared index between
// calls and must be filled before matching, while packageUnpackedAgain_ limits repair to one
// attempt. Trouble with the package is reported beside the other plans instead of failing the
// load.
Error downloadError(const QString& reason)
{
    return Error(KeyMappingConfigManager::errorDomain, 1,
        QStringLiteral("下载 ") + KeyMappingConfigManager::rccFileName + QStringLiteral(" 失败：") + reason);
}

// Its errorDomain is a signal: ensureExtractedPackage deletes a stored archive only for errors of
// that domain. Failures that are not the archive's fault, such as a missing bsdtar, must keep
// using another domain.
Error unpackError()
{
    return Error(KeyMappingConfigManager::errorDomain, 2, QStringLiteral("按键配置包解压失败"));
}

// An index larger than this is read from the unpacked file rather than kept by the listing.
constexpr qint64 largestListedIndex = 16 * 1024 * 1024;

// The index with its patterns prepared; entries without a pattern or a file name are left out.
Result<KMPIndexMatcher> preparedIndex(const QByteArray& data)
{
    // Undecodable data is an error, which makes readablePackage unpack again. An index that
    // decodes but has no usable entry is still a success and simply matches nothing.
    Result<KMPDirectory> directory = KMPDirectory::decode(data);
    if (const Error* error = failure(directory))
        return *error;
    QList<KMPIndexEntry> entries;
    for (const KMPIndexEntry& entry : std::get<KMPDirectory>(directory).kmps) {
        if (!entry.packageNamePattern.isEmpty() && !entry.fileName.isEmpty())
            entries.append(entry);
    }
    return KMPIndexMatcher(entries);
}

// The first entry that could write outside the folder or is not a plain file or folder
// (a link, a device, a pipe).
std::optional<QString> unsafeEntry(const QList<ArchiveEntry>& entries)
{
    // Works on the listing alone, so a refused archive has written nothing to disk. The returned
    // text goes to the diagnostics line.
    for (const ArchiveEntry& entry : entries) {
        if ((entry.kind != ArchiveEntry::Kind::file && entry.kind != ArchiveEntry::Kind::folder)
            || FolderContents::escapesFolder(entry.name))
            return entry.text();
    }
    return std::nullopt;
}

} // namespace

// Tries the cheapest source first: the bundled archive, then a stored download, then the network.
// A stored file is used as it is, without asking the server for a newer one.
Result<QString> KeyMappingConfigManager::locateOrDownloadArchive()
{
    const QString bundled = configuration_.bundledArchivePath;
    if (KeyMappingFiles::isFile(bundled))
        return bundled;
    Result<QString> root = keyMappingRoot(true);
    if (const Error* error = failure(root))
        return *error;
    const QString stored = QDir(std::get<QString>(root)).filePath(rccFileName);
    if (KeyMappingFiles::isFile(stored))
        return stored;
    return downloadArchive(std::get<QString>(root));
}

// Blocks the calling thread until the transfer ends, then stores the body under root and returns
// its path. Every failure is wrapped by downloadError.
Result<QString> KeyMappingConfigManager::downloadArchive(const QString& root)
{
    // Checked before a request is made, so a plain http address or one without a host never
    // reaches the network.
    if (rccDownloadURL_.scheme() != QLatin1String("https") || rccDownloadURL_.host().isEmpty())
        return downloadError(QStringLiteral("只能通过 HTTPS 下载：") + rccDownloadURL_.toDisplayString());
    // The work queue has no event loop of its own: the download runs one while it lasts.
    QNetworkAccessManager network;
    QNetworkRequest request(rccDownloadURL_);
    // A transfer that makes no progress for this long is aborted, which also emits finished; that
    // is what lets loop.exec() return when a server stalls.
    request.setTransferTimeout(configuration_.downloadTimeoutMs);
    QNetworkReply* reply = network.get(request);
    QEventLoop loop;
    // Connected before the loop starts, so the signal that ends the loop cannot be missed.
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    loop.exec();
    // Owned from here on so that each return below frees the reply. Being declared after network,
    // it is destroyed first, while the manager that is its parent still exists.
    const std::unique_ptr<QNetworkReply> owned(reply);
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // Transport errors come first because a failed connection has no status and would only read as
    // 0.
    if (reply->error() != QNetworkReply::NoError)
        return downloadError(reply->errorString());
    // Catches replies that carry no error but are not a success either, such as a redirect that
    // was not followed. Stored, such a body would be taken for the archive on the next load.
    if (status < 200 || status >= 300)
        return downloadError(QStringLiteral("HTTP %1").arg(status));
    const QString stored = QDir(root).filePath(rccFileName);
    if (auto error = KeyMappingFiles::writeAtomically(stored, reply->readAll()))
        return downloadError(error->localizedDescription());
    return stored;
}

// Returns the folder of the unpacked package, doing the work only when needed.
Result<QString> KeyMappingConfigManager::ensureExtractedPackage()
{
    Result<QString> extraction = storageFolder(extractionFolderName, true);
    if (const Error* error = failure(extraction))
        return *error;
    const QString folder = std::get<QString>(extraction);
    // The index file serves as the mark of a finished unpacking. That holds because unpackArchive
    // moves a folder into place only after finding the index in it.
    if (KeyMappingFiles::isFile(QDir(folder).filePath(indexFileName)))
        return folder;
    Result<QString> archive = locateOrDownloadArchive();
    if (const Error* error = failure(archive))
        return *error;
    const QString archivePath = std::get<QString>(archive);
    if (auto error = unpackArchive(archivePath, folder)) {
        // A stored package that does not unpack is fetched anew by the next load.
        if (archivePath != configuration_.bundledArchivePath && error->domain == errorDomain)
            QFile::remove(archivePath);
        return *error;
    }
    return folder;
}

// Lists, checks, unpacks to a staging folder, checks again and only then swaps the folders. Any
// failure before the swap leaves the target folder as it was.
std::optional<Error> KeyMappingConfigManager::unpackArchive(const QString& archive, const QString& folder)
{
    const QString bsdtar = configuration_.bsdtarProgram;
    if (!QFileInfo(bsdtar).isExecutable())
        return Error(QStringLiteral("Process"), 0, QStringLiteral("无法启动 ") + bsdtar);
    // One pass yields both the entry names and, if it is not too large, the bytes of the index.
    const std::optional<ArchiveListing> listing = listArchive(archive, indexFileName, largestListedIndex);
    if (!listing)
        return unpackError();
    if (const auto entry = unsafeEntry(listing->entries)) {
        Diagnostics::line(QStringLiteral("[keymapping] refuse unsafe package entry=") + *entry);
        return unpackError();
    }
    // A fresh staging folder beside the target; it takes the target's place only complete.
    QTemporaryDir staging(
        QFileInfo(folder).absolutePath() + QStringLiteral("/.") + extractionFolderName + QStringLiteral("-XXXXXX"));
    if (!staging.isValid())
        return Error(QStringLiteral("QFileDevice"), QFileDevice::WriteError,
            QStringLiteral("无法创建文件夹：") + staging.errorString());
    // bsdtar writes the files while the index, read by the listing, is prepared.
    std::future<Process::Result> unpacking = std::async(std::launch::async, [&] {
        // The two options make the files belong to the current user and apply the usual permission
        // mask instead of what the archive recorded. The lambda uses locals by reference, which
        // works because the result is awaited before this function can return.
        return Process::run(bsdtar,
            { QStringLiteral("-xf"), archive, QStringLiteral("-C"), staging.path(), QStringLiteral("--no-same-owner"),
                QStringLiteral("--no-same-permissions") });
    });
    // Stays empty when the listing kept no index; loadIndex then reads the unpacked file later.
    std::optional<Result<KMPIndexMatcher>> listedIndex;
    if (listing->kept)
        listedIndex = preparedIndex(*listing->kept);
    // Waits for bsdtar before looking into the staging folder. A bad listed index does not return
    // early, so the wait is always reached.
    const Process::Result unpacked = unpacking.get();
    if (!unpacked.started)
        return Error(QStringLiteral("Process"), 0,
            QStringLiteral("无法启动 ") + bsdtar + QStringLiteral("：") + QString::fromUtf8(unpacked.standardError));
    // A good exit code is not enough: the index must exist, and the files on disk are searched for
    // symbolic links even though the listing was checked, as the archive is read a second time for
    // unpacking.
    if (!unpacked.succeeded() || !KeyMappingFiles::isFile(QDir(staging.path()).filePath(indexFileName))
        || FolderContents::firstSymbolicLink(staging.path()))
        return unpackError();
    // The target must be gone before the rename, which does not replace a folder. If the rename
    // then fails, no index is left in place and the next load unpacks again.
    if (auto error = FileTree::removeItem(folder))
        return error;
    if (!QDir().rename(staging.path(), folder))
        return Error(
            QStringLiteral("QFileDevice"), QFileDevice::RenameError, QStringLiteral("无法移动文件夹：") + folder);
    // The staging path has become the target, so there is nothing left for the destructor to clean
    // up. On the earlier returns it still removes the partial files.
    staging.setAutoRemove(false);
    // The prepared index stands for the unpacked one unless the archive changed in between.
    if (listedIndex && !failure(*listedIndex)) {
        // Compares byte for byte. A difference or a read error is not a failure; cachedIndex_ is
        // just not set here and loadIndex reads the file.
        const Result<QByteArray> unpackedIndex = KeyMappingFiles::read(QDir(folder).filePath(indexFileName));
        if (!failure(unpackedIndex) && std::get<QByteArray>(unpackedIndex) == *listing->kept)
            cachedIndex_.emplace(std::get<KMPIndexMatcher>(std::move(*listedIndex)));
    }
    return std::nullopt;
}

// Fills cachedIndex_ unless it is already set, in which case the folder is not looked at.
std::optional<Error> KeyMappingConfigManager::loadIndex(const QString& folder)
{
    if (cachedIndex_)
        return std::nullopt;
    Result<QByteArray> data = KeyMappingFiles::read(QDir(folder).filePath(indexFileName));
    if (const Error* error = failure(data))
        return *error;
    Result<KMPIndexMatcher> index = preparedIndex(std::get<QByteArray>(data));
    if (const Error* error = failure(index))
        return *error;
    // Set only after reading and decoding succeeded, so a failed attempt can be repeated once the
    // package is unpacked anew.
    cachedIndex_.emplace(std::get<KMPIndexMatcher>(std::move(index)));
    return std::nullopt;
}

// Gives no value for a plan that cannot be used, after logging why, so one broken file does not
// hide the other plans of the game.
std::optional<ImportedKeyMappingPlan> KeyMappingConfigManager::loadPackagePlan(
    const KMPIndexEntry& entry, const QString& folder, const QString& packageName) const
{
    auto skip = [&](const Error& error) {
        Diagnostics::line(QStringLiteral("[keymapping] skip invalid plan package=") + packageName
            + QStringLiteral(" file=") + entry.fileName + QStringLiteral(" error=") + error.localizedDescription());
        return std::nullopt;
    };
    // The file name comes from the index, so it is checked to stay within the folder before it is
    // opened.
    const std::optional<QString> path = fileInFolder(folder, entry.fileName);
    if (!path)
        return skip(Error(QStringLiteral("QFileDevice"), QFileDevice::OpenError,
            QStringLiteral("方案文件名不安全：") + entry.fileName));
    Result<QByteArray> data = KeyMappingFiles::read(*path);
    if (const Error* error = failure(data))
        return skip(*error);
    // The plan records the pattern of its index entry, not the package name that matched it.
    Result<ImportedKeyMappingPlan> plan = parsePlan(
        std::get<QByteArray>(data), entry.fileName, entry.packageNamePattern, KeyMappingPlanSource::packageConfigs);
    if (const Error* error = failure(plan))
        return skip(*error);
    return std::get<ImportedKeyMappingPlan>(std::move(plan));
}

// Prepares a matcher for the given entries on each call and does not drop incomplete ones as
// preparedIndex does. Loading goes through cachedIndex_ instead, which is prepared once.
QList<KMPIndexEntry> KeyMappingConfigManager::matchIndexEntries(
    const QString& packageName, const QList<KMPIndexEntry>& entries)
{
    return KMPIndexMatcher(entries).match(packageName);
}

// On success cachedIndex_ is set, which packagePlans relies on. Only an unreadable index starts a
// repair; a failure to download or unpack is returned at once.
Result<QString> KeyMappingConfigManager::readablePackage()
{
    Result<QString> extracted = ensureExtractedPackage();
    if (const Error* error = failure(extracted))
        return *error;
    const QString folder = std::get<QString>(extracted);
    std::optional<Error> error = loadIndex(folder);
    // Ends here if the index loaded or if a repair was already tried. Without the flag, a source
    // that is itself damaged would be unpacked again on each load.
    if (!error || packageUnpackedAgain_)
        return error ? Result<QString>(*error) : folder;
    // A torn or damaged index: the package is unpacked anew from its source, and the
    // damaged copy kept aside rather than trusted for good.
    packageUnpackedAgain_ = true;
    const std::optional<QString> aside = FileWriter::setAside(folder);
    Diagnostics::line(QStringLiteral("[keymapping] unreadable package index error=") + error->localizedDescription()
        + QStringLiteral(" set aside=") + aside.value_or(QStringLiteral("(failed)")));
    // If the folder could not be moved, ensureExtractedPackage would find its index file and
    // return the same damaged copy, so the first error is given back instead.
    if (!aside)
        return *error;
    extracted = ensureExtractedPackage();
    if (const Error* unpackError = failure(extracted))
        return *unpackError;
    // Returns at once when unpackArchive has already put the listed index into cachedIndex_.
    if ((error = loadIndex(folder)))
        return *error;
    return folder;
}

// Plans come in the order in which the matcher returns their entries. No match is an empty list,
// not an error.
Result<QList<ImportedKeyMappingPlan>> KeyMappingConfigManager::packagePlans(const QString& packageName)
{
    Result<QString> package = readablePackage();
    if (const Error* error = failure(package))
        return *error;
    QList<ImportedKeyMappingPlan> plans;
    for (const KMPIndexEntry& entry : cachedIndex_->match(packageName)) {
        if (auto plan = loadPackagePlan(entry, std::get<QString>(package), packageName))
            plans.append(std::move(*plan));
    }
    return plans;
}

// Puts the chosen plan first, then the user's plans, then those of the package. Failing to read
// the user's plans or the selection fails the call, while a package failure is only noted in
// packageError.
Result<KeyMappingLoadedPlans> KeyMappingConfigManager::plansFor(const QString& packageName)
{
    KeyMappingLoadedPlans loaded;
    QList<ImportedKeyMappingPlan> packagePlanList;
    // Without a game there is nothing to match, so the package is neither downloaded nor unpacked
    // for this name.
    if (packageName != noGamePackageName) {
        Result<QList<ImportedKeyMappingPlan>> fromPackage = packagePlans(packageName);
        if (const Error* error = failure(fromPackage)) {
            loaded.packageError = *error;
            Diagnostics::line(QStringLiteral("[keymapping] package plans unavailable package=") + packageName
                + QStringLiteral(" error=") + error->localizedDescription());
        } else {
            packagePlanList = std::get<QList<ImportedKeyMappingPlan>>(std::move(fromPackage));
        }
    }
    Result<QList<ImportedKeyMappingPlan>> custom = loadCustomPlans(packageName);
    if (const Error* error = failure(custom))
        return *error;
    Result<std::optional<QString>> selected = readSelectedPlanFileName(packageName);
    if (const Error* error = failure(selected))
        return *error;

    QList<ImportedKeyMappingPlan>& plans = loaded.plans;
    // User plans go first, so the search below prefers one of them over a package plan with the
    // same file name.
    plans = std::get<QList<ImportedKeyMappingPlan>>(std::move(custom)) + packagePlanList;
    const std::optional<QString>& selectedName = std::get<std::optional<QString>>(selected);
    if (!selectedName)
        return loaded;
    auto hasSelectedName = [&](const ImportedKeyMappingPlan& plan) { return plan.fileName == *selectedName; };
    // The selected file may exist without being in the list, for instance a package plan whose
    // pattern does not match this game. It is then loaded by name, looking into the package folder
    // only if the package gave no error.
    if (std::none_of(plans.begin(), plans.end(), hasSelectedName)) {
        Result<std::optional<ImportedKeyMappingPlan>> found
            = loadPlanFile(*selectedName, packageName, !loaded.packageError);
        if (const Error* error = failure(found))
            return *error;
        // A selection whose file no longer exists is passed over, and the list keeps its order.
        if (const auto& plan = std::get<std::optional<ImportedKeyMappingPlan>>(found))
            plans.prepend(*plan);
    }
    const auto first = std::find_if(plans.begin(), plans.end(), hasSelectedName);
    // Moves the selected plan to the front and keeps the order of the rest: with C selected, A B C
    // D becomes C A B D.
    if (first != plans.end())
        std::rotate(plans.begin(), first, first + 1);
    return loaded;
}

} // namespace qel
