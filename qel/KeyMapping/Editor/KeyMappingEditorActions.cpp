/*
 * Each handler here answers one control of the panel or of the edit popover, and those that edit
 * change the view model first and then refresh the panel, which is drawn from it. Rename, delete
 * and save finish in a callback of the store, which writes the outcome to the status text. Saving
 * runs through three methods: saveKeyMappingsClick exports the edited list and asks about
 * omissions, saveKeyMappingPlan stores it and puts it in force, and finishKeyMappingEditing closes
 * the panel. A modal dialog or a store call can outlast the editor, so a QPointer is checked
 * before the editor is used again.
 */
#include "qel/KeyMapping/Editor/KeyMappingEditor.h"

#include "qel/KeyMapping/Editor/KeyMappingDialogPresenter.h"
#include "qel/KeyMapping/Editor/KeyMappingEditPopover.h"
#include "qel/KeyMapping/Editor/KeyMappingPanelView.h"
#include "qel/KeyMapping/Editor/KeyMappingViewModel.h"
#include "qel/KeyMapping/Files/KeyMappingConfigManager.h"
#include "qel/KeyMapping/Input/KeyMappingInputController.h"
#include "qel/KeyMapping/Plan/KeyMappingSlot.h"

#include <QCheckBox>
#include <QPushButton>
#include <QStringList>

