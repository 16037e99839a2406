// The plan package: finding it, fetching it, unpacking it safely and reading its index.
#include "qel/KeyMapping/Files/KeyMappingConfigManager.h"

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
#include <QRegularExpression>
#include <QTemporaryDir>

namespace qel {

namespace {

Error downloadError(const QString& reason)
{
    return Error(KeyMappingConfigManager::errorDomain, 1,
        QStringLiteral("下载 ") + KeyMappingConfigManager::rccFileName + QStringLiteral(" 失败：") + reason);
}

Error unpackError()
{
    return Error(KeyMappingConfigManager::errorDomain, 2, QStringLiteral("按键配置包解压失败"));
}

// An entry of the archive as bsdtar's long listing shows it: the type letter of its mode
// and its name (unusual characters escaped), followed for a link by " -> " or " link to "
// and the target.
struct ArchiveEntry {
    QChar type;
    QString text;
};

// One listing gives both the names and the types. Owners and groups as numbers (their names
// come from the archive and may hold spaces and line breaks) and dates in the C locale make
// every field before the name one word: mode, links, owner, group, size, month, day, time
// or year.
std::optional<QList<ArchiveEntry>> listArchive(const QString& bsdtar, const QString& archive)
{
    Process::Options options;
    options.environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
    const Process::Result listed
        = Process::run(bsdtar, { QStringLiteral("-tvf"), archive, QStringLiteral("--numeric-owner") }, options);
    if (!listed.succeeded())
        return std::nullopt;
    static const QRegularExpression entryLine(QStringLiteral("^(\\S)\\S*(?: +\\S+){7} (.*)$"));
    QList<ArchiveEntry> entries;
    for (const QString& line : QString::fromUtf8(listed.standardOutput).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QRegularExpressionMatch match = entryLine.match(line);
        if (!match.hasMatch())
            return std::nullopt;
        entries.append({ match.capturedView(1).at(0), match.captured(2) });
    }
    return entries;
}

// Whichever part of the entry's text is its name: the whole, or what stands before any
// " -> " or " link to " (a name may hold those words itself).
bool mayEscapeFolder(const QString& text)
{
    if (FolderContents::escapesFolder(text))
        return true;
    for (const QLatin1String separator : { QLatin1String(" -> "), QLatin1String(" link to ") }) {
        for (qsizetype at = text.indexOf(separator); at >= 0; at = text.indexOf(separator, at + 1)) {
            if (FolderContents::escapesFolder(text.left(at)))
                return true;
        }
    }
    return false;
}

// The first entry that could write outside the folder or is not a plain file or folder
// (a link, a device, a pipe).
std::optional<QString> unsafeEntry(const QList<ArchiveEntry>& entries)
{
    for (const ArchiveEntry& entry : entries) {
        if ((entry.type != QLatin1Char('-') && entry.type != QLatin1Char('d')) || mayEscapeFolder(entry.text))
            return entry.text;
    }
    return std::nullopt;
}

} // namespace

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

Result<QString> KeyMappingConfigManager::downloadArchive(const QString& root)
{
    if (rccDownloadURL_.scheme() != QLatin1String("https") || rccDownloadURL_.host().isEmpty())
        return downloadError(QStringLiteral("只能通过 HTTPS 下载：") + rccDownloadURL_.toDisplayString());
    // The work queue has no event loop of its own: the download runs one while it lasts.
    QNetworkAccessManager network;
    QNetworkRequest request(rccDownloadURL_);
    request.setTransferTimeout(configuration_.downloadTimeoutMs);
    QNetworkReply* reply = network.get(request);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    loop.exec();
    const std::unique_ptr<QNetworkReply> owned(reply);
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (reply->error() != QNetworkReply::NoError)
        return downloadError(reply->errorString());
    if (status < 200 || status >= 300)
        return downloadError(QStringLiteral("HTTP %1").arg(status));
    const QString stored = QDir(root).filePath(rccFileName);
    if (auto error = KeyMappingFiles::writeAtomically(stored, reply->readAll()))
        return downloadError(error->localizedDescription());
    return stored;
}

Result<QString> KeyMappingConfigManager::ensureExtractedPackage()
{
    Result<QString> extraction = storageFolder(extractionFolderName, true);
    if (const Error* error = failure(extraction))
        return *error;
    const QString folder = std::get<QString>(extraction);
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

std::optional<Error> KeyMappingConfigManager::unpackArchive(const QString& archive, const QString& folder)
{
    const QString bsdtar = configuration_.bsdtarProgram;
    if (!QFileInfo(bsdtar).isExecutable())
        return Error(QStringLiteral("Process"), 0, QStringLiteral("无法启动 ") + bsdtar);
    const std::optional<QList<ArchiveEntry>> entries = listArchive(bsdtar, archive);
    if (!entries)
        return unpackError();
    if (const auto entry = unsafeEntry(*entries)) {
        Diagnostics::line(QStringLiteral("[keymapping] refuse unsafe package entry=") + *entry);
        return unpackError();
    }
    // A fresh staging folder beside the target; it takes the target's place only complete.
    QTemporaryDir staging(
        QFileInfo(folder).absolutePath() + QStringLiteral("/.") + extractionFolderName + QStringLiteral("-XXXXXX"));
    if (!staging.isValid())
        return Error(QStringLiteral("QFileDevice"), QFileDevice::WriteError,
            QStringLiteral("无法创建文件夹：") + staging.errorString());
    const Process::Result unpacked = Process::run(bsdtar,
        { QStringLiteral("-xf"), archive, QStringLiteral("-C"), staging.path(), QStringLiteral("--no-same-owner"),
            QStringLiteral("--no-same-permissions") });
    if (!unpacked.started)
        return Error(QStringLiteral("Process"), 0,
            QStringLiteral("无法启动 ") + bsdtar + QStringLiteral("：") + QString::fromUtf8(unpacked.standardError));
    if (!unpacked.succeeded() || !KeyMappingFiles::isFile(QDir(staging.path()).filePath(indexFileName))
        || FolderContents::firstSymbolicLink(staging.path()))
        return unpackError();
    if (auto error = FileTree::removeItem(folder))
        return error;
    if (!QDir().rename(staging.path(), folder))
        return Error(
            QStringLiteral("QFileDevice"), QFileDevice::RenameError, QStringLiteral("无法移动文件夹：") + folder);
    staging.setAutoRemove(false);
    return std::nullopt;
}

std::optional<Error> KeyMappingConfigManager::loadIndex(const QString& folder)
{
    if (cachedIndex_)
        return std::nullopt;
    Result<QByteArray> data = KeyMappingFiles::read(QDir(folder).filePath(indexFileName));
    if (const Error* error = failure(data))
        return *error;
    Result<KMPDirectory> directory = KMPDirectory::decode(std::get<QByteArray>(data));
    if (const Error* error = failure(directory))
        return *error;
    QList<KMPIndexEntry> entries;
    for (const KMPIndexEntry& entry : std::get<KMPDirectory>(directory).kmps) {
        if (!entry.packageNamePattern.isEmpty() && !entry.fileName.isEmpty())
            entries.append(entry);
    }
    cachedIndex_.emplace(entries);
    return std::nullopt;
}

std::optional<ImportedKeyMappingPlan> KeyMappingConfigManager::loadPackagePlan(
    const KMPIndexEntry& entry, const QString& folder, const QString& packageName) const
{
    auto skip = [&](const Error& error) {
        Diagnostics::line(QStringLiteral("[keymapping] skip invalid plan package=") + packageName
            + QStringLiteral(" file=") + entry.fileName + QStringLiteral(" error=") + error.localizedDescription());
        return std::nullopt;
    };
    const std::optional<QString> path = fileInFolder(folder, entry.fileName);
    if (!path)
        return skip(Error(QStringLiteral("QFileDevice"), QFileDevice::OpenError,
            QStringLiteral("方案文件名不安全：") + entry.fileName));
    Result<QByteArray> data = KeyMappingFiles::read(*path);
    if (const Error* error = failure(data))
        return skip(*error);
    Result<ImportedKeyMappingPlan> plan = parsePlan(
        std::get<QByteArray>(data), entry.fileName, entry.packageNamePattern, KeyMappingPlanSource::packageConfigs);
    if (const Error* error = failure(plan))
        return skip(*error);
    return std::get<ImportedKeyMappingPlan>(std::move(plan));
}

QList<KMPIndexEntry> KeyMappingConfigManager::matchIndexEntries(
    const QString& packageName, const QList<KMPIndexEntry>& entries)
{
    return KMPIndexMatcher(entries).match(packageName);
}

Result<QString> KeyMappingConfigManager::readablePackage()
{
    Result<QString> extracted = ensureExtractedPackage();
    if (const Error* error = failure(extracted))
        return *error;
    const QString folder = std::get<QString>(extracted);
    std::optional<Error> error = loadIndex(folder);
    if (!error || packageUnpackedAgain_)
        return error ? Result<QString>(*error) : folder;
    // A torn or damaged index: the package is unpacked anew from its source, and the
    // damaged copy kept aside rather than trusted for good.
    packageUnpackedAgain_ = true;
    const std::optional<QString> aside = FileWriter::setAside(folder);
    Diagnostics::line(QStringLiteral("[keymapping] unreadable package index error=") + error->localizedDescription()
        + QStringLiteral(" set aside=") + aside.value_or(QStringLiteral("(failed)")));
    if (!aside)
        return *error;
    extracted = ensureExtractedPackage();
    if (const Error* unpackError = failure(extracted))
        return *unpackError;
    if ((error = loadIndex(folder)))
        return *error;
    return folder;
}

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

Result<KeyMappingLoadedPlans> KeyMappingConfigManager::plansFor(const QString& packageName)
{
    KeyMappingLoadedPlans loaded;
    QList<ImportedKeyMappingPlan> packagePlanList;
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
    plans = std::get<QList<ImportedKeyMappingPlan>>(std::move(custom)) + packagePlanList;
    const std::optional<QString>& selectedName = std::get<std::optional<QString>>(selected);
    if (!selectedName)
        return loaded;
    auto hasSelectedName = [&](const ImportedKeyMappingPlan& plan) { return plan.fileName == *selectedName; };
    if (std::none_of(plans.begin(), plans.end(), hasSelectedName)) {
        Result<std::optional<ImportedKeyMappingPlan>> found
            = loadPlanFile(*selectedName, packageName, !loaded.packageError);
        if (const Error* error = failure(found))
            return *error;
        if (const auto& plan = std::get<std::optional<ImportedKeyMappingPlan>>(found))
            plans.prepend(*plan);
    }
    const auto first = std::find_if(plans.begin(), plans.end(), hasSelectedName);
    if (first != plans.end())
        std::rotate(plans.begin(), first, first + 1);
    return loaded;
}

} // namespace qel
