#include "qel/KeyMapping/Editor/KeyMappingOverlayView.h"

#include <QEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>

namespace qel {

KeyMappingOverlayMode KeyMappingOverlayView::mode(bool panelOpen, bool showsAppliedKeys)
{
    if (panelOpen)
        return KeyMappingOverlayMode::editing;
    return showsAppliedKeys ? KeyMappingOverlayMode::showingApplied : KeyMappingOverlayMode::hidden;
}

KeyMappingOverlayView::KeyMappingOverlayView(QWidget* parent)
    : QWidget(parent)
{
    // No background of its own: the stream shows through.
    setAutoFillBackground(false);
    hide();
}

void KeyMappingOverlayView::attachTo(QWidget* streamView)
{
    setParent(streamView);
    hide();
}

void KeyMappingOverlayView::layOver(const QRect& picture)
{
    setGeometry(picture);
    raise();
}

void KeyMappingOverlayView::setAllowsMarkerInteraction(bool allows)
{
    // Qt's hit test skips a widget with this attribute together with all its children.
    setAttribute(Qt::WA_TransparentForMouseEvents, !allows);
}

KeyMappingMarkerView* KeyMappingOverlayView::addMarker(const QString& idText, const QString& title, KeyMappingType type,
    const std::map<KeyMappingDirection, QString>& moveKeyTitles, const QRectF& frame)
{
    auto* marker = new KeyMappingMarkerView(title, type, moveKeyTitles, this);
    // Markers stay in the order they came, all under every close button and hint, so that a
    // later marker never covers an earlier one's close button; move markers under the others,
    // so that a joystick never covers a key's title.
    for (QObject* child : children()) {
        auto* part = qobject_cast<QWidget*>(child);
        if (!part || part == marker)
            continue;
        const auto* other = qobject_cast<KeyMappingMarkerView*>(part);
        if (!other || (type == KeyMappingType::move && other->type() != KeyMappingType::move)) {
            marker->stackUnder(part);
            break;
        }
    }
    marker->setObjectName(idText);
    marker->setGeometry(frame.toRect());
    marker->show();
    markers_.append(marker);
    return marker;
}

QList<KeyMappingMarkerView*> KeyMappingOverlayView::markers() const
{
    QList<KeyMappingMarkerView*> shown;
    for (const QPointer<KeyMappingMarkerView>& marker : markers_)
        if (marker && marker->parentWidget() == this)
            shown.append(marker);
    return shown;
}

KeyMappingMarkerView* KeyMappingOverlayView::marker(const QUuid& id) const
{
    for (KeyMappingMarkerView* candidate : markers())
        if (QUuid::fromString(candidate->objectName()) == id)
            return candidate;
    return nullptr;
}

void KeyMappingOverlayView::removeAllMarkers()
{
    for (KeyMappingMarkerView* marker : markers()) {
        marker->hide();
        if (marker->closeButton())
            marker->closeButton()->hide();
        if (marker->hintLabel())
            marker->hintLabel()->hide();
        marker->setParent(nullptr);
        marker->deleteLater();
    }
    markers_.clear();
}

// While editing, a click beside the markers is the overlay's and never reaches the stream.
void KeyMappingOverlayView::mousePressEvent(QMouseEvent* event)
{
    event->accept();
}

void KeyMappingOverlayView::mouseReleaseEvent(QMouseEvent* event)
{
    event->accept();
}

} // namespace qel
