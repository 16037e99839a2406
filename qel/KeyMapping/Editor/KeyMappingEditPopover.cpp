/*
 * Builds the popup that shows a move mapping's direction keys and reports which one the user wants
 * to change. The constructor reads the mapping once, to make the title and one button per
 * direction, and keeps no reference to it. A click only emits the button itself; the receiver
 * finds the mapping and direction in the button's object name. The popup is then placed next to a
 * marker by showRelativeTo().
 */
#include "qel/KeyMapping/Editor/KeyMappingEditPopover.h"

#include "qel/KeyMapping/Editor/KeyMappingStyle.h"
#include "qel/KeyMapping/Plan/KeyMappingSlot.h"

#include <QGridLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace qel {

namespace {

using namespace KeyMappingStyle;

// Where each direction's button sits in the grid.
struct GridCell {
    int row;
    int column;
};

// Lays the directions out as a cross: up (0, 1), left (1, 0), right (1, 2), down (2, 1). The
// middle cell is left for the label and is also the fallback for any other value.
GridCell cell(KeyMappingDirection direction)
{
    switch (direction) {
    case KeyMappingDirection::up:
        return { 0, 1 };
    case KeyMappingDirection::left:
        return { 1, 0 };
    case KeyMappingDirection::down:
        return { 2, 1 };
    case KeyMappingDirection::right:
        return { 1, 2 };
    }
    return { 1, 1 };
}

} // namespace

QString KeyMappingEditPopover::directionTitle(const KeyMappingItem& mapping, KeyMappingDirection direction)
{
    const auto binding = mapping.directionBindings.find(direction);
    return binding != mapping.directionBindings.end() ? binding->second.displayName : directionCharacter(direction);
}

// The popup belongs to the parent's top-level window, not to the parent itself, so it outlives a
// marker or panel that is rebuilt. A null parent gives a popup without an owner, which is still
// freed when it closes.
KeyMappingEditPopover::KeyMappingEditPopover(const KeyMappingItem& mapping, QWidget* parent)
    : QWidget(parent ? parent->window() : nullptr, Qt::Popup)
{
    setAttribute(Qt::WA_DeleteOnClose);

    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(12, 12, 12, 12);
    stack->setSpacing(10);
    // A missing description and an empty one both lead to the default title.
    const QString title = mapping.actionDescription.value_or(QString());
    titleLabel_ = new QLabel(title.isEmpty() ? QStringLiteral("移动按键") : title);
    titleLabel_->setFont(systemFont(13, QFont::DemiBold));
    titleLabel_->setStyleSheet(QStringLiteral("color: white; background: transparent;"));
    stack->addWidget(titleLabel_, 0, Qt::AlignLeft);

    auto* grid = new QGridLayout;
    grid->setSpacing(6);
    // Spacers hold every cell, the empty corners included, at 42 × 42 or more, so the cross keeps
    // its shape. They share their cells with the buttons added below.
    for (int row = 0; row < 3; ++row)
        for (int column = 0; column < 3; ++column)
            grid->addItem(new QSpacerItem(42, 42), row, column);
    for (KeyMappingDirection direction : allKeyMappingDirections()) {
        auto* button = new QPushButton(directionTitle(mapping, direction));
        button->setObjectName(KeyMappingSlot::directionBinding(mapping.id(), direction).controlIdentifier());
        button->setToolTip(directionCharacter(direction) + QStringLiteral("方向"));
        button->setFont(boldSystemFont(15));
        // Without focus, a button is not triggered by the space bar or picked by Tab while the
        // user presses keys to assign.
        button->setFocusPolicy(Qt::NoFocus);
        // Only the height is fixed: a long key name may widen its button, and the padding keeps
        // the text off the border.
        button->setMinimumSize(42, 42);
        button->setFixedHeight(42);
        button->setStyleSheet(QStringLiteral("QPushButton { color: white; background: %1; border: 2px solid %2; "
                                             "border-radius: 14px; padding: 0px 6px; }")
                                  .arg(css(white(0.16)), css(systemBlue)));
        connect(button, &QPushButton::clicked, this, [this, button] { emit captureKeyClicked(button); });
        directionButtons_[direction] = button;
        const GridCell place = cell(direction);
        grid->addWidget(button, place.row, place.column);
    }
    auto* centre = new QLabel(QStringLiteral("移动"));
    centre->setFont(systemFont(11, QFont::Medium));
    centre->setAlignment(Qt::AlignCenter);
    centre->setFixedSize(42, 42);
    centre->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(css(white(0.6))));
    grid->addWidget(centre, 1, 1);
    stack->addLayout(grid);
    stack->addStretch(1);
    // 178 high, unless the title and the grid need more (measured in their final style).
    ensurePolished();
    // Forces the layout to be computed now, so that the size hint on the next line takes in the
    // final fonts and styles. The width stays 170 whatever the contents need.
    stack->activate();
    setFixedSize(contentWidth, std::max(contentHeight, stack->sizeHint().height()));
}

QPushButton* KeyMappingEditPopover::directionButton(KeyMappingDirection direction) const
{
    // Looked up with find() because operator[] would insert a null entry and is not available in a
    // const method.
    const auto found = directionButtons_.find(direction);
    return found != directionButtons_.end() ? found->second : nullptr;
}

void KeyMappingEditPopover::showRelativeTo(const QWidget& marker)
{
    const QPoint edge = marker.mapToGlobal(QPoint(marker.width(), marker.height() / 2));
    // Moved 6 to the right of the marker's edge and up by half its own height: a popup 178 high
    // starts 89 above the marker's middle. This relies on the fixed size set in the constructor.
    move(edge + QPoint(6, -height() / 2));
    show();
}

void KeyMappingEditPopover::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), white(0.12));
}

} // namespace qel
