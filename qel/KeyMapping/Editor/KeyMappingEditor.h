#pragma once

#include "qel/KeyMapping/Editor/KeyMappingEditPopover.h"
#include "qel/KeyMapping/Editor/KeyMappingEditorHost.h"
#include "qel/KeyMapping/Editor/KeyMappingOverlayView.h"
#include "qel/KeyMapping/Editor/KeyMappingPanelView.h"
#include "qel/KeyMapping/Files/KeyMappingLoadedPlans.h"
#include "qel/KeyMapping/Plan/ImportedKeyMappingPlan.h"
#include "qel/KeyMapping/Plan/KeyMappingDirection.h"
#include "qel/KeyMapping/Plan/KeyMappingItem.h"
#include "qel/Platform/Error.h"

#include <QObject>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QUuid>

#include <memory>
#include <optional>

class QMouseEvent;
class QPushButton;
class QWheelEvent;

namespace qel {

class KeyMappingConfigManager;
class KeyMappingDialogPresenter;
class KeyMappingViewModel;
class WorkItem;

// The key-mapping editor of one stream window: the panel beside the stream, the marker overlay
// over it, the edit popover of a move mapping and the plan pop-up, and what each of their
// controls and each marker does to the window's key-mapping model. Edits come into force with a
// successful save, which also closes the panel. Main thread only.
//
// Its implementation is split by responsibility: the panel (this file's .cpp), …Overlay,
// …Markers, …Presets and …Actions.
class KeyMappingEditor : public QObject {
    Q_OBJECT

public:
    // Seconds a close button stays after it was shown.
    static constexpr double keyMappingCloseButtonDelay = 3.0;

    // `host`, `model` and `store` must outlive the editor; the model's changes redraw the panel
    // while it does. `dialogs` none: modal dialogs over the host's window.
    KeyMappingEditor(KeyMappingEditorHost& host, KeyMappingViewModel& model, KeyMappingConfigManager& store,
        std::shared_ptr<KeyMappingDialogPresenter> dialogs = {});
    ~KeyMappingEditor() override;
    KeyMappingEditor(const KeyMappingEditor&) = delete;
    KeyMappingEditor& operator=(const KeyMappingEditor&) = delete;

    bool isKeyMappingPanelVisible() const { return isKeyMappingPanelVisible_; }
    // The panel's content while the panel is built; none while it is closed.
    KeyMappingPanelView* keyMappingPanelView() const { return keyMappingPanelView_; }
    // The marker overlay over the stream: made by the first opening of the panel and kept for
    // the window's life; none before. Key-mapped touches are placed in it.
    KeyMappingOverlayView* keyMappingOverlayContainer() const { return keyMappingOverlayContainer_; }
    KeyMappingEditPopover* keyMappingEditPopover() const { return keyMappingEditPopover_; }
    // Whether the applied plan's markers show while the panel is closed.
    bool shouldShowAppliedKeyMappingOverlay() const { return shouldShowAppliedKeyMappingOverlay_; }

    // The panel: opened beside the stream by the key-mapping button, built afresh at each
    // opening from the model and torn down at closing.
    void setKeyMappingPanelVisible(bool visible);
    void buildKeyMappingPanel();
    void teardownKeyMappingPanel();
    // Brings the status line, the empty line and the markers up to date; nothing while closed.
    void refreshKeyMappingPanel();
    // Opens the edit popover of a move mapping beside its marker.
    void showKeyMappingEditPopover(const KeyMappingItem& mapping, const KeyMappingMarkerView& marker);

    // The marker overlay (…Overlay.cpp).
    void rebuildKeyMappingOverlay();
    // Rebuilds the markers once the pending layout has settled.
    void scheduleKeyMappingOverlayRefresh();
    // Where the phone's picture is drawn in mainView (the black bars beside it are not the
    // phone's): the markers lie there; all of mainView while the stream has no player.
    QRect streamPictureRect() const;

    // Plan presets and current-game matching (…Presets.cpp).
    void rebuildPresetPopup(const std::optional<QString>& identifier);
    void updatePlanActionButtons();
    std::optional<ImportedKeyMappingPlan> selectedPresetPlan() const;
    QString planDisplayName(const ImportedKeyMappingPlan& plan) const;
    QString packageNameForSaving() const;
    // Finds the phone's foreground game and applies its first plan; only for a window
    // without mappings.
    void matchCurrentGame();

