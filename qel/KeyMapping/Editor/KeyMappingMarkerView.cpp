/*
 * Draws one mapping's marker and turns pointer events on it into calls of the actions its owner
 * set. Resizing lays out the inner labels and the two sibling widgets, while moving places only
 * the siblings. Hover and press ask the owner to show the close button, and leaving both marker
 * and button asks it to hide it; the owner answers through setCloseButtonVisible. The conflict
 * flag takes precedence over hover for the hint. A press, its moves and its release form one
 * gesture that ends as either an edit or a drag.
 */
#include "qel/KeyMapping/Editor/KeyMappingMarkerView.h"

#include "qel/KeyMapping/Editor/KeyMappingMarkerGeometry.h"
#include "qel/KeyMapping/Editor/KeyMappingStyle.h"
#include "qel/KeyMapping/Plan/KeyMappingItem.h"
#include "qel/Platform/ImageAssets.h"

#include <QCursor>
#include <QEnterEvent>
#include <QFontMetricsF>
#include <QGraphicsDropShadowEffect>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QWheelEvent>

#include <cmath>

namespace qel {

namespace {

QLabel* makeMarkerLabel(const QString& text, const QFont& font, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setFont(font);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(false);
    label->setStyleSheet(QStringLiteral("color: white; background: transparent;"));
    // The marker itself takes the mouse, never its labels.
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    return label;
}

QFont hintFont()
{
    return KeyMappingStyle::systemFont(10, QFont::Medium);
}

} // namespace

KeyMappingMarkerView::KeyMappingMarkerView(const QString& title, KeyMappingType type,
    const std::map<KeyMappingDirection, QString>& moveKeyTitles, QWidget* overlay)
    : QWidget(overlay)
    , type_(type)
    , moveKeyTitles_(moveKeyTitles)
    , displayTitle_(title)
{
    auto* shadow = new QGraphicsDropShadowEffect(this);
    shadow->setColor(QColor(0, 0, 0, 115));
    shadow->setBlurRadius(12);
    shadow->setOffset(0, 2);
    setGraphicsEffect(shadow);

    if (isMoveMarker()) {
        imageView_ = new QLabel(this);
        imageView_->setAlignment(Qt::AlignCenter);
        imageView_->setAttribute(Qt::WA_TransparentForMouseEvents);
        imageView_->setStyleSheet(QStringLiteral("background: transparent;"));
        for (KeyMappingDirection direction : allKeyMappingDirections()) {
            // A direction without a given title falls back to its default one, so every direction
            // gets a label.
            const auto given = moveKeyTitles_.find(direction);
            const QString text = given != moveKeyTitles_.end() ? given->second : defaultMoveKeyTitle(direction);
            moveKeyLabels_[direction] = makeMarkerLabel(text, KeyMappingStyle::boldSystemFont(14), this);
        }
    } else {
        titleLabel_ = makeMarkerLabel(title, KeyMappingStyle::boldSystemFont(15), this);
    }

    hintLabel_ = new QLabel(overlay);
    hintLabel_->setFont(hintFont());
    hintLabel_->setAlignment(Qt::AlignCenter);
    hintLabel_->setAttribute(Qt::WA_TransparentForMouseEvents);
    // This already runs placeSiblings, before the close button exists, which is why that method
    // tests both siblings for null.
    setHintAppearance(KeyMappingMarkerGeometry::hintText(type_), Qt::white);
    // Hidden explicitly, so showing the overlay does not bring the hint up with it; the close
    // button is treated likewise.
    hintLabel_->hide();

    auto* closeButton = new QPushButton(QStringLiteral("×"), overlay);
    closeButton->setFont(KeyMappingStyle::boldSystemFont(12));
    // Clicking the button leaves the keyboard focus where it was.
    closeButton->setFocusPolicy(Qt::NoFocus);
    closeButton->setFlat(true);
    closeButton->setStyleSheet(QStringLiteral("QPushButton { color: white; background: %1; border: none; "
                                              "border-radius: 9px; padding: 0px; }")
                                   .arg(KeyMappingStyle::css(KeyMappingStyle::systemRed)));
    closeButton->hide();
    // The button's Leave event goes to the button, not to the marker, so a filter is needed to
    // notice the pointer moving off it.
    closeButton->installEventFilter(this);
    connect(closeButton, &QPushButton::clicked, this, [this] { closeButtonClick(); });
    closeButton_ = closeButton;
}

KeyMappingMarkerView::~KeyMappingMarkerView()
{
    // The overlay is the parent of both, so destroying the marker alone would leave them behind.
    // If the overlay has already destroyed one, its QPointer is null and the delete does nothing.
    delete closeButton_.data();
    delete hintLabel_.data();
}

// Null for a direction without a label, which is every direction on a tap or joystick marker.
QLabel* KeyMappingMarkerView::moveKeyLabel(KeyMappingDirection direction) const
{
    const auto found = moveKeyLabels_.find(direction);
    return found != moveKeyLabels_.end() ? found->second : nullptr;
}

QColor KeyMappingMarkerView::outlineColour() const
{
    return isConflictVisible_ ? KeyMappingStyle::systemRed : KeyMappingStyle::systemBlue;
}

void KeyMappingMarkerView::setHintAppearance(const QString& text, const QColor& colour)
{
    const QString style
        = QStringLiteral("color: %1; background: %2; border-radius: 5px;")
              .arg(KeyMappingStyle::css(colour), KeyMappingStyle::css(KeyMappingStyle::white(0.02, 0.78)));
    // Every other marker's close button is hidden at each step of a drag: a style sheet set
    // again would polish the hint anew each time.
    if (hintLabel_->text() == text && hintLabel_->styleSheet() == style)
        return;
    hintLabel_->setText(text);
    hintLabel_->setStyleSheet(style);
    // The hint's width depends on its text, so it is placed again once the new text is set.
    placeSiblings();
}

void KeyMappingMarkerView::setCloseButtonVisible(bool show)
{
    closeButton_->setVisible(show);
    // Markers added to the overlay later are stacked above this one's siblings, so the button is
    // raised to stay reachable.
    if (show)
        closeButton_->raise();
    // During a conflict only the button follows the hover; the hint keeps the conflict text and
    // stays visible until setConflictVisible(false).
    if (isConflictVisible_)
        return;
    setHintAppearance(KeyMappingMarkerGeometry::hintText(type_), Qt::white);
    hintLabel_->setVisible(show);
    if (show)
        hintLabel_->raise();
}

void KeyMappingMarkerView::setConflictVisible(bool show, const QString& text)
{
    isConflictVisible_ = show;
    if (show) {
        setHintAppearance(text, KeyMappingStyle::systemYellow);
        hintLabel_->show();
        hintLabel_->raise();
    } else {
        setHintAppearance(KeyMappingMarkerGeometry::hintText(type_), Qt::white);
        // The hint returns to following the close button. isHidden() reads the button's own flag,
        // so the answer holds even while the overlay is off screen, where isVisible() would be
        // false.
        hintLabel_->setVisible(!closeButton_->isHidden());
    }
    // The outline colour is read while painting, so the capsule needs a repaint. A move marker
    // paints no outline, and its conflict shows in the hint alone.
    update();
}

void KeyMappingMarkerView::closeButtonClick()
{
    if (closeAction)
        closeAction();
}

// Both stay wholly on the overlay, whose edges would cut them.
void KeyMappingMarkerView::placeSiblings()
{
    // geometry() is in the parent's coordinates, the same ones the siblings are placed in, so no
    // mapping is needed.
    const QRectF frame = geometry();
    const QRectF overlay = parentWidget() ? QRectF(parentWidget()->rect()) : QRectF(frame);
    if (closeButton_)
        closeButton_->setGeometry(
            KeyMappingMarkerGeometry::keptInside(KeyMappingMarkerGeometry::closeButtonFrame(frame), overlay).toRect());
    if (hintLabel_) {
        const double textWidth = QFontMetricsF(hintLabel_->font()).horizontalAdvance(hintLabel_->text());
        hintLabel_->setGeometry(KeyMappingMarkerGeometry::hintFrame(frame, type_, textWidth, overlay).toRect());
    }
}

void KeyMappingMarkerView::layoutParts()
{
    if (titleLabel_) {
        const double inset = KeyMappingMarkerGeometry::titleInset;
        // A marker 42 wide gives a label 36 wide starting at 3; the maximum keeps the width from
        // going negative on a marker narrower than 6.
        titleLabel_->setGeometry(QRectF(inset, 0, std::max(0.0, width() - 2 * inset), height()).toRect());
    }
    if (imageView_) {
        imageView_->setGeometry(rect());
        const QIcon image = ImageAssets::icon(QStringLiteral("keymapping_joystick_marker"));
        // The shorter side is used both ways, so the picture is requested as a square that fits
        // the marker.
        const QSize side(std::min(width(), height()), std::min(width(), height()));
        // An empty pixmap clears an earlier picture when the icon is missing or the marker has no
        // area.
        imageView_->setPixmap(image.isNull() || side.isEmpty() ? QPixmap() : image.pixmap(side));
    }
    for (const auto& [direction, label] : moveKeyLabels_) {
        // Text 25.3 wide gives 26 plus 4, so 30; text 10 wide gives 14, raised to 22.
        const double labelWidth = std::max(KeyMappingMarkerGeometry::directionLabelMinimumWidth,
            std::ceil(QFontMetricsF(label->font()).horizontalAdvance(label->text())) + 4);
        const QPointF centre = KeyMappingMarkerGeometry::directionLabelCentre(direction, QSizeF(size()));
        const double labelHeight = KeyMappingMarkerGeometry::directionLabelHeight;
        label->setGeometry(
            QRectF(centre.x() - labelWidth / 2, centre.y() - labelHeight / 2, labelWidth, labelHeight).toRect());
    }
}

void KeyMappingMarkerView::fitTitle()
{
    if (!titleLabel_)
        return;
    // The callback measures the full title as a single line in each font size tried, and is used
    // only during this call, so capturing `this` holds.
    const int size = KeyMappingMarkerGeometry::fittedTitleFontSize(QSizeF(this->size()), [this](int pixelSize) {
        return QFontMetricsF(KeyMappingStyle::boldSystemFont(pixelSize)).size(Qt::TextSingleLine, displayTitle_);
    });
    titleLabel_->setFont(KeyMappingStyle::boldSystemFont(size));
    titleLabel_->setText(displayTitle_);
}

void KeyMappingMarkerView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    placeSiblings();
    layoutParts();
    // The title is fixed at construction, so its font size depends on the marker's size alone and
    // is refitted only here.
    fitTitle();
}

