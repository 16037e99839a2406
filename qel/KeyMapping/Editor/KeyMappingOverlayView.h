#pragma once

#include "qel/KeyMapping/Editor/KeyMappingMarkerView.h"

#include <QList>
#include <QPointer>
#include <QUuid>
#include <QWidget>

namespace qel {

// What the overlay shows: nothing, the applied plan for orientation (the mouse passes through),
// or the mappings being edited (the markers take the mouse).
enum class KeyMappingOverlayMode { hidden, showingApplied, editing };

// The transparent layer over a stream that holds the markers (and their close buttons and
// hints). While markers may take the mouse, the overlay takes every click on it, on a marker or
// not; otherwise the whole overlay lets the mouse through to the stream's touch view below.
class KeyMappingOverlayView : public QWidget {
    Q_OBJECT

public:
    // The panel open: the mappings being edited, always (there would be nothing to edit
    // otherwise). Closed: the applied plan when the keys are to be shown while playing.
    static KeyMappingOverlayMode mode(bool panelOpen, bool showsAppliedKeys);

    // Hidden, taking the mouse, until attached.
    explicit KeyMappingOverlayView(QWidget* parent = nullptr);

    // Goes into the stream view (hidden until shown).
    void attachTo(QWidget* streamView);
    // Lies on the phone's picture (in the stream view's coordinates), above a player view the
    // stream placed after it: the markers' points are measured across the picture.
    void layOver(const QRect& picture);

    bool allowsMarkerInteraction() const { return !testAttribute(Qt::WA_TransparentForMouseEvents); }
    void setAllowsMarkerInteraction(bool allows);

    // A new marker with the mapping's id text as its name, placed at `frame`.
    KeyMappingMarkerView* addMarker(const QString& idText, const QString& title, KeyMappingType type,
        const std::map<KeyMappingDirection, QString>& moveKeyTitles, const QRectF& frame);
    // The markers in the order they were added.
    QList<KeyMappingMarkerView*> markers() const;
    KeyMappingMarkerView* marker(const QUuid& id) const;
    // Takes every marker away at once; a marker whose own gesture asked for this is freed
    // when that gesture's event ends.
    void removeAllMarkers();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    // In the order they were added, whatever their stacking.
    QList<QPointer<KeyMappingMarkerView>> markers_;
};

} // namespace qel
