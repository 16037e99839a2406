/*
 * Carries out the commands of the key mapping editor: adding, deleting and capturing keys, and
 * choosing, renaming, deleting, restoring and saving plans. A command usually changes the view
 * model, rebuilds the preset popup if the plans or the selection changed, and then refreshes the
 * panel, which shows the model's status text. Touches still held on the phone are ended around
 * changes that would take away the mapping they belong to. Rename, delete and save finish in
 * callbacks from the store, which can come after the window has closed, so they hold the
 * controller weakly. Edited mappings come into force through a successful save.
 */
#include "qel/Home/AspectRatioWindowController.h"

#include "qel/KeyMapping/Editor/KeyMappingDialogPresenter.h"
#include "qel/KeyMapping/Editor/KeyMappingEditPopover.h"
#include "qel/KeyMapping/Editor/KeyMappingPanelView.h"
#include "qel/KeyMapping/Files/KeyMappingConfigManager.h"
#include "qel/KeyMapping/Plan/KeyMappingSlot.h"

#include <QCheckBox>
#include <QMainWindow>
#include <QPushButton>
#include <QStringList>

namespace qel {

void AspectRatioWindowController::endKeyMappingInput()
{
    stopAllTapTimers();
    stopMouseLook();
    releaseAllMoveTouches();
}

// Made at first use and then kept: the presenter from the services if there is one, otherwise
// message boxes over this window. The shared pointer is returned by value, so a caller's temporary
// keeps the presenter alive while its dialog waits, even if the controller is destroyed meanwhile.
std::shared_ptr<KeyMappingDialogPresenter> AspectRatioWindowController::keyMappingDialogs()
{
    if (!keyMappingDialogs_) {
        keyMappingDialogs_ = services_.keyMappingDialogs
            ? services_.keyMappingDialogs
            : std::make_shared<MessageBoxKeyMappingDialogPresenter>(window_.get());
    }
    return keyMappingDialogs_;
}

void AspectRatioWindowController::closeKeyMappingPanelClick()
{
    setKeyMappingPanelVisible(false);
}

void AspectRatioWindowController::addTapKeyMappingClick()
{
    keyMappingViewModel_.addMapping(KeyMappingType::tap);
    refreshKeyMappingPanel();
}

void AspectRatioWindowController::addMoveKeyMappingClick()
{
    // The new move mapping replaces the old one, whose finger may be down.
    if (keyMappingViewModel_.addMapping(KeyMappingType::move))
        endKeyMappingInput();
    refreshKeyMappingPanel();
}

void AspectRatioWindowController::clearKeyMappingsClick()
{
    // The model's input state is reset and held touches are ended before either branch replaces
    // the mappings.
    KeyMappingViewModel& model = keyMappingViewModel_;
    model.resetInputState();
    endKeyMappingInput();
    if (const std::optional<ImportedKeyMappingPlan> plan = model.selectedOrFirstPlan()) {
        model.applyPlan(*plan, packageNameForSaving(), 0, true, false);
        rebuildPresetPopup(plan->identifier());
        // Written after applyPlan, so this is the text that the refresh below shows.
        model.keyMappingStatusText = QStringLiteral("已还原到原方案：") + planDisplayName(*plan);
    } else {
        // No plan to go back to: nothing is edited and the mouse does nothing; the keys in
        // force stay until a save.
        model.keyMappings.clear();
        model.mouseConfiguration = {};
        model.appliedMouseConfiguration = {};
        model.keyMappingStatusText.clear();
        rebuildPresetPopup(model.selectedPlanIdentifier);
    }
    refreshKeyMappingPanel();
}

void AspectRatioWindowController::reloadRecommendedKeyMappingsClick()
{
    KeyMappingViewModel& model = keyMappingViewModel_;
    // Ended while the mappings that started the touches are still the current ones.
    endKeyMappingInput();
    // The blank plan takes the package name and resets the input state itself.
    model.startBlankPlan(packageNameForSaving());
    rebuildPresetPopup(model.selectedPlanIdentifier);
    refreshKeyMappingPanel();
}

void AspectRatioWindowController::keyMappingPresetChanged(int index)
{
    KeyMappingViewModel& model = keyMappingViewModel_;
    // Yields nothing when the panel is gone or the entry at this index stands for no plan; the
    // model then stays as it is.
    const std::optional<ImportedKeyMappingPlan> plan
        = keyMappingPanelView_ ? model.plan(keyMappingPanelView_->presetIdentifier(index)) : std::nullopt;
    if (plan) {
        // Nothing is held: the open panel ended the input.
        model.resetInputState();
        model.applyPlan(*plan, packageNameForSaving(), 0, true, true);
        rebuildPresetPopup(plan->identifier());
        refreshKeyMappingPanel();
    }
    // Needed for an entry without a plan, where no popup rebuild has updated the buttons.
    updatePlanActionButtons();
}

void AspectRatioWindowController::toggleKeyMappingOverlayVisible(bool checked)
{
    // The open panel shows what is edited either way; the choice shows once it closes.
    shouldShowAppliedKeyMappingOverlay_ = checked;
}

// Gives the plan selected in the popup if it is a custom one, the only kind that may be renamed or
// deleted. With no panel, no selected plan or a plan from another source the result is empty, and
// the callers stop there.
std::optional<ImportedKeyMappingPlan> AspectRatioWindowController::selectedCustomPlan()
{
    // Set before anything else because planDisplayName, which the callers use for their dialogs,
    // reads this name from the model.
    keyMappingViewModel_.autoLoadedPackageName = packageNameForSaving();
    std::optional<ImportedKeyMappingPlan> plan = selectedPresetPlan();
    if (!plan || plan->source != KeyMappingPlanSource::custom)
        return std::nullopt;
    return plan;
}

void AspectRatioWindowController::renameKeyMappingPlanClick()
{
    const std::optional<ImportedKeyMappingPlan> plan = selectedCustomPlan();
    if (!plan)
        return;
    // Fixed before the dialog opens, like the plan copied above, so the rename applies to what the
    // user was asked about even if the selection changes while the dialog waits.
    const QString packageName = packageNameForSaving();
    // The window may close while the dialog waits in an event loop of its own.
    QPointer<AspectRatioWindowController> weak(this);
    const std::optional<QString> name = keyMappingDialogs()->askNewPlanName(planDisplayName(*plan));
    // The controller is tested before any member is used again; an empty name result ends the
    // command without a change.
    if (!weak || !name)
        return;
    // The callback keeps its own copy of the old plan, because the local one is gone if the store
    // answers later. The model needs both the old and the new plan to follow the rename.
    keyMappingStore().renamePlan(
        *plan, *name, packageName, [weak, from = *plan](const KeyMappingResult<ImportedKeyMappingPlan>& result) {
            if (!weak)
                return;
            KeyMappingViewModel& model = weak->keyMappingViewModel_;
            if (const Error* error = failure(result)) {
                model.keyMappingStatusText = QStringLiteral("重命名方案失败：") + error->localizedDescription();
            } else {
                const ImportedKeyMappingPlan& to = std::get<ImportedKeyMappingPlan>(result);
                model.planDidRename(from, to);
                // The popup is rebuilt with the identifier of the renamed plan, which need not
                // equal the old one.
                weak->rebuildPresetPopup(to.identifier());
            }
            weak->refreshKeyMappingPanel();
        });
}

void AspectRatioWindowController::deleteKeyMappingPlanClick()
{
    const std::optional<ImportedKeyMappingPlan> plan = selectedCustomPlan();
    if (!plan)
        return;
    const QString packageName = packageNameForSaving();
    QPointer<AspectRatioWindowController> weak(this);
    // The dialog runs first and the weak pointer is tested after it, so a window closed during the
    // question stops the deletion even when the answer was yes.
    if (!keyMappingDialogs()->confirmPlanDeletion(planDisplayName(*plan)) || !weak)
        return;
    keyMappingStore().deletePlan(*plan, packageName, [weak, deleted = *plan](const std::optional<Error>& error) {
        if (!weak)
            return;
        KeyMappingViewModel& model = weak->keyMappingViewModel_;
        if (error) {
            model.keyMappingStatusText = QStringLiteral("删除方案失败：") + error->localizedDescription();
        } else {
            // Held input ends only once the store has deleted the plan; after a failure the plan
            // and its keys go on as before. It comes ahead of planDidDelete, while the model has
            // not yet reacted to the loss.
            weak->endKeyMappingInput();
            model.planDidDelete(deleted);
            // Read after planDidDelete, so the popup shows whatever selection the model has
            // settled on.
            weak->rebuildPresetPopup(model.selectedPlanIdentifier);
        }
        weak->refreshKeyMappingPanel();
    });
}

// Saving takes three steps: export the edited mappings to bytes, ask about keys the file cannot
// hold, and hand the bytes to the store. An export error or a refusal leaves the panel open with
// the edits and a status text that says why.
void AspectRatioWindowController::saveKeyMappingsClick()
{
    KeyMappingViewModel& model = keyMappingViewModel_;
    const QString packageName = packageNameForSaving();
    model.autoLoadedPackageName = packageName;
    // The bytes are made before the question is asked, so what gets saved is exactly what the list
    // of omissions describes, even if the mappings change while the dialog waits.
    const KeyMappingResult<KMPExport> exported
        = KeyMappingConfigManager::exportKMPData(model.keyMappings, model.mouseConfiguration);
    if (const Error* error = failure(exported)) {
        model.keyMappingStatusText = QStringLiteral("保存方案失败：") + error->localizedDescription();
        refreshKeyMappingPanel();
        return;
    }
    const KMPExport& file = std::get<KMPExport>(exported);
    // Keys the plan file cannot hold are never dropped unseen: the user decides first.
    if (!file.omissions.isEmpty()) {
        QStringList lost;
        for (const KMPOmission& omission : file.omissions)
            lost.append(omission.description());
        QPointer<AspectRatioWindowController> weak(this);
        const bool saveAnyway = keyMappingDialogs()->confirmSaveWithOmissions(lost.join(QLatin1Char('\n')));
        // model refers to a member of the controller, so it may not be touched before this test.
        if (!weak)
            return;
        if (!saveAnyway) {
            model.keyMappingStatusText = QStringLiteral("方案未保存：") + lost.join(QStringLiteral("；"));
            refreshKeyMappingPanel();
            return;
        }
    }
    saveKeyMappingPlan(file.data);
}

void AspectRatioWindowController::saveKeyMappingPlan(const QByteArray& data)
{
    KeyMappingViewModel& model = keyMappingViewModel_;
    // Taken now: the panel, and its check box, may be gone when the store answers.
    const bool showsKeys = keyMappingPanelView_ && keyMappingPanelView_->displayCheckbox()->isChecked();
    QPointer<AspectRatioWindowController> weak(this);
    // The selected plan's file name goes along with the data, so the store can tell which plan the
    // edits belong to.
    keyMappingStore().saveCustomPlan(data, packageNameForSaving(), model.selectedPlanFileName,
        [weak, showsKeys](const KeyMappingResult<ImportedKeyMappingPlan>& result) {
            if (!weak)
                return;
            KeyMappingViewModel& model = weak->keyMappingViewModel_;
            if (const Error* error = failure(result)) {
                model.keyMappingStatusText = QStringLiteral("保存方案失败：") + error->localizedDescription();
                weak->refreshKeyMappingPanel();
                return;
            }
            const ImportedKeyMappingPlan& plan = std::get<ImportedKeyMappingPlan>(result);
            // Set before finishKeyMappingEditing closes the panel, because closing it rebuilds the
            // overlay.
            weak->shouldShowAppliedKeyMappingOverlay_ = showsKeys;
            model.planDidSave(plan);
            // Here the edits become the mappings in force. The failure branch has returned by now,
            // so a failed save leaves the old keys working and the edits open.
            model.applyEditedMappings();
            model.keyMappingStatusText = QStringLiteral("已保存自定义方案：") + weak->planDisplayName(plan);
            weak->rebuildPresetPopup(plan.identifier());
            weak->refreshKeyMappingPanel();
            // Comes last: it tears down the panel that the popup rebuild and the refresh above
            // still work on.
            weak->finishKeyMappingEditing();
        });
}

// Closes the popover before the panel and then returns input to the stream. It can be called with
// either already closed: the popover is tested, and setKeyMappingPanelVisible returns at once if
// nothing changes.
void AspectRatioWindowController::finishKeyMappingEditing()
{
    if (keyMappingEditPopover_)
        keyMappingEditPopover_->close();
    keyMappingEditPopover_ = nullptr;
    cancelKeyMappingCloseHide();
    setKeyMappingPanelVisible(false);
    activateInputContext();
}

// The button's object name carries the mapping's id and, where it has one, the direction. A null
// sender or a name that does not parse starts no capture.
void AspectRatioWindowController::captureKeyMappingKeyClick(QPushButton* sender)
{
    const std::optional<KeyMappingSlot> slot
        = sender ? KeyMappingSlot::fromControlIdentifier(sender->objectName()) : std::nullopt;
    if (!slot)
        return;
    sender->setText(QStringLiteral("按下键盘按键"));
    beginKeyMappingCapture(slot->mappingID, slot->direction);
}

void AspectRatioWindowController::beginKeyMappingCapture(
    const QUuid& mappingID, std::optional<KeyMappingDirection> direction)
{
    keyMappingViewModel_.beginKeyCapture(mappingID, direction);
    if (keyMappingEditPopover_)
        keyMappingEditPopover_->close();
    // The keys go to the capture from now on.
    activateInputContext();
    // Follows beginKeyCapture so that the panel and the overlay are drawn with the capture
    // pending.
    refreshKeyMappingPanel();
}

void AspectRatioWindowController::deleteKeyMapping(const QUuid& mappingID)
{
    // Nothing of the mapping may keep touching the phone once it is gone.
    keyMappingInput_->stopTapRepeat(mappingID);
    if (keyMappingInput_->activeMoveKeyMappingTouches().contains(mappingID)) {
        // The release needs the mapping item, so it has to happen before removeMapping; afterwards
        // the lookup by id would find nothing and the touch would stay down. No direction is
        // passed, as the whole mapping is going away.
        if (const KeyMappingItem* mapping = keyMappingViewModel_.editedKeyMapping(mappingID))
            keyMappingInput_->releaseMoveDirection(*mapping, std::nullopt);
    }
    keyMappingViewModel_.removeMapping(mappingID);
    cancelKeyMappingCloseHide();
    if (keyMappingEditPopover_)
        keyMappingEditPopover_->close();
    refreshKeyMappingPanel();
}

} // namespace qel
