#pragma once

#include "qel/KeyMapping/Editor/KeyMappingKeyLookup.h"
#include "qel/KeyMapping/Editor/PendingKeyCapture.h"
#include "qel/KeyMapping/Editor/PendingKeyConflict.h"
#include "qel/KeyMapping/Input/KeyMappingEventResults.h"
#include "qel/KeyMapping/Input/KeyMappingKeyEvent.h"
#include "qel/KeyMapping/Plan/CapturedKey.h"
#include "qel/KeyMapping/Plan/ImportedKeyMappingPlan.h"
#include "qel/KeyMapping/Plan/ImportedMouseConfiguration.h"
#include "qel/KeyMapping/Plan/KeyMappingItem.h"
#include "qel/KeyMapping/Plan/KeyMappingMatch.h"
#include "qel/KeyMapping/Plan/KeyMappingSlot.h"
#include "qel/Platform/Error.h"
#include "qel/Platform/MainQueue.h"

#include <QList>
#include <QMap>
#include <QPointF>
#include <QSet>
#include <QString>
#include <QUuid>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace qel {

// The key-mapping state of one stream window: the working copy of the mappings that the editor
// shows and edits, the applied copy that keys act on, the plans offered for the current game,
// the editor's status line, the keys held now and the capture of a slot's keys. Main thread
// only; no operation touches files.
class KeyMappingViewModel {
public:
    // Runs work on the main queue after a delay; the answer cancels it.
    using ScheduleAfter = std::function<std::shared_ptr<WorkItem>(double seconds, std::function<void()> work)>;
    // Remembers a plan as the game's choice (the plan store's, done in the background).
    using SaveSelectedPlan = std::function<void(const ImportedKeyMappingPlan& plan, const QString& packageName)>;

    struct Dependencies {
        ScheduleAfter scheduleAfter; // unset: MainQueue::asyncAfter
        SaveSelectedPlan saveSelectedPlan; // unset: the choice is not remembered
    };

    // Seconds a capture of one key waits for a second.
    static constexpr double captureCommitDelay = 1.5;

    explicit KeyMappingViewModel(Dependencies dependencies = {});
    KeyMappingViewModel(const KeyMappingViewModel&) = delete;
    KeyMappingViewModel& operator=(const KeyMappingViewModel&) = delete;

    // The document: the editor and the window read and write these directly.
    QList<KeyMappingItem> keyMappings; // working copy
    QList<KeyMappingItem> appliedKeyMappings; // what keys act on
    ImportedMouseConfiguration mouseConfiguration;
    ImportedMouseConfiguration appliedMouseConfiguration;
    QString keyMappingStatusText;
    std::optional<QString> autoLoadedPackageName;
    std::optional<QString> selectedPlanFileName;
    std::optional<QString> selectedPlanIdentifier;
    QList<ImportedKeyMappingPlan> matchingPlans;
    // Set by the window to redraw its panel after a capture step it did not ask for.
    std::function<void()> onChange;

    // Input state, changed only by the operations below.
    const std::optional<PendingKeyCapture>& pendingKeyCapture() const { return pendingKeyCapture_; }
    const std::optional<PendingKeyConflict>& pendingKeyConflict() const { return pendingKeyConflict_; }
    const QMap<quint16, CapturedKey>& currentlyPressedKeys() const { return currentlyPressedKeys_; }
    const QMap<quint16, CapturedKey>& deferredModifierKeys() const { return deferredModifierKeys_; }
    const QSet<quint16>& consumedDeferredModifierKeyCodes() const { return consumedDeferredModifierKeyCodes_; }

    // Editing and plans.
    // Ends a capture and a conflict and forgets held keys; the status text stays.
    void resetInputState();
    // The window stopped being the active input window or lost keyboard focus: the releases
    // of the keys held now will not arrive here, so nothing held is carried over.
    void windowDidResignInput();
    // Adds a new item at the next default point; a move item replaces every other one. True
    // for a move item.
    bool addMapping(KeyMappingType type);
    void removeMapping(const QUuid& id);
    // The working copy's item with the id; none when there is none.
    KeyMappingItem* editedKeyMapping(const QUuid& id);
    QPointF nextDefaultPoint() const;
    void applyPlan(const ImportedKeyMappingPlan& plan, const std::optional<QString>& packageName, int matchingPlanCount,
        bool omitPlanCount, bool rememberSelection);
    void applyEditedMappings();
    void startBlankPlan(const std::optional<QString>& packageName);
    std::optional<ImportedKeyMappingPlan> selectedOrFirstPlan() const;
    std::optional<ImportedKeyMappingPlan> plan(const std::optional<QString>& identifier) const;
    void planDidSave(const ImportedKeyMappingPlan& plan);
    void planDidRename(const ImportedKeyMappingPlan& from, const ImportedKeyMappingPlan& to);
    void planDidDelete(const ImportedKeyMappingPlan& plan);
    void showNoPlans(const QString& packageName);
    void showPlanLoadFailure(const Error& error);
    // The plans were offered without the plan package's: the status says why.
    void showPackageFailure(const Error& error);
    void showPackageNameUnavailable(const QString& packageName, const std::optional<Error>& error);

