/*
 * Finds the plans for the game running on the phone, applies the first of them and keeps the
 * preset popup in step. matchCurrentGame asks for the active package name, handleActivePackageName
 * decides whether plans must be loaded, and handleLoadedKeyMappingPlans puts the result into the
 * view model. Both requests answer through callbacks that do nothing once the controller is gone.
 * All of this also works with the panel closed, because the popup and panel updates then return
 * early.
 */
#include "qel/Home/AspectRatioWindowController.h"

#include "qel/KeyMapping/Editor/KeyMappingPanelView.h"
#include "qel/KeyMapping/Editor/KeyMappingPlanPresets.h"
#include "qel/KeyMapping/Files/KeyMappingConfigManager.h"
#include "qel/Streaming/CloudPhoneCommunicator.h"

namespace qel {

KeyMappingConfigManager& AspectRatioWindowController::keyMappingStore() const
{
    return services_.keyMappingStore ? *services_.keyMappingStore : KeyMappingConfigManager::shared();
}

// Fills the popup from the model's plans and selects the given identifier; nullopt asks for no
// particular plan. The buttons are updated afterwards because they depend on the popup's new
// selection.
void AspectRatioWindowController::rebuildPresetPopup(const std::optional<QString>& identifier)
{
    if (!keyMappingPanelView_)
        return;
    keyMappingPanelView_->setPresetMenu(KeyMappingPlanPresets::presetMenu(
        keyMappingViewModel_.matchingPlans, keyMappingViewModel_.autoLoadedPackageName, identifier));
    updatePlanActionButtons();
}

void AspectRatioWindowController::updatePlanActionButtons()
{
    if (keyMappingPanelView_)
        keyMappingPanelView_->setPlanActionsEnabled(KeyMappingPlanPresets::planActionsEnabled(selectedPresetPlan()));
}

// Goes by what the popup shows, not by the model's selectedPlanIdentifier, so a menu entry that
// stands for no plan gives nothing.
std::optional<ImportedKeyMappingPlan> AspectRatioWindowController::selectedPresetPlan() const
{
    if (!keyMappingPanelView_)
        return std::nullopt;
    return keyMappingViewModel_.plan(keyMappingPanelView_->selectedPresetIdentifier());
}

QString AspectRatioWindowController::planDisplayName(const ImportedKeyMappingPlan& plan) const
{
    return KeyMappingPlanPresets::planDisplayName(plan, keyMappingViewModel_.autoLoadedPackageName);
}

QString AspectRatioWindowController::packageNameForSaving() const
{
    return KeyMappingPlanPresets::packageNameForSaving(keyMappingViewModel_.autoLoadedPackageName);
}

void AspectRatioWindowController::matchCurrentGame()
{
    // Mappings already loaded, including unsaved edits, are never replaced by a match.
    if (!keyMappingViewModel_.keyMappings.isEmpty())
        return;
    keyMappingViewModel_.keyMappingStatusText = QStringLiteral("正在匹配当前游戏...");
    refreshKeyMappingPanel();
    QPointer<AspectRatioWindowController> weak(this);
    services_.communicator->fetchActivePackageName(
        deviceKey(), [weak](const std::optional<QString>& packageName, const std::optional<Error>& error) {
            if (weak)
                weak->handleActivePackageName(packageName, error);
        });
}

void AspectRatioWindowController::handleActivePackageName(
    const std::optional<QString>& packageName, const std::optional<Error>& error)
{
    // A missing name and an empty one count alike: the plans kept under noGamePackageName are
    // loaded instead, so the user still gets mappings.
    if (!packageName || packageName->isEmpty()) {
        keyMappingViewModel_.showPackageNameUnavailable(noGamePackageName, error);
        loadKeyMappingPlans(noGamePackageName);
        return;
    }
    const KeyMappingViewModel& model = keyMappingViewModel_;
    // All three must hold. The same game with no mappings or no plans, say after an earlier load
    // failed, is loaded again.
    if (model.autoLoadedPackageName == *packageName && !model.keyMappings.isEmpty() && !model.matchingPlans.isEmpty()) {
        // The game's plans are in force already.
        rebuildPresetPopup(model.selectedPlanIdentifier);
        keyMappingViewModel_.keyMappingStatusText = QStringLiteral("已应用当前游戏方案：") + *packageName;
        refreshKeyMappingPanel();
        return;
    }
    loadKeyMappingPlans(*packageName);
}

void AspectRatioWindowController::loadKeyMappingPlans(const QString& packageName)
{
    QPointer<AspectRatioWindowController> weak(this);
    // The name travels with the callback, so the plans are applied under the package they were
    // requested for, even if the model's name has changed since.
    keyMappingStore().loadPlans(
        packageName, [weak, packageName](const KeyMappingResult<KeyMappingLoadedPlans>& result) {
            if (weak)
                weak->handleLoadedKeyMappingPlans(packageName, result);
        });
}

void AspectRatioWindowController::handleLoadedKeyMappingPlans(
    const QString& packageName, const KeyMappingResult<KeyMappingLoadedPlans>& result)
{
    if (const Error* error = failure(result)) {
        keyMappingViewModel_.showPlanLoadFailure(*error);
        rebuildPresetPopup(std::nullopt);
    } else {
        const QList<ImportedKeyMappingPlan>& plans = std::get<KeyMappingLoadedPlans>(result).plans;
        keyMappingViewModel_.matchingPlans = plans;
        // Shows the new plans with none chosen yet; if there is one to apply, the popup is rebuilt
        // below with it selected.
        rebuildPresetPopup(std::nullopt);
        if (plans.isEmpty()) {
            keyMappingViewModel_.showNoPlans(packageName);
        } else {
            // The first plan in the store's order wins. The number of plans goes along: with three
            // found, the model gets 3, whereas a plan picked by hand passes 0.
            keyMappingViewModel_.applyPlan(plans.first(), packageName, int(plans.size()), false, true);
            rebuildPresetPopup(plans.first().identifier());
        }
        // A result can carry plans and a package error together, so the error is reported after
        // the usable plans have been applied.
        if (const auto& packageError = std::get<KeyMappingLoadedPlans>(result).packageError)
            keyMappingViewModel_.showPackageFailure(*packageError);
    }
    refreshKeyMappingPanel();
}

} // namespace qel
