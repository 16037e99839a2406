#pragma once

#include "qel/KeyMapping/Plan/KeyMappingDirection.h"
#include "qel/KeyMapping/Plan/KeyMappingType.h"

#include <QLabel>
#include <QPointF>
#include <QPointer>
#include <QPushButton>
#include <QString>
#include <QWidget>

#include <functional>
#include <map>
#include <optional>

class QMouseEvent;
class QWheelEvent;

namespace qel {

// The marker of one mapping on the marker overlay: a capsule with the key title (tap and
// joystick mappings) or the joystick picture with its four direction keys (move mappings). It
// turns the gestures made on it into six actions its owner sets; an unset action does nothing.
//
// The close button (over the top-right corner) and the hint tag (under the bottom edge) reach
// beyond the marker, which Qt would clip, so they are siblings in the marker's parent that
// follow the marker's frame. Markers are made in the overlay and live until its next rebuild.
class KeyMappingMarkerView : public QWidget {
    Q_OBJECT

public:
    using Action = std::function<void()>;
    using DragAction = std::function<void(KeyMappingMarkerView& marker, const QMouseEvent& event, bool ended)>;
    using ScrollAction = std::function<void(KeyMappingMarkerView& marker, const QWheelEvent& event)>;

    // `overlay` becomes the parent of the marker, its close button and its hint.
    KeyMappingMarkerView(const QString& title, KeyMappingType type,
        const std::map<KeyMappingDirection, QString>& moveKeyTitles, QWidget* overlay);
    ~KeyMappingMarkerView() override;

    // The close button's click.
    Action closeAction;
    // A click: mouse down and up without a drag.
    Action editAction;
    // Mouse down, or the pointer entering the marker.
    Action showCloseAction;
    // The pointer leaving the marker (and its close button).
    Action hideCloseAction;
    // A move beyond the drag tolerance (ended false), and the mouse up that ends it (true).
    DragAction dragAction;
    ScrollAction scrollAction;

    static constexpr double dragTolerance = 5;

    KeyMappingType type() const { return type_; }
    const QString& displayTitle() const { return displayTitle_; }
    const std::map<KeyMappingDirection, QString>& moveKeyTitles() const { return moveKeyTitles_; }
    bool isConflictVisible() const { return isConflictVisible_; }

    // Shows or hides the close button, and the hint with it unless a conflict is shown.
    void setCloseButtonVisible(bool show);
    // Shows the conflict (the hint in yellow with `text`, a red outline) or ends it.
    void setConflictVisible(bool show, const QString& text);
    void closeButtonClick();

    // The parts, for the overlay and tests. The title label is absent on move markers; the
    // image and the direction labels on the others.
    QLabel* titleLabel() const { return titleLabel_; }
    QLabel* hintLabel() const { return hintLabel_; }
    QPushButton* closeButton() const { return static_cast<QPushButton*>(closeButton_.data()); }
    QLabel* imageView() const { return imageView_; }
    QLabel* moveKeyLabel(KeyMappingDirection direction) const;
    // The colour of the capsule's outline (tap and joystick markers).
    QColor outlineColour() const;

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    bool isMoveMarker() const { return type_ == KeyMappingType::move; }
    void setHintAppearance(const QString& text, const QColor& colour);
    // The close button and the hint, which follow the marker's frame.
    void placeSiblings();
    // The parts inside the marker, which follow its size.
    void layoutParts();
    void fitTitle();
    bool pointerIsOverCloseButton() const;
    bool pointerIsOverMarker() const;

    const KeyMappingType type_;
    const std::map<KeyMappingDirection, QString> moveKeyTitles_;
    const QString displayTitle_;
    QLabel* titleLabel_ = nullptr;
    QLabel* imageView_ = nullptr;
    std::map<KeyMappingDirection, QLabel*> moveKeyLabels_;
    QPointer<QLabel> hintLabel_;
    // Held as a widget: the button's own events reach eventFilter while it is being destroyed,
    // when it is no longer a QPushButton.
    QPointer<QWidget> closeButton_;
    std::optional<QPointF> mouseDownPoint_; // in the window's coordinates
    bool didDrag_ = false;
    bool isConflictVisible_ = false;
};

} // namespace qel
