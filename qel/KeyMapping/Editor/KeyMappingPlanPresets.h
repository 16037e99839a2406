#pragma once

#include "qel/KeyMapping/Plan/ImportedKeyMappingPlan.h"

#include <QList>
#include <QString>

#include <optional>

namespace qel {

// One item of the plan pop-up: its title and the identifier of its plan (none for the
// placeholder shown when there is no plan).
struct KeyMappingPresetMenuItem {
    QString title;
    std::optional<QString> identifier;

    bool operator==(const KeyMappingPresetMenuItem&) const = default;
};

// The plan pop-up's contents: its items, whether it can be used and the selected item (-1:
// none, the pop-up shows `unsavedPlanTitle`).
struct KeyMappingPresetMenu {
    QList<KeyMappingPresetMenuItem> items;
    bool enabled = false;
    int selectedIndex = 0;

    bool operator==(const KeyMappingPresetMenu&) const = default;
};

// How the plans offered for the current game are named, listed and saved under. Pure.
namespace KeyMappingPlanPresets {

inline const QString placeholderTitle = QStringLiteral("预设方案");
inline const QString unsavedPlanTitle = QStringLiteral("未保存的方案");
inline const QString customPlanName = QStringLiteral("自定义方案");
inline const QString customSuffix = QStringLiteral("（自定义）");

// The plan's file name without its extension, trimmed; a custom plan of the auto-loaded
// package also loses that package's prefix (or becomes "自定义方案" when it is nothing more).
QString planDisplayName(const ImportedKeyMappingPlan& plan, const std::optional<QString>& autoLoadedPackageName);
// The auto-loaded package trimmed, or the no-game package when there is none.
QString packageNameForSaving(const std::optional<QString>& autoLoadedPackageName);
// One item per plan, in order, selecting the first plan with `selecting`, the plan being
// edited (else none: a new plan, or one that is no longer offered); without plans the disabled
// placeholder alone.
KeyMappingPresetMenu presetMenu(const QList<ImportedKeyMappingPlan>& plans,
    const std::optional<QString>& autoLoadedPackageName, const std::optional<QString>& selecting);
// Rename and delete are for custom plans only.
bool planActionsEnabled(const std::optional<ImportedKeyMappingPlan>& selectedPlan);

} // namespace KeyMappingPlanPresets

} // namespace qel
