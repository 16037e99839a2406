#pragma once

#include "qel/KeyMapping/Files/KMPDirectory.h"
#include "qel/KeyMapping/Files/KMPExport.h"
#include "qel/KeyMapping/Files/KMPFile.h"
#include "qel/KeyMapping/Files/KMPIndexMatcher.h"
#include "qel/KeyMapping/Files/KeyMappingLoadedPlans.h"
#include "qel/KeyMapping/Plan/ImportedKeyMappingPlan.h"
#include "qel/KeyMapping/Plan/KeyMappingItem.h"
#include "qel/Platform/Error.h"
#include "qel/Platform/SerialQueue.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

namespace qel {

// The process-wide store of key-mapping plans: the plan package (a resource of the
// application, a copy kept from an earlier download, or a download), unpacked once with
// bsdtar, its index, the user's own plans and the plan chosen per game. Every file
// operation is one work item on a private serial queue; completions run on the main queue.
class KeyMappingConfigManager {
public:
    struct Configuration {
        QString keyMappingRoot; // empty: the data home's "DIVazaz/keymapping"
        QString bundledArchivePath; // empty: the application's resource "package_configs_1005.rcc"
        QUrl rccDownloadURL; // empty: the resource base URL + "/vqkfile/package_configs_1005.rcc"
        QString bsdtarProgram = QStringLiteral("/usr/bin/bsdtar");
        int downloadTimeoutMs = 60000; // no byte for this long ends the download
    };

    KeyMappingConfigManager();
    explicit KeyMappingConfigManager(Configuration configuration);
    ~KeyMappingConfigManager();
    KeyMappingConfigManager(const KeyMappingConfigManager&) = delete;
    KeyMappingConfigManager& operator=(const KeyMappingConfigManager&) = delete;
    static KeyMappingConfigManager& shared();

    static constexpr double logicSize = 10000.0;
    static inline const QString rccFileName = QStringLiteral("package_configs_1005.rcc");
    static inline const QString keyMappingFolderName = QStringLiteral("keymapping");
    static inline const QString extractionFolderName = QStringLiteral("package_configs_1005");
    static inline const QString selectedFolderName = QStringLiteral("selected");
    static inline const QString customFolderName = QStringLiteral("custom");
    static inline const QString indexFileName = QStringLiteral("dir_kmps.dir");
    static inline const QString errorDomain = QStringLiteral("KeyMappingConfigManager");

    const QUrl& rccDownloadURL() const { return rccDownloadURL_; }

    using PlansCompletion = std::function<void(Result<KeyMappingLoadedPlans>)>;
    using PlanCompletion = std::function<void(Result<ImportedKeyMappingPlan>)>;
    using DoneCompletion = std::function<void(std::optional<Error>)>;

    // The plans for a game: the user's plans, then the package's matching plans, the
    // chosen one first. A package that cannot be had leaves out only its own plans and says
    // why; a failing step of the user's plans fails the whole load.
    void loadPlans(const QString& packageName, PlansCompletion completion);
    // Remembers the plan as the game's choice; a failure is only logged.
    void saveSelectedPlan(const ImportedKeyMappingPlan& plan, const QString& packageName);
    // Writes plan-file bytes as a user plan of the game and makes it the game's choice.
    void saveCustomPlan(const QByteArray& data, const QString& packageName, const std::optional<QString>& preferredName,
        PlanCompletion completion);
    void renamePlan(const ImportedKeyMappingPlan& plan, const QString& newName, const QString& packageName,
        PlanCompletion completion);
    void deletePlan(const ImportedKeyMappingPlan& plan, const QString& packageName, DoneCompletion completion);

    // Removes, on the work queue, what saves and unpackings cut short by the end of a process
    // left in the store's folders. Only the running client calls it.
    void removeLeftovers();

    // Plan files and the model, both ways; pure.
    static Result<ImportedKeyMappingPlan> parsePlan(
        const QByteArray& data, const QString& fileName, const QString& packagePattern, KeyMappingPlanSource source);
    static QList<ImportedKeyMapping> convertWindowsMapping(const WindowsKeyboardMapping& mapping);
    static ImportedMouseConfiguration makeMouseConfiguration(const QList<WindowsKeyboardMapping>& mappings);
    // The plan file of the items and the mouse, with every key it could not hold; fails
    // when a point, radius or factor cannot be written.
    static Result<KMPExport> exportKMPData(
        const QList<KeyMappingItem>& items, const ImportedMouseConfiguration& mouseConfiguration);
    static std::optional<QJsonObject> exportKeyMappingItem(const KeyMappingItem& item);
    // What exportKeyMappingItem() cannot write of the item.
    static QList<KMPOmission> exportOmissions(const KeyMappingItem& item);
    static QList<QJsonObject> exportMouseConfiguration(const ImportedMouseConfiguration& mouseConfiguration);
    static QJsonObject logicPointDictionary(QPointF normalizedPoint);

    // The index entries that fit the package name, most fitting first; pure.
    static QList<KMPIndexEntry> matchIndexEntries(const QString& packageName, const QList<KMPIndexEntry>& entries);
    // The user-plan file name for a package and an optional name; never fails.
    static QString customPlanFileName(const QString& packageName, const std::optional<QString>& name);

private:
    // Steps of the work items, on workQueue only.
    Result<QString> keyMappingRoot(bool create) const;
    Result<QString> storageFolder(const QString& folderName, bool create) const;
    Result<QString> locateOrDownloadArchive();
    Result<QString> downloadArchive(const QString& root);
    Result<QString> ensureExtractedPackage();
    std::optional<Error> unpackArchive(const QString& archive, const QString& folder);
    // Reads the index into cachedIndex_, once.
    std::optional<Error> loadIndex(const QString& folder);
    // The unpacked package with its index read: a package whose index does not read is set
    // aside and unpacked again from its source, once per process.
    Result<QString> readablePackage();
    Result<QList<ImportedKeyMappingPlan>> packagePlans(const QString& packageName);
    std::optional<ImportedKeyMappingPlan> loadPackagePlan(
        const KMPIndexEntry& entry, const QString& folder, const QString& packageName) const;
    Result<KeyMappingLoadedPlans> plansFor(const QString& packageName);

    std::optional<Error> writeSelectedPlan(const QString& packageName, const QString& fileName) const;
    Result<std::optional<QString>> readSelectedPlanFileName(const QString& packageName) const;
    Result<QList<ImportedKeyMappingPlan>> loadCustomPlans(const QString& packageName) const;
    // Looks in the user's plans, then (when `inPackage`) in the unpacked package.
    Result<std::optional<ImportedKeyMappingPlan>> loadPlanFile(
        const QString& fileName, const QString& packageName, bool inPackage = true) const;
    Result<ImportedKeyMappingPlan> saveCustomPlanNow(
        const QByteArray& data, const QString& packageName, const std::optional<QString>& preferredName) const;
    Result<ImportedKeyMappingPlan> renamePlanNow(
        const ImportedKeyMappingPlan& plan, const QString& newName, const QString& packageName) const;
    std::optional<Error> deletePlanNow(const ImportedKeyMappingPlan& plan, const QString& packageName) const;

    Configuration configuration_;
    QUrl rccDownloadURL_;
    // The index, with its patterns prepared: read once per process.
    std::optional<KMPIndexMatcher> cachedIndex_;
    bool packageUnpackedAgain_ = false;
    // Last, so that it is destroyed first: pending work finishes while the fields exist.
    std::unique_ptr<SerialQueue> workQueue_;
};

} // namespace qel