// A dragged marker moves at every pointer move: only its siblings follow.
void KeyMappingMarkerView::moveEvent(QMoveEvent* event)
{
    QWidget::moveEvent(event);
    placeSiblings();
}

void KeyMappingMarkerView::paintEvent(QPaintEvent*)
{
    if (isMoveMarker())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The pen is 2 wide and centred on the path, reaching 1 beyond it; the inset of 2 keeps the
    // outline from being cut at the widget's edge.
    const QRectF capsule = QRectF(rect()).adjusted(2, 2, -2, -2);
    // Half the height makes the ends semicircles: a marker 42 high has a capsule of 38 and a
    // radius of 19.
    const double radius = capsule.height() / 2;
    painter.setPen(QPen(outlineColour(), 2));
    painter.setBrush(KeyMappingStyle::white(0.04, 0.84));
    painter.drawRoundedRect(capsule, radius, radius);
}

bool KeyMappingMarkerView::pointerIsOverCloseButton() const
{
    // A Leave event does not tell where the pointer went, so the cursor's current position is
    // asked for. A hidden button keeps its geometry, so visibility has to be tested too.
    return closeButton_ && closeButton_->isVisible()
        && closeButton_->rect().contains(closeButton_->mapFromGlobal(QCursor::pos()));
}

bool KeyMappingMarkerView::pointerIsOverMarker() const
{
    return rect().contains(mapFromGlobal(QCursor::pos()));
}

