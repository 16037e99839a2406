/*
 * Shows and hides the key-mapping panel in a column supplied by the host window, and keeps the
 * panel and the overlay in step with the model. Opening builds the panel, wires its signals to the
 * editor's handlers and ends in a refresh; later model changes reach the same refresh through
 * onChange. Closing frees the panel but keeps the overlay view for the next opening. Host, model
 * and store are held by reference and must outlive the editor.
 */
#include "qel/KeyMapping/Editor/KeyMappingEditor.h"

#include "qel/KeyMapping/Editor/KeyMappingDialogPresenter.h"
#include "qel/KeyMapping/Editor/KeyMappingEditPopover.h"
#include "qel/KeyMapping/Editor/KeyMappingMarkerView.h"
#include "qel/KeyMapping/Editor/KeyMappingOverlayView.h"
#include "qel/KeyMapping/Editor/KeyMappingPanelView.h"
#include "qel/KeyMapping/Editor/KeyMappingViewModel.h"

#include <QMainWindow>
#include <QVBoxLayout>

namespace qel {

// The model has a single onChange slot, so this replaces whatever callback was set before.
KeyMappingEditor::KeyMappingEditor(KeyMappingEditorHost& host, KeyMappingViewModel& model,
    KeyMappingConfigManager& store, std::shared_ptr<KeyMappingDialogPresenter> dialogs)
    : host_(host)
    , model_(model)
    , store_(store)
    , keyMappingDialogs_(std::move(dialogs))
{
    // A capture step the editor did not ask for shows at once.
    model_.onChange = [this] { refreshKeyMappingPanel(); };
}

KeyMappingEditor::~KeyMappingEditor()
{
    // The callback captures this editor; left in place, the model's next change would call into a
    // destroyed object.
    model_.onChange = {};
}

QString KeyMappingEditor::deviceKey() const
{
    return QString::number(host_.deviceID());
}

void KeyMappingEditor::setKeyMappingPanelVisible(bool visible)
{
    // A repeated request must stop here, or the host would be asked to fit its window to the panel
    // twice.
    if (visible == isKeyMappingPanelVisible_)
        return;
    QWidget* column = host_.keyMappingPanel();
    // Set before the host is called and the panel is built or torn down, so a nested call with the
    // same value returns at the check above.
    isKeyMappingPanelVisible_ = visible;
    column->setFixedWidth(visible ? KeyMappingPanelView::panelWidth : 0);
    if (visible) {
        host_.releaseHeldKeyMappingInput();
        column->show();
        // The build's refresh shows the overlay with the mappings to edit.
        buildKeyMappingPanel();
    } else {
        teardownKeyMappingPanel();
        column->hide();
    }
    // Comes last, when the column already has its new width and visibility.
    host_.fitToKeyMappingPanel(visible);
}

void KeyMappingEditor::buildKeyMappingPanel()
{
    if (keyMappingPanelView_)
        return;
    QWidget* column = host_.keyMappingPanel();
    // Clears whatever the host left in the column, so the new panel is its only child widget. The
    // column's layout is not a widget; it stays and is reused below.
    for (QWidget* child : column->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        delete child;
    // Created once and without a parent; it joins the main view further down. Later openings find
    // it with a parent and do not attach it again.
    if (!keyMappingOverlayContainer_)
        keyMappingOverlayContainer_ = new KeyMappingOverlayView;
    auto* layout = column->layout();
    if (!layout) {
        layout = new QVBoxLayout(column);
        layout->setContentsMargins(0, 0, 0, 0);
    }
    keyMappingPanelView_ = new KeyMappingPanelView(shouldShowAppliedKeyMappingOverlay_, column);
    layout->addWidget(keyMappingPanelView_);
    KeyMappingPanelView* panel = keyMappingPanelView_;
    connect(panel, &KeyMappingPanelView::closeClicked, this, &KeyMappingEditor::closeKeyMappingPanelClick);
    connect(panel, &KeyMappingPanelView::presetChosen, this, &KeyMappingEditor::keyMappingPresetChanged);
    connect(panel, &KeyMappingPanelView::renamePlanClicked, this, &KeyMappingEditor::renameKeyMappingPlanClick);
    connect(panel, &KeyMappingPanelView::deletePlanClicked, this, &KeyMappingEditor::deleteKeyMappingPlanClick);
    connect(panel, &KeyMappingPanelView::newPlanClicked, this, &KeyMappingEditor::reloadRecommendedKeyMappingsClick);
    connect(panel, &KeyMappingPanelView::addTapClicked, this, &KeyMappingEditor::addTapKeyMappingClick);
    connect(panel, &KeyMappingPanelView::addMoveClicked, this, &KeyMappingEditor::addMoveKeyMappingClick);
    connect(panel, &KeyMappingPanelView::showKeysToggled, this, &KeyMappingEditor::toggleKeyMappingOverlayVisible);
    connect(panel, &KeyMappingPanelView::restoreClicked, this, &KeyMappingEditor::clearKeyMappingsClick);
    connect(panel, &KeyMappingPanelView::saveClicked, this, &KeyMappingEditor::saveKeyMappingsClick);
    if (!keyMappingOverlayContainer_->parentWidget())
        keyMappingOverlayContainer_->attachTo(host_.mainView());
    // The plan list is filled with the model's selected plan before the refresh brings in the
    // status text and the overlay.
    rebuildPresetPopup(model_.selectedPlanIdentifier);
    refreshKeyMappingPanel();
}

void KeyMappingEditor::teardownKeyMappingPanel()
{
    // Ends held input and a capture in progress (which the status line tells) and resets the
    // model's input state.
    host_.releaseHeldKeyMappingInput();
    // The panel may be torn down from one of its own controls' clicks: it is freed after it.
    for (QWidget* child : host_.keyMappingPanel()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        child->hide();
        // Leaving the column at once matters: a panel opened again before the deferred deletion
        // runs would otherwise find the old one among the children and delete it immediately,
        // perhaps in the middle of its own click.
        child->setParent(nullptr);
        child->deleteLater();
    }
    // Cleared so that the next build does not stop at its first check and refreshes in between do
    // nothing.
    keyMappingPanelView_ = nullptr;
    rebuildKeyMappingOverlay();
}

void KeyMappingEditor::refreshKeyMappingPanel()
{
    // The model can report a change while no panel is open; there is then nothing to update.
    if (!keyMappingPanelView_)
        return;
    keyMappingPanelView_->refresh(model_.keyMappingStatusText, !model_.keyMappings.isEmpty());
    rebuildKeyMappingOverlay();
}

void KeyMappingEditor::showKeyMappingEditPopover(const KeyMappingItem& mapping, const KeyMappingMarkerView& marker)
{
    // Keeps at most one popover open: the former one closes, and so frees itself, before the new
    // one takes its place.
    if (keyMappingEditPopover_)
        keyMappingEditPopover_->close();
    keyMappingEditPopover_ = new KeyMappingEditPopover(mapping, host_.window());
    connect(keyMappingEditPopover_, &KeyMappingEditPopover::captureKeyClicked, this,
        &KeyMappingEditor::captureKeyMappingKeyClick);
    keyMappingEditPopover_->showRelativeTo(marker);
}

std::shared_ptr<KeyMappingDialogPresenter> KeyMappingEditor::keyMappingDialogs()
{
    // A presenter given to the constructor is used as it is; otherwise the message box version is
    // made on first use, over the host's window at that time. Returning a shared pointer lets the
    // caller keep the presenter alive while a dialog waits, even if the editor goes away.
    if (!keyMappingDialogs_)
        keyMappingDialogs_ = std::make_shared<MessageBoxKeyMappingDialogPresenter>(host_.window());
    return keyMappingDialogs_;
}

} // namespace qel