    // The editor's actions (…Actions.cpp), one per control of the panel.
    void closeKeyMappingPanelClick();
    void addTapKeyMappingClick();
    void addMoveKeyMappingClick();
    // Restore: the selected (or first) plan again, or nothing when there is no plan.
    void clearKeyMappingsClick();
    // A blank plan for the game.
    void reloadRecommendedKeyMappingsClick();
    // The user chose the plan pop-up's item at `index`.
    void keyMappingPresetChanged(int index);
    // The "show keys" check box: whether the applied plan's markers show while playing, from
    // the panel's closing on (a save keeps it too). The open panel always shows its markers.
    void toggleKeyMappingOverlayVisible(bool checked);
    void renameKeyMappingPlanClick();
    void deleteKeyMappingPlanClick();
    void saveKeyMappingsClick();
    // A direction button of the edit popover, named "<mapping id>|<direction>": captures that key.
    void captureKeyMappingKeyClick(QPushButton* sender);
    // Deletes a mapping of the edited list, stopping its taps and lifting its finger first.
    void deleteKeyMapping(const QUuid& mappingID);

    // The markers' reactions (…Markers.cpp), while the panel is open.
    // A click: a move mapping opens its edit popover, the others capture their key.
    void keyMappingMarkerChosen(const QUuid& mappingID, const KeyMappingMarkerView& marker);
    // Shows the marker's close button (hiding every other one) and hides it again later.
    void showKeyMappingCloseButton(const QUuid& mappingID);
    void hideKeyMappingCloseButton(KeyMappingMarkerView& marker);
    // Moves the mapping with the pointer; the panel is redrawn when the drag ends.
    void keyMappingMarkerDragged(KeyMappingMarkerView& marker, const QMouseEvent& event, bool ended);
    // The wheel over a move marker changes its radius.
    void keyMappingMarkerScrolled(KeyMappingMarkerView& marker, const QWheelEvent& event);

private:
    QString deviceKey() const;
    // The dialogs the plan actions ask through. A caller keeps its copy while a dialog is up:
    // the window may close meanwhile.
    std::shared_ptr<KeyMappingDialogPresenter> keyMappingDialogs();
    // Stores the package name for saving and gives the selected plan when it is the user's own:
    // only those are renamed and deleted.
    std::optional<ImportedKeyMappingPlan> selectedCustomPlan();
    // After a save: the popover and a pending close-button hide go, the panel closes and the
    // keys reach key mapping again.
    void finishKeyMappingEditing();
    // A capture of the mapping's key (or of one direction's) begins: the popover goes and the
    // keys reach the capture.
    void beginKeyMappingCapture(const QUuid& mappingID, std::optional<KeyMappingDirection> direction);
    void cancelKeyMappingCloseHide();
    void hideOtherKeyMappingCloseButtons(const QUuid& mappingID);
    // Sets the editing marker's actions; each holds the editor and the marker weakly.
    void wireKeyMappingMarker(KeyMappingMarkerView& marker, const KeyMappingItem& mapping);
    void saveKeyMappingPlan(const QByteArray& data);
    void handleActivePackageName(const std::optional<QString>& packageName, const std::optional<Error>& error);
    void loadKeyMappingPlans(const QString& packageName);
    void handleLoadedKeyMappingPlans(const QString& packageName, const Result<KeyMappingLoadedPlans>& result);

    KeyMappingEditorHost& host_;
    KeyMappingViewModel& model_;
    KeyMappingConfigManager& store_;
    std::shared_ptr<KeyMappingDialogPresenter> keyMappingDialogs_;

    QPointer<KeyMappingPanelView> keyMappingPanelView_;
    QPointer<KeyMappingOverlayView> keyMappingOverlayContainer_;
    QPointer<KeyMappingEditPopover> keyMappingEditPopover_;
    std::shared_ptr<WorkItem> hideKeyMappingCloseWorkItem_;
    bool isKeyMappingPanelVisible_ = false;
    bool shouldShowAppliedKeyMappingOverlay_ = true;
};

} // namespace qel