void KeyMappingMarkerView::enterEvent(QEnterEvent* event)
{
    QWidget::enterEvent(event);
    if (showCloseAction)
        showCloseAction();
}

// The close button is a sibling: passing from the marker onto it (or back) leaves neither.
void KeyMappingMarkerView::leaveEvent(QEvent* event)
{
    QWidget::leaveEvent(event);
    if (!pointerIsOverCloseButton() && hideCloseAction)
        hideCloseAction();
}

bool KeyMappingMarkerView::eventFilter(QObject* watched, QEvent* event)
{
    // Mirrors leaveEvent: between them, the hide action runs once the pointer is on neither the
    // marker nor the button.
    if (watched == closeButton_ && event->type() == QEvent::Leave && !pointerIsOverMarker() && hideCloseAction)
        hideCloseAction();
    // The base class does not consume the event, so the button still handles its own hover and
    // clicks.
    return QWidget::eventFilter(watched, event);
}

void KeyMappingMarkerView::mousePressEvent(QMouseEvent* event)
{
    // Accepting keeps the press from going on to the overlay beneath.
    event->accept();
    didDrag_ = false;
    // In the window's coordinates: a dragged marker moves under the pointer.
    mouseDownPoint_ = event->scenePosition();
    if (showCloseAction)
        showCloseAction();
}

void KeyMappingMarkerView::mouseMoveEvent(QMouseEvent* event)
{
    event->accept();
    // Without a recorded press there is no origin to measure from, so the move is swallowed.
    if (!mouseDownPoint_)
        return;
    const QPointF delta = event->scenePosition() - *mouseDownPoint_;
    // The distance is from the press point, not the last move: (3, 4) is exactly 5 and not yet a
    // drag, (4, 4) is about 5.66 and is. Coming back within the tolerance pauses the drag calls,
    // but didDrag_ stays set, so the release still ends a drag.
    if (std::hypot(delta.x(), delta.y()) <= dragTolerance)
        return;
    didDrag_ = true;
    if (dragAction)
        dragAction(*this, *event, false);
}

void KeyMappingMarkerView::mouseReleaseEvent(QMouseEvent* event)
{
    event->accept();
    // The gesture ends before its action, which may rebuild the overlay.
    mouseDownPoint_.reset();
    // Either action may destroy this marker, so no member should be used after the call.
    if (didDrag_) {
        if (dragAction)
            dragAction(*this, *event, true);
    } else if (editAction) {
        editAction();
    }
}

void KeyMappingMarkerView::wheelEvent(QWheelEvent* event)
{
    // Accepted even without an action set, so scrolling over a marker does not reach the overlay.
    event->accept();
    if (scrollAction)
        scrollAction(*this, *event);
}

} // namespace qel
