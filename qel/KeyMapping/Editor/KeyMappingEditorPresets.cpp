/*
 * Keeps the plan pop-up in step with the model and finds the plans of the game being played. The
 * search is a chain: matchCurrentGame asks for the foreground package, handleActivePackageName
 * settles which package to load, loadKeyMappingPlans queries the store, and
 * handleLoadedKeyMappingPlans applies the first plan. Both answers come through callbacks that do
 * nothing once the editor is gone.
 */
#include "qel/KeyMapping/Editor/KeyMappingEditor.h"

#include "qel/KeyMapping/Editor/KeyMappingPanelView.h"
#include "qel/KeyMapping/Editor/KeyMappingPlanPresets.h"
#include "qel/KeyMapping/Editor/KeyMappingViewModel.h"
#include "qel/KeyMapping/Files/KeyMappingConfigManager.h"
#include "qel/Streaming/CloudPhoneCommunicator.h"

namespace qel {

void KeyMappingEditor::rebuildPresetPopup(const std::optional<QString>& identifier)
{
    if (!keyMappingPanelView_)
        return;
    keyMappingPanelView_->setPresetMenu(
        KeyMappingPlanPresets::presetMenu(model_.matchingPlans, model_.autoLoadedPackageName, identifier));
    // Must follow setPresetMenu, because the buttons are enabled by the plan selected in the menu
    // just set.
    updatePlanActionButtons();
}

void KeyMappingEditor::updatePlanActionButtons()
{
    if (keyMappingPanelView_)
        keyMappingPanelView_->setPlanActionsEnabled(KeyMappingPlanPresets::planActionsEnabled(selectedPresetPlan()));
}

// The selection is read from the pop-up, not from the model's selectedPlanIdentifier. With the
// panel closed there is therefore none, and rename and delete do nothing.
std::optional<ImportedKeyMappingPlan> KeyMappingEditor::selectedPresetPlan() const
{
    if (!keyMappingPanelView_)
        return std::nullopt;
    return model_.plan(keyMappingPanelView_->selectedPresetIdentifier());
}

QString KeyMappingEditor::planDisplayName(const ImportedKeyMappingPlan& plan) const
{
    return KeyMappingPlanPresets::planDisplayName(plan, model_.autoLoadedPackageName);
}

QString KeyMappingEditor::packageNameForSaving() const
{
    return KeyMappingPlanPresets::packageNameForSaving(model_.autoLoadedPackageName);
}

void KeyMappingEditor::matchCurrentGame()
{
    if (!model_.keyMappings.isEmpty())
        return;
    model_.keyMappingStatusText = QStringLiteral("正在匹配当前游戏...");
    refreshKeyMappingPanel();
    QPointer<KeyMappingEditor> weak(this);
    host_.communicator().fetchActivePackageName(
        deviceKey(), [weak](const std::optional<QString>& packageName, const std::optional<Error>& error) {
            if (weak)
                weak->handleActivePackageName(packageName, error);
        });
}

void KeyMappingEditor::handleActivePackageName(
    const std::optional<QString>& packageName, const std::optional<Error>& error)
{
    // A missing name and an empty one are treated alike: the reason is shown, and the plans kept
    // under noGamePackageName are loaded instead.
    if (!packageName || packageName->isEmpty()) {
        model_.showPackageNameUnavailable(noGamePackageName, error);
        loadKeyMappingPlans(noGamePackageName);
        return;
    }
    // The search starts only with an empty edited list, so this holds when mappings arrived while
    // the phone was being asked. Loading again would replace them with the first plan.
    if (model_.autoLoadedPackageName == *packageName && !model_.keyMappings.isEmpty()
        && !model_.matchingPlans.isEmpty()) {
        // The game's plans are in force already.
        rebuildPresetPopup(model_.selectedPlanIdentifier);
        model_.keyMappingStatusText = QStringLiteral("已应用当前游戏方案：") + *packageName;
        refreshKeyMappingPanel();
        return;
    }
    loadKeyMappingPlans(*packageName);
}

void KeyMappingEditor::loadKeyMappingPlans(const QString& packageName)
{
    QPointer<KeyMappingEditor> weak(this);
    store_.loadPlans(packageName, [weak, packageName](const Result<KeyMappingLoadedPlans>& result) {
        if (weak)
            weak->handleLoadedKeyMappingPlans(packageName, result);
    });
}

void KeyMappingEditor::handleLoadedKeyMappingPlans(
    const QString& packageName, const Result<KeyMappingLoadedPlans>& result)
{
    if (const Error* error = failure(result)) {
        model_.showPlanLoadFailure(*error);
        rebuildPresetPopup(std::nullopt);
    } else {
        const QList<ImportedKeyMappingPlan>& plans = std::get<KeyMappingLoadedPlans>(result).plans;
        // Assigned before the pop-up is rebuilt, since the menu is made from this list.
        model_.matchingPlans = plans;
        rebuildPresetPopup(std::nullopt);
        if (plans.isEmpty()) {
            model_.showNoPlans(packageName);
        } else {
            model_.applyPlan(plans.first(), packageName, int(plans.size()), false, true);
            // Built a second time to select the plan just applied; the rebuild above serves an
            // empty list.
            rebuildPresetPopup(plans.first().identifier());
        }
        // A package error can accompany plans that did load, so it is reported after they are
        // applied and does not prevent that.
        if (const auto& packageError = std::get<KeyMappingLoadedPlans>(result).packageError)
            model_.showPackageFailure(*packageError);
    }
    refreshKeyMappingPanel();
}

} // namespace qel
