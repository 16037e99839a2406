/*
 * Derives the plan pop-up's contents and the package a plan is saved under from the arguments
 * alone, keeping no state. presetMenu runs planDisplayName over the plans, so a title can be
 * shorter than the file name while the identifier stays the plan's own.
 */
#include "qel/KeyMapping/Editor/KeyMappingPlanPresets.h"

#include "qel/KeyMapping/Files/KeyMappingFileNames.h"

namespace qel::KeyMappingPlanPresets {

QString planDisplayName(const ImportedKeyMappingPlan& plan, const std::optional<QString>& autoLoadedPackageName)
{
    QString name = deletingPathExtension(plan.fileName).trimmed();
    if (plan.source == KeyMappingPlanSource::custom && autoLoadedPackageName && !autoLoadedPackageName->isEmpty()) {
        const QString& package = *autoLoadedPackageName;
        const QString sanitized = sanitizedFileName(package);
        // The prefix may stand in the file name raw or sanitized, so both are tried. With package
        // com.a.b, com.a.b_Main becomes Main, and com.a.b alone becomes the custom name.
        if (name.startsWith(package + QLatin1Char('_')))
            name = name.mid(package.size() + 1);
        else if (name.startsWith(sanitized + QLatin1Char('_')))
            name = name.mid(sanitized.size() + 1);
        else if (name == package || name == sanitized)
            name = customPlanName;
    }
    // Catches a name emptied by the steps above, such as com.a.b_ with nothing after the
    // underscore.
    return name.isEmpty() ? customPlanName : name;
}

QString packageNameForSaving(const std::optional<QString>& autoLoadedPackageName)
{
    const QString trimmed = autoLoadedPackageName.value_or(QString()).trimmed();
    return trimmed.isEmpty() ? noGamePackageName : trimmed;
}

KeyMappingPresetMenu presetMenu(const QList<ImportedKeyMappingPlan>& plans,
    const std::optional<QString>& autoLoadedPackageName, const std::optional<QString>& selecting)
{
    KeyMappingPresetMenu menu;
    if (plans.isEmpty()) {
        // The menu's defaults, disabled and index 0, leave this item showing.
        menu.items.append({ placeholderTitle, std::nullopt });
        return menu;
    }
    menu.enabled = true;
    // The plan being edited, when it is one of them; none for a new plan.
    menu.selectedIndex = -1;
    for (const ImportedKeyMappingPlan& plan : plans) {
        QString title = planDisplayName(plan, autoLoadedPackageName);
        if (plan.source == KeyMappingPlanSource::custom)
            title += customSuffix;
        menu.items.append({ title, plan.identifier() });
    }
    for (qsizetype index = 0; selecting && index < menu.items.size(); ++index) {
        // The first match wins if identifiers repeat.
        if (menu.items[index].identifier == selecting) {
            menu.selectedIndex = int(index);
            break;
        }
    }
    return menu;
}

bool planActionsEnabled(const std::optional<ImportedKeyMappingPlan>& selectedPlan)
{
    return selectedPlan && selectedPlan->source == KeyMappingPlanSource::custom;
}

} // namespace qel::KeyMappingPlanPresets