    // Key resolution against the applied mappings. A key-up releases exactly what that key's
    // down pressed and the combinations it took part in, even when the mappings changed
    // meanwhile.
    KeyMappingKeyDownResult handleKeyDown(const KeyMappingKeyEvent& event);
    KeyMappingKeyUpResult handleKeyUp(const KeyMappingKeyEvent& event);
    KeyMappingModifierChangeResult handleModifierChange(const KeyMappingKeyEvent& event);
    // The first applied mapping of a single key that the key fits (the mouse buttons' way).
    std::optional<KeyMappingMatch> matchSingleKey(const CapturedKey& key) const;

    // Key capture of a slot: the tap slot of the item, or the binding of a direction.
    void beginKeyCapture(const QUuid& mappingID, std::optional<KeyMappingDirection> direction);
    // A flag change while a capture is pending; true exactly then.
    bool captureModifierKey(const KeyMappingKeyEvent& event);

private:
    // A press by its mapping in the mappings applied then, which it shares.
    struct HeldPress {
        QList<KeyMappingItem> mappings;
        qsizetype index = 0;
        std::optional<KeyMappingDirection> direction;
        QSet<quint16> partnerKeyCodes; // the other held keys of a two-key combination

        KeyMappingMatch match() const { return { mappings.at(index), direction }; }
    };

    // The applied mappings prepared for resolution, anew whenever they have changed.
    const KeyMappingKeyLookup& keyLookup() const;
    // A key's match: two-key combinations first, then single keys; a modifier that belongs
    // to a combination matches no single key.
    const KeyMappingKeyLookup::Choice* findKey(const CapturedKey& key) const;
    void forgetHeldKeys();
    void consumeDeferredModifiers(const KeyMappingKeyLookup::Choice& choice);
    void consumeDeferredModifiers(const KeyMappingMatch& match);
    void rememberPress(const CapturedKey& key, const KeyMappingKeyLookup::Choice& choice);
    // What the key pressed itself, else a combination it took part in.
    std::optional<KeyMappingMatch> heldPress(quint16 keyCode) const;
    // What the key pressed itself, then every combination it took part in: releasing either
    // key of a combination ends it, in whichever order they went down.
    QList<KeyMappingMatch> takeHeldPresses(quint16 keyCode);

    bool captureKeyDown(const KeyMappingKeyEvent& event);
    void captureStep(PendingKeyCapture capture);
    void commitCapturedKeys(const QList<CapturedKey>& keys, const KeyMappingSlot& target);
    void commitPendingCapture();
    void scheduleCaptureCommit();
    void cancelCaptureCommit();
    void clearKeys(const QList<KeyMappingSlot>& slotList);
    void assignKeys(const QList<CapturedKey>& keys, const KeyMappingSlot& target);
    QList<KeyMappingSlot> conflictingSlots(const QList<CapturedKey>& keys, const KeyMappingSlot& target) const;
    void changed();

    Dependencies dependencies_;
    std::optional<PendingKeyCapture> pendingKeyCapture_;
    std::optional<PendingKeyConflict> pendingKeyConflict_;
    QMap<quint16, CapturedKey> currentlyPressedKeys_;
    QMap<quint16, CapturedKey> deferredModifierKeys_;
    QSet<quint16> consumedDeferredModifierKeyCodes_;
    // By the key code whose event pressed it, in key order: a few at a time, kept in one array
    // so that a press makes no node of its own.
    std::vector<std::pair<quint16, HeldPress>> heldPresses_;
    mutable KeyMappingKeyLookup keyLookup_;
    std::shared_ptr<WorkItem> keyCaptureCommitWorkItem_;
    // The scheduled commit holds this weakly, so it does nothing once the model is gone.
    std::shared_ptr<KeyMappingViewModel*> lifetime_;
};

} // namespace qel
