/*
 * Turns mouse actions on the markers into edits of the model. wireKeyMappingMarker gives a marker
 * its callbacks, and the handlers look the mapping up by id in the edited list, so a choice, drag
 * or scroll for a mapping that has gone does nothing. Drags and scrolls write straight into the
 * edited item and leave the redraw to refreshKeyMappingPanel. The close buttons share one delayed
 * hide, hideKeyMappingCloseWorkItem_, which is cancelled before another is set.
 */
#include "qel/KeyMapping/Editor/KeyMappingEditor.h"

#include "qel/KeyMapping/Editor/KeyMappingEditPopover.h"
#include "qel/KeyMapping/Editor/KeyMappingMarkerGeometry.h"
#include "qel/KeyMapping/Editor/KeyMappingMarkerView.h"
#include "qel/KeyMapping/Editor/KeyMappingOverlayView.h"
#include "qel/KeyMapping/Editor/KeyMappingViewModel.h"
#include "qel/Platform/MainQueue.h"

#include <QMainWindow>
#include <QMouseEvent>
#include <QWheelEvent>

namespace qel {

namespace {

// The overlay names each marker after its mapping's id text, and this reads it back. Text that is
// not a UUID gives a null id.
QUuid markerMappingID(const KeyMappingMarkerView& marker)
{
    return QUuid::fromString(marker.objectName());
}

} // namespace

void KeyMappingEditor::wireKeyMappingMarker(KeyMappingMarkerView& marker, const KeyMappingItem& mapping)
{
    QPointer<KeyMappingEditor> weak(this);
    QPointer<KeyMappingMarkerView> weakMarker(&marker);
    // Copied into the callbacks, because `mapping` refers into the model's list, which can change
    // while the marker exists.
    const QUuid id = mapping.id();
    marker.closeAction = [weak, id] {
        if (weak)
            weak->deleteKeyMapping(id);
    };
    marker.editAction = [weak, weakMarker, id] {
        if (weak && weakMarker)
            weak->keyMappingMarkerChosen(id, *weakMarker);
    };
    marker.showCloseAction = [weak, id] {
        if (weak)
            weak->showKeyMappingCloseButton(id);
    };
    marker.hideCloseAction = [weak, weakMarker] {
        if (weak && weakMarker)
            weak->hideKeyMappingCloseButton(*weakMarker);
    };
    marker.dragAction = [weak](KeyMappingMarkerView& dragged, const QMouseEvent& event, bool ended) {
        if (weak)
            weak->keyMappingMarkerDragged(dragged, event, ended);
    };
    marker.scrollAction = [weak](KeyMappingMarkerView& scrolled, const QWheelEvent& event) {
        if (weak)
            weak->keyMappingMarkerScrolled(scrolled, event);
    };
}

void KeyMappingEditor::cancelKeyMappingCloseHide()
{
    if (hideKeyMappingCloseWorkItem_)
        hideKeyMappingCloseWorkItem_->cancel();
    hideKeyMappingCloseWorkItem_.reset();
}

void KeyMappingEditor::hideOtherKeyMappingCloseButtons(const QUuid& mappingID)
{
    if (!keyMappingOverlayContainer_)
        return;
    for (KeyMappingMarkerView* marker : keyMappingOverlayContainer_->markers()) {
        if (markerMappingID(*marker) != mappingID)
            marker->setCloseButtonVisible(false);
    }
}

void KeyMappingEditor::keyMappingMarkerChosen(const QUuid& mappingID, const KeyMappingMarkerView& marker)
{
    const KeyMappingItem* found = model_.editedKeyMapping(mappingID);
    if (!found)
        return;
    // A copy, since `found` points into the model's list and the calls below may change it.
    const KeyMappingItem mapping = *found;
    hideOtherKeyMappingCloseButtons(mappingID);
    if (mapping.type == KeyMappingType::move) {
        showKeyMappingEditPopover(mapping, marker);
        return;
    }
    beginKeyMappingCapture(mappingID, std::nullopt);
}

// Each call starts the delay afresh. If A is shown at 0 s, it is due to hide at 3 s; showing B at
// 2 s hides A at once, drops A's timer and lets B hide at 5 s.
void KeyMappingEditor::showKeyMappingCloseButton(const QUuid& mappingID)
{
    hideOtherKeyMappingCloseButtons(mappingID);
    if (KeyMappingMarkerView* marker
        = keyMappingOverlayContainer_ ? keyMappingOverlayContainer_->marker(mappingID) : nullptr)
        marker->setCloseButtonVisible(true);
    cancelKeyMappingCloseHide();
    QPointer<KeyMappingEditor> weak(this);
    hideKeyMappingCloseWorkItem_ = MainQueue::asyncAfter(keyMappingCloseButtonDelay, [weak, mappingID] {
        if (!weak || !weak->keyMappingOverlayContainer_)
            return;
        // The marker being assigned keeps its close button.
        const std::optional<PendingKeyCapture>& capture = weak->model_.pendingKeyCapture();
        // No new hide is set in this case: the button stays until the next overlay rebuild, which
        // decides it again from the pending capture.
        if (capture && capture->mappingID == mappingID)
            return;
        if (KeyMappingMarkerView* marker = weak->keyMappingOverlayContainer_->marker(mappingID))
            marker->setCloseButtonVisible(false);
    });
}

void KeyMappingEditor::hideKeyMappingCloseButton(KeyMappingMarkerView& marker)
{
    // Returning before the cancel matters: when the pointer leaves A after B's button has replaced
    // A's, the pending hide belongs to B and must keep running. isHidden() looks at the button's
    // own state, not at whether a parent is hidden.
    if (marker.closeButton()->isHidden())
        return;
    cancelKeyMappingCloseHide();
    marker.setCloseButtonVisible(false);
}

void KeyMappingEditor::keyMappingMarkerDragged(KeyMappingMarkerView& marker, const QMouseEvent& event, bool ended)
{
    const QUuid mappingID = markerMappingID(marker);
    KeyMappingOverlayView* overlay = keyMappingOverlayContainer_;
    KeyMappingItem* mapping = model_.editedKeyMapping(mappingID);
    if (!overlay || !mapping)
        return;
    hideOtherKeyMappingCloseButtons(mappingID);
    // The position is taken relative to the window, since the marker itself moves during the drag
    // and coordinates relative to it would shift along. mapFrom needs the overlay to be a
    // descendant of that window.
    const QPointF pointer = overlay->mapFrom(host_.window(), event.scenePosition());
    mapping->normalizedPoint = KeyMappingMarkerGeometry::draggedNormalizedPoint(pointer, QSizeF(overlay->size()));
    // The marker stays under the pointer, and on the stream at its edges, where the point is
    // held too; the redraw at the end puts it on the point.
    marker.setGeometry(KeyMappingMarkerGeometry::keptInside(
        KeyMappingMarkerGeometry::draggedMarkerFrame(pointer, QSizeF(marker.size())), QRectF(overlay->rect()))
                           .toRect());
    // Redrawing earlier would remove the marker that is being dragged, as a rebuild replaces all
    // of them. Until then only the model's point and this marker's frame change.
    if (ended)
        refreshKeyMappingPanel();
}

void KeyMappingEditor::keyMappingMarkerScrolled(KeyMappingMarkerView& marker, const QWheelEvent& event)
{
    KeyMappingItem* mapping = model_.editedKeyMapping(markerMappingID(marker));
    if (!mapping || mapping->type != KeyMappingType::move)
        return;
    // Only the direction counts; natural scrolling is the user's choice and stays.
    const QPoint delta = event.pixelDelta().isNull() ? event.angleDelta() : event.pixelDelta();
    const std::optional<double> radius
        = KeyMappingMarkerGeometry::scrolledMoveRadius(mapping->moveRadius, delta.x(), delta.y());
    if (!radius)
        return;
    mapping->moveRadius = radius;
    refreshKeyMappingPanel();
}

} // namespace qel
