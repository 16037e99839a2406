/*
 * Opens and closes the key mapping panel beside the video, builds its contents on opening and
 * frees them on closing. Opening widens the window by the panel and closing narrows it again,
 * unless the window system sets the size. keyMappingPanelView_ is non-null just while the contents
 * exist, and the refresh and popup methods do nothing without it. The overlay over the video is
 * created with the first panel but outlives it, so it can go on showing keys once editing ends.
 */
#include "qel/Home/AspectRatioWindowController.h"

#include "qel/KeyMapping/Editor/KeyMappingEditPopover.h"
#include "qel/KeyMapping/Editor/KeyMappingMarkerView.h"
#include "qel/KeyMapping/Editor/KeyMappingOverlayView.h"
#include "qel/KeyMapping/Editor/KeyMappingPanelView.h"

#include <QMainWindow>
#include <QToolButton>
#include <QVBoxLayout>

namespace qel {

void AspectRatioWindowController::setKeyMappingPanelVisible(bool visible)
{
    if (visible == isKeyMappingPanelVisible_)
        return;
    // Measured before the panel's width changes, so that the panel is counted once when its width
    // is added below.
    const QRectF frame = ruleFrame();
    // Set ahead of the geometry() calls below, which include the panel in the minimum size
    // according to this flag.
    isKeyMappingPanelVisible_ = visible;
    keyMappingPanel_->setFixedWidth(visible ? int(StreamWindowGeometry::keyMappingPanelWidth) : 0);
    if (QToolButton* button = controlButtons_->button(ControlButtonID::keyboardMapping)) {
        button->setCheckable(true);
        button->setChecked(visible);
    }
    if (visible) {
        // Keys held at this moment would otherwise keep their touches down while the user edits.
        releaseHeldKeyMappingInput();
        keyMappingPanel_->show();
        // The build's refresh shows the overlay with the mappings to edit.
        buildKeyMappingPanel();
    } else {
        teardownKeyMappingPanel();
        keyMappingPanel_->hide();
    }
    // A maximized or full-screen window keeps the size the window system gave it: the panel
    // takes its width from the video area.
    if (isSizedBySystem()) {
        // The window's size stays, but its minimum and its ratio hints depend on the panel and
        // must still follow it.
        window_->setMinimumSize(frameConverter().minimumClientSize(geometry().minimumFrameSize()));
        applySizeHints();
        return;
    }
    // The window grows or shrinks by the panel, keeping its origin and the video's size.
    const double change
        = visible ? StreamWindowGeometry::keyMappingPanelWidth : -StreamWindowGeometry::keyMappingPanelWidth;
    // With a panel 300 wide, for example, a frame 500 wide becomes 800 on opening and 500 again on
    // closing; the height does not change.
    setRuleFrame(
        QRectF(frame.topLeft(), QSizeF(frame.width() + change, frame.height())), geometry().minimumFrameSize());
}

// Builds the contents once per opening; a second call while they exist changes nothing.
void AspectRatioWindowController::buildKeyMappingPanel()
{
    if (keyMappingPanelView_)
        return;
    // Empties the container of leftover widgets. findChildren returns a list of its own, so
    // deleting a child does not disturb the loop. The layout is no widget and stays, which is why
    // it is looked up below before a new one is made.
    for (QWidget* child : keyMappingPanel_->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        delete child;
    if (!keyMappingOverlayContainer_)
        keyMappingOverlayContainer_ = new KeyMappingOverlayView;
    auto* layout = keyMappingPanel_->layout();
    if (!layout) {
        layout = new QVBoxLayout(keyMappingPanel_);
        layout->setContentsMargins(0, 0, 0, 0);
    }
    // The check box starts from the remembered choice, since each opening makes a new panel.
    keyMappingPanelView_ = new KeyMappingPanelView(shouldShowAppliedKeyMappingOverlay_, keyMappingPanel_);
    layout->addWidget(keyMappingPanelView_);
    KeyMappingPanelView* panel = keyMappingPanelView_;
    connect(panel, &KeyMappingPanelView::closeClicked, this, &AspectRatioWindowController::closeKeyMappingPanelClick);
    connect(panel, &KeyMappingPanelView::presetChosen, this, &AspectRatioWindowController::keyMappingPresetChanged);
    connect(
        panel, &KeyMappingPanelView::renamePlanClicked, this, &AspectRatioWindowController::renameKeyMappingPlanClick);
    connect(
        panel, &KeyMappingPanelView::deletePlanClicked, this, &AspectRatioWindowController::deleteKeyMappingPlanClick);
    connect(panel, &KeyMappingPanelView::newPlanClicked, this,
        &AspectRatioWindowController::reloadRecommendedKeyMappingsClick);
    connect(panel, &KeyMappingPanelView::addTapClicked, this, &AspectRatioWindowController::addTapKeyMappingClick);
    connect(panel, &KeyMappingPanelView::addMoveClicked, this, &AspectRatioWindowController::addMoveKeyMappingClick);
    connect(panel, &KeyMappingPanelView::showKeysToggled, this,
        &AspectRatioWindowController::toggleKeyMappingOverlayVisible);
    connect(panel, &KeyMappingPanelView::restoreClicked, this, &AspectRatioWindowController::clearKeyMappingsClick);
    connect(panel, &KeyMappingPanelView::saveClicked, this, &AspectRatioWindowController::saveKeyMappingsClick);
    // Attached on the first build only, and before the refresh below, which rebuilds the overlay.
    if (!keyMappingOverlayContainer_->parentWidget())
        keyMappingOverlayContainer_->attachTo(mainView_);
    rebuildPresetPopup(keyMappingViewModel_.selectedPlanIdentifier);
    refreshKeyMappingPanel();
}

void AspectRatioWindowController::teardownKeyMappingPanel()
{
    // Ends held input and a capture in progress (which the status line tells) and resets the
    // model's input state.
    releaseHeldKeyMappingInput();
    // The panel may be torn down from one of its own controls' clicks: it is freed after it.
    for (QWidget* child : keyMappingPanel_->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        // Hidden and unparented at once, so a quick reopening does not find these widgets among
        // the children, while deleteLater waits for the event loop.
        child->hide();
        child->setParent(nullptr);
        child->deleteLater();
    }
    // Cleared before the overlay is rebuilt, so from here on the controller counts as having no
    // panel.
    keyMappingPanelView_ = nullptr;
    rebuildKeyMappingOverlay();
}

// Without a panel the overlay is left alone too, so callbacks that arrive after closing may call
// this freely.
void AspectRatioWindowController::refreshKeyMappingPanel()
{
    if (!keyMappingPanelView_)
        return;
    keyMappingPanelView_->refresh(
        keyMappingViewModel_.keyMappingStatusText, !keyMappingViewModel_.keyMappings.isEmpty());
    rebuildKeyMappingOverlay();
}

void AspectRatioWindowController::showKeyMappingEditPopover(
    const KeyMappingItem& mapping, const KeyMappingMarkerView& marker)
{
    // At most one popover is open: the one for the previous marker closes before the pointer is
    // replaced.
    if (keyMappingEditPopover_)
        keyMappingEditPopover_->close();
    keyMappingEditPopover_ = new KeyMappingEditPopover(mapping, window_.get());
    connect(keyMappingEditPopover_, &KeyMappingEditPopover::captureKeyClicked, this,
        &AspectRatioWindowController::captureKeyMappingKeyClick);
    keyMappingEditPopover_->showRelativeTo(marker);
}

} // namespace qel