namespace qel {

void KeyMappingEditor::closeKeyMappingPanelClick()
{
    setKeyMappingPanelVisible(false);
}

void KeyMappingEditor::addTapKeyMappingClick()
{
    model_.addMapping(KeyMappingType::tap);
    refreshKeyMappingPanel();
}

void KeyMappingEditor::addMoveKeyMappingClick()
{
    // The new move mapping replaces the old one, whose finger may be down.
    if (model_.addMapping(KeyMappingType::move))
        host_.endKeyMappingInput();
    refreshKeyMappingPanel();
}

void KeyMappingEditor::clearKeyMappingsClick()
{
    model_.resetInputState();
    host_.endKeyMappingInput();
    if (const std::optional<ImportedKeyMappingPlan> plan = model_.selectedOrFirstPlan()) {
        // The status text is written after applyPlan, so the panel shows this message whatever
        // applyPlan left there.
        model_.applyPlan(*plan, packageNameForSaving(), 0, true, false);
        rebuildPresetPopup(plan->identifier());
        model_.keyMappingStatusText = QStringLiteral("已还原到原方案：") + planDisplayName(*plan);
    } else {
        // No plan to go back to: nothing is edited and the mouse does nothing; the keys in
        // force stay until a save.
        model_.keyMappings.clear();
        model_.mouseConfiguration = {};
        model_.appliedMouseConfiguration = {};
        model_.keyMappingStatusText.clear();
        rebuildPresetPopup(model_.selectedPlanIdentifier);
    }
    refreshKeyMappingPanel();
}

void KeyMappingEditor::reloadRecommendedKeyMappingsClick()
{
    host_.endKeyMappingInput();
    // The blank plan takes the package name and resets the input state itself.
    model_.startBlankPlan(packageNameForSaving());
    // The identifier is read from the model after startBlankPlan, which may have changed the
    // selection.
    rebuildPresetPopup(model_.selectedPlanIdentifier);
    refreshKeyMappingPanel();
}

// The index is turned into an identifier by the panel and into a plan by the model. If the panel
// is gone or the item stands for no plan, the edited mappings stay as they are.
void KeyMappingEditor::keyMappingPresetChanged(int index)
{
    const std::optional<ImportedKeyMappingPlan> plan
        = keyMappingPanelView_ ? model_.plan(keyMappingPanelView_->presetIdentifier(index)) : std::nullopt;
    if (plan) {
        // Nothing is held: the open panel ended the input.
        model_.resetInputState();
        model_.applyPlan(*plan, packageNameForSaving(), 0, true, true);
        rebuildPresetPopup(plan->identifier());
        refreshKeyMappingPanel();
    }
    // Needed for an item without a plan: rebuildPresetPopup, which also updates the buttons, has
    // not run then, and they would still match the item chosen before.
    updatePlanActionButtons();
}

void KeyMappingEditor::toggleKeyMappingOverlayVisible(bool checked)
{
    // The open panel shows what is edited either way; the choice shows once it closes.
    shouldShowAppliedKeyMappingOverlay_ = checked;
}

std::optional<ImportedKeyMappingPlan> KeyMappingEditor::selectedCustomPlan()
{
    // Stored before anything is looked up, because planDisplayName and the pop-up menu both read
    // this field: the dialog and the menu then name plans for the package the store is asked to
    // work on.
    model_.autoLoadedPackageName = packageNameForSaving();
    std::optional<ImportedKeyMappingPlan> plan = selectedPresetPlan();
    if (!plan || plan->source != KeyMappingPlanSource::custom)
        return std::nullopt;
    return plan;
}

void KeyMappingEditor::renameKeyMappingPlanClick()
{
    const std::optional<ImportedKeyMappingPlan> plan = selectedCustomPlan();
    if (!plan)
        return;
    // Taken before the dialog runs its event loop, in which the model's package may change, so the
    // plan is renamed under the package it was selected for.
    const QString packageName = packageNameForSaving();
    // The window may close while the dialog waits in an event loop of its own.
    QPointer<KeyMappingEditor> weak(this);
    // The shared pointer returned by keyMappingDialogs() lives until the end of this statement, so
    // the presenter survives its own dialog even if the editor is destroyed meanwhile.
    const std::optional<QString> name = keyMappingDialogs()->askNewPlanName(planDisplayName(*plan));
    // The editor is tested before any member is touched: after the dialog, `this` may no longer
    // exist. No name means that nothing is renamed.
    if (!weak || !name)
        return;
    // The callback owns a copy of the old plan, since the local one may be gone when the store
    // answers.
    store_.renamePlan(*plan, *name, packageName, [weak, from = *plan](const Result<ImportedKeyMappingPlan>& result) {
        if (!weak)
            return;
        KeyMappingViewModel& model = weak->model_;
        if (const Error* error = failure(result)) {
            model.keyMappingStatusText = QStringLiteral("重命名方案失败：") + error->localizedDescription();
        } else {
            const ImportedKeyMappingPlan& to = std::get<ImportedKeyMappingPlan>(result);
            // The model needs both plans to replace the old one by the new, and the pop-up then
            // selects the new identifier. A failure leaves the selection alone and changes only
            // the status text.
            model.planDidRename(from, to);
            weak->rebuildPresetPopup(to.identifier());
        }
        weak->refreshKeyMappingPanel();
    });
}

void KeyMappingEditor::deleteKeyMappingPlanClick()
{
    const std::optional<ImportedKeyMappingPlan> plan = selectedCustomPlan();
    if (!plan)
        return;
    const QString packageName = packageNameForSaving();
    QPointer<KeyMappingEditor> weak(this);
    if (!keyMappingDialogs()->confirmPlanDeletion(planDisplayName(*plan)) || !weak)
        return;
    store_.deletePlan(*plan, packageName, [weak, deleted = *plan](const std::optional<Error>& error) {
        if (!weak)
            return;
        KeyMappingViewModel& model = weak->model_;
        if (error) {
            model.keyMappingStatusText = QStringLiteral("删除方案失败：") + error->localizedDescription();
        } else {
            // Input is ended before the model drops the plan, so no finger or tap timer outlives
            // the mappings that started it. A failed deletion does not interrupt input.
            weak->host_.endKeyMappingInput();
            model.planDidDelete(deleted);
            weak->rebuildPresetPopup(model.selectedPlanIdentifier);
        }
        weak->refreshKeyMappingPanel();
    });
}

void KeyMappingEditor::saveKeyMappingsClick()
{
    const QString packageName = packageNameForSaving();
    model_.autoLoadedPackageName = packageName;
    // The edited list is exported, not the one in force, so a failed or declined save leaves the
    // playing keys untouched. The bytes are fixed before the dialog opens: what is stored is what
    // the user was asked about.
    const Result<KMPExport> exported
        = KeyMappingConfigManager::exportKMPData(model_.keyMappings, model_.mouseConfiguration);
    if (const Error* error = failure(exported)) {
        model_.keyMappingStatusText = QStringLiteral("保存方案失败：") + error->localizedDescription();
        refreshKeyMappingPanel();
        return;
    }
    const KMPExport& file = std::get<KMPExport>(exported);
    // Keys the plan file cannot hold are never dropped unseen: the user decides first.
    if (!file.omissions.isEmpty()) {
        // One description per lost key. Two omissions A and B appear on two lines in the dialog,
        // and as "A；B" in the status text if the user declines.
        QStringList lost;
        for (const KMPOmission& omission : file.omissions)
            lost.append(omission.description());
        QPointer<KeyMappingEditor> weak(this);
        const bool saveAnyway = keyMappingDialogs()->confirmSaveWithOmissions(lost.join(QLatin1Char('\n')));
        if (!weak)
            return;
        if (!saveAnyway) {
            model_.keyMappingStatusText = QStringLiteral("方案未保存：") + lost.join(QStringLiteral("；"));
            refreshKeyMappingPanel();
            return;
        }
    }
    saveKeyMappingPlan(file.data);
}

void KeyMappingEditor::saveKeyMappingPlan(const QByteArray& data)
{
    // Taken now: the panel, and its check box, may be gone when the store answers.
    const bool showsKeys = keyMappingPanelView_ && keyMappingPanelView_->displayCheckbox()->isChecked();
    QPointer<KeyMappingEditor> weak(this);
    store_.saveCustomPlan(data, packageNameForSaving(), model_.selectedPlanFileName,
        [weak, showsKeys](const Result<ImportedKeyMappingPlan>& result) {
            if (!weak)
                return;
            KeyMappingViewModel& model = weak->model_;
            if (const Error* error = failure(result)) {
                model.keyMappingStatusText = QStringLiteral("保存方案失败：") + error->localizedDescription();
                weak->refreshKeyMappingPanel();
                return;
            }
            const ImportedKeyMappingPlan& plan = std::get<ImportedKeyMappingPlan>(result);
            // Set before the panel closes, because from then on this flag decides whether the
            // applied markers show. It is false if there was no panel when the save began.
            weak->shouldShowAppliedKeyMappingOverlay_ = showsKeys;
            model.planDidSave(plan);
            // The edited mappings come into force only here, after the store has confirmed the
            // save; the error branch above returns with the panel still open for another try.
            model.applyEditedMappings();
            model.keyMappingStatusText = QStringLiteral("已保存自定义方案：") + weak->planDisplayName(plan);
            weak->rebuildPresetPopup(plan.identifier());
            weak->refreshKeyMappingPanel();
            weak->finishKeyMappingEditing();
        });
}

// Runs last in a successful save. The keyboard goes back to the stream only after the popover and
// the panel have been closed.
void KeyMappingEditor::finishKeyMappingEditing()
{
    if (keyMappingEditPopover_)
        keyMappingEditPopover_->close();
    keyMappingEditPopover_ = nullptr;
    cancelKeyMappingCloseHide();
    setKeyMappingPanelVisible(false);
    host_.activateInputContext();
}

// The button's object name carries the mapping and the direction. A missing sender, or a name that
// does not parse into a slot, starts no capture.
void KeyMappingEditor::captureKeyMappingKeyClick(QPushButton* sender)
{
    const std::optional<KeyMappingSlot> slot
        = sender ? KeyMappingSlot::fromControlIdentifier(sender->objectName()) : std::nullopt;
    if (!slot)
        return;
    // Must come before the capture begins: that closes the popover the button belongs to, so the
    // sender is not used afterwards.
    sender->setText(QStringLiteral("按下键盘按键"));
    beginKeyMappingCapture(slot->mappingID, slot->direction);
}

void KeyMappingEditor::beginKeyMappingCapture(const QUuid& mappingID, std::optional<KeyMappingDirection> direction)
{
    // The capture is registered before the refresh below, because the overlay rebuild reads it to
    // give this mapping's marker its close button. With no direction, the capture is for the
    // mapping's own key.
    model_.beginKeyCapture(mappingID, direction);
    if (keyMappingEditPopover_)
        keyMappingEditPopover_->close();
    // The keys go to the capture from now on.
    host_.activateInputContext();
    refreshKeyMappingPanel();
}

void KeyMappingEditor::deleteKeyMapping(const QUuid& mappingID)
{
    // Nothing of the mapping may keep touching the phone once it is gone.
    KeyMappingInputController& input = host_.keyMappingInput();
    input.stopTapRepeat(mappingID);
    if (input.activeMoveKeyMappingTouches().contains(mappingID)) {
        // The item has to be looked up while the model still holds it, since lifting the finger
        // needs the mapping itself; after removeMapping it could not be found. Passing no
        // direction releases the move as a whole.
        if (const KeyMappingItem* mapping = model_.editedKeyMapping(mappingID))
            input.releaseMoveDirection(*mapping, std::nullopt);
    }
    model_.removeMapping(mappingID);
    cancelKeyMappingCloseHide();
    if (keyMappingEditPopover_)
        keyMappingEditPopover_->close();
    // Comes last because mappingID may refer to the id kept in the marker's close action, and the
    // refresh removes the markers.
    refreshKeyMappingPanel();
}

} // namespace qel
