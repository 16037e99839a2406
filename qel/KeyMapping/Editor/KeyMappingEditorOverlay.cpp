/*
 * Draws the markers over the phone's picture, always from scratch: a rebuild empties the overlay,
 * picks the mode, lays the overlay on the picture and adds a marker for each mapping of the list
 * that mode shows. While editing, that is the edited list, and the markers get their actions;
 * otherwise it is the list in force. scheduleKeyMappingOverlayRefresh puts the rebuild off to a
 * later turn of the main queue, so that it measures a settled layout.
 */
#include "qel/KeyMapping/Editor/KeyMappingEditor.h"

#include "qel/KeyMapping/Editor/KeyMappingMarkerGeometry.h"
#include "qel/KeyMapping/Editor/KeyMappingOverlayView.h"
#include "qel/KeyMapping/Editor/KeyMappingStyle.h"
#include "qel/KeyMapping/Editor/KeyMappingViewModel.h"
#include "qel/KeyMapping/Input/KeyMappingPointGeometry.h"
#include "qel/Platform/Diagnostics.h"
#include "qel/Platform/MainQueue.h"
#include "qel/Streaming/CloudPhoneCommunicator.h"
#include "qel/Streaming/CloudPhonePlayerView.h"
#include "qel/Streaming/CloudPhoneTouchView.h"

#include <QFontMetricsF>
#include <QLayout>
#include <QMainWindow>

namespace qel {

namespace {

const QString conflictHint = QStringLiteral("键位冲突，再按一次清空原键位");

} // namespace

void KeyMappingEditor::rebuildKeyMappingOverlay()
{
    KeyMappingOverlayView* overlay = keyMappingOverlayContainer_;
    if (!overlay)
        return;
    // The delayed hide finds its marker by mapping id, so left running it would hide the close
    // button of the marker that replaces the old one.
    cancelKeyMappingCloseHide();
    overlay->removeAllMarkers();
    const KeyMappingOverlayMode mode
        = KeyMappingOverlayView::mode(isKeyMappingPanelVisible_, shouldShowAppliedKeyMappingOverlay_);
    overlay->setAllowsMarkerInteraction(mode == KeyMappingOverlayMode::editing);
    if (mode == KeyMappingOverlayMode::hidden) {
        overlay->hide();
        return;
    }
    // Has to precede the loop, as the markers' points and frames are worked out from the overlay's
    // size.
    overlay->layOver(streamPictureRect());
    overlay->show();
    const bool editing = mode == KeyMappingOverlayMode::editing;
    const QList<KeyMappingItem>& mappings = editing ? model_.keyMappings : model_.appliedKeyMappings;
    const KeyMappingPlacementViews views { overlay, host_.mainView(), host_.communicator().playerView(deviceKey()) };
    const QFontMetricsF titleMetrics(KeyMappingStyle::boldSystemFont(int(KeyMappingMarkerGeometry::titleFontSize)));
    const std::optional<PendingKeyCapture>& capture = model_.pendingKeyCapture();
    const std::optional<PendingKeyConflict>& conflict = model_.pendingKeyConflict();
    for (const KeyMappingItem& mapping : mappings) {
        const KeyMappingPointGeometry placement = pointGeometry(mapping.normalizedPoint, views);
        Diagnostics::line(KeyMappingMarkerGeometry::markerLogLine(mapping, placement, QSizeF(overlay->size())));
        const QString title = mapping.displayTitle();
        // The frame's size depends on the title's width. It is then kept within the overlay, so
        // close to an edge a marker may lie off its point.
        const QRectF frame = KeyMappingMarkerGeometry::keptInside(
            KeyMappingMarkerGeometry::markerFrame(placement.overlayPoint,
                KeyMappingMarkerGeometry::markerFrameSize(mapping, titleMetrics.horizontalAdvance(title))),
            QRectF(overlay->rect()));
        KeyMappingMarkerView* marker
            = overlay->addMarker(mapping.idText(), title, mapping.type, mapping.moveKeyTitles(), frame);
        if (!editing)
            continue;
        // The markers are new, so the close button of a mapping awaiting its key, and the conflict
        // hint, are restored from the model's state.
        marker->setCloseButtonVisible(capture && capture->mappingID == mapping.id());
        marker->setConflictVisible(conflict && conflict->target.mappingID == mapping.id(), conflictHint);
        wireKeyMappingMarker(*marker, mapping);
    }
}

QRect KeyMappingEditor::streamPictureRect() const
{
    const QWidget* mainView = host_.mainView();
    const CloudPhonePlayerView* player = host_.communicator().playerView(deviceKey());
    // mapTo below requires mainView to be an ancestor, so a player that is absent or not yet
    // placed in it falls back to the whole view.
    if (!player || !mainView->isAncestorOf(player))
        return mainView->rect();
    const CloudPhoneTouchView* picture = player->touchView();
    // A touch view of 320 by 640 that starts 40 pixels right of mainView's left edge gives the
    // rectangle (40, 0, 320, 640), leaving the black bar out.
    return QRect(picture->mapTo(mainView, QPoint(0, 0)), picture->size());
}

void KeyMappingEditor::scheduleKeyMappingOverlayRefresh()
{
    if (!keyMappingOverlayContainer_ || (!isKeyMappingPanelVisible_ && !shouldShowAppliedKeyMappingOverlay_))
        return;
    QPointer<KeyMappingEditor> weak(this);
    // Calls are not merged: each posts a rebuild of its own, and the mode is read when that runs,
    // not when it was asked for.
    MainQueue::async([weak] {
        if (!weak)
            return;
        // The markers are placed from the final bounds of this turn's layout.
        if (QWidget* content = weak->host_.window()->centralWidget(); content && content->layout())
            content->layout()->activate();
        // The rebuild lays the overlay on the picture again whenever it shows it.
        weak->rebuildKeyMappingOverlay();
    });
}

} // namespace qel
