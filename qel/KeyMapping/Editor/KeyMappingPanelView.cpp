/*
 * Builds the key-mapping panel as one column of widgets in a scroll area. The constructor stacks
 * the rows top to bottom; the row builders create the controls, keep them in the members and join
 * their clicks to the panel's signals, so nothing about plans or mappings is decided here. The
 * owner then pushes state in through refresh, setPresetMenu and setPlanActionsEnabled. Plan
 * identifiers travel as item data of the pop-up: setPresetMenu stores them and presetIdentifier
 * reads them back.
 */
#include "qel/KeyMapping/Editor/KeyMappingPanelView.h"

#include "qel/KeyMapping/Editor/KeyMappingStyle.h"
#include "qel/Platform/ImageAssets.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace qel {

namespace {

using namespace KeyMappingStyle;

// The colour goes through a style sheet, so the half-transparent secondary colour depends on css()
// writing out the alpha.
QLabel* makeLabel(const QString& text, const QFont& font, const QColor& colour, QWidget* parent = nullptr)
{
    auto* label = new QLabel(text, parent);
    label->setFont(font);
    label->setTextInteractionFlags(Qt::NoTextInteraction);
    label->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(css(colour)));
    return label;
}

// Comes out disabled; the rename and delete buttons made here stay so until
// setPlanActionsEnabled(true).
QToolButton* makeIconButton(const QString& imageName, const QString& toolTip, const QColor& tint)
{
    auto* button = new QToolButton;
    button->setFixedSize(28, 28);
    button->setFocusPolicy(Qt::NoFocus);
    button->setToolButtonStyle(Qt::ToolButtonIconOnly);
    button->setIconSize(QSize(18, 18));
    const QIcon image = ImageAssets::icon(imageName);
    // A null image gives a button without a picture; the tool tip still tells what it is for.
    button->setIcon(image.isNull() ? QIcon() : ImageAssets::tinted(image, tint, button->iconSize()));
    button->setToolTip(toolTip);
    button->setStyleSheet(QStringLiteral("QToolButton { border: none; border-radius: 5px; background: %1; }")
                              .arg(css(QColor(labelColour().red(), labelColour().green(), labelColour().blue(), 20))));
    button->setEnabled(false);
    return button;
}

// The picture and title are two labels laid out inside an otherwise empty flat button. Of the 56
// pixels of height the picture takes 34 and the gap 4, which leaves 18 for the title.
QPushButton* makeAddButton(const QString& imageName, const QString& title)
{
    auto* button = new QPushButton;
    button->setFixedSize(50, 56);
    button->setFlat(true);
    button->setFocusPolicy(Qt::NoFocus);
    button->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; }"));
    auto* layout = new QVBoxLayout(button);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    auto* image = new QLabel;
    image->setFixedSize(34, 34);
    image->setAlignment(Qt::AlignCenter);
    image->setPixmap(ImageAssets::icon(imageName).pixmap(QSize(34, 34)));
    // Both labels are left out of Qt's hit test, so a press on them lands on the button itself and
    // becomes its click.
    image->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* label = makeLabel(title, systemFont(11), secondaryLabelColour());
    label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    layout->addWidget(image, 0, Qt::AlignHCenter | Qt::AlignTop);
    layout->addWidget(label, 1);
    return button;
}

// A row of the stack: its controls side by side, `spacing` apart; as wide as the column when
// `fullWidth`, else as its controls.
struct Row {
    QWidget* widget;
    QHBoxLayout* layout;
};

// The row widget has no parent yet: adding it to the panel's stack gives it one. The layout
// belongs to the row widget.
Row makeRow(int spacing, bool fullWidth)
{
    auto* row = new QWidget;
    if (fullWidth)
        row->setFixedWidth(KeyMappingPanelView::contentWidth);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return { row, layout };
}

QPushButton* makePushButton(const QString& title, std::optional<QColor> tint = std::nullopt)
{
    auto* button = new QPushButton(title);
    button->setFocusPolicy(Qt::NoFocus);
    if (tint)
        button->setStyleSheet(QStringLiteral("QPushButton { color: %1; }").arg(css(*tint)));
    return button;
}

} // namespace

KeyMappingPanelView::KeyMappingPanelView(bool showsKeysOnStream, QWidget* parent)
    : QScrollArea(parent)
{
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setWidgetResizable(true);
    setFocusPolicy(Qt::NoFocus);
    viewport()->setAutoFillBackground(false);

    // The document: the stack at its top, 280 wide, its content column 248.
    auto* listStack = new QWidget;
    listStack->setFixedWidth(panelWidth);
    listStack->setAutoFillBackground(false);
    auto* stack = new QVBoxLayout(listStack);
    // Side margins of 16 leave 280 - 32 = 248, which is contentWidth; change the three together.
    stack->setContentsMargins(16, 14, 16, 16);
    stack->setSpacing(12);

    stack->addWidget(makeHeaderRow(), 0, Qt::AlignLeft);
    stack->addWidget(makePlanRow(), 0, Qt::AlignLeft);

    newPlanButton_ = new QPushButton(QStringLiteral("+ 新建方案"));
    newPlanButton_->setFixedSize(contentWidth, 32);
    newPlanButton_->setFocusPolicy(Qt::NoFocus);
    newPlanButton_->setFlat(true);
    QColor newPlanBackground = systemBlue;
    newPlanBackground.setAlphaF(0.08f);
    newPlanButton_->setStyleSheet(QStringLiteral("QPushButton { color: %1; background: %2; border: none; }")
                                      .arg(css(systemBlue), css(newPlanBackground)));
    connect(newPlanButton_, &QPushButton::clicked, this, &KeyMappingPanelView::newPlanClicked);
    stack->addWidget(newPlanButton_, 0, Qt::AlignLeft);

    stack->addWidget(makeLabel(QStringLiteral("将按键拖到屏幕对应位置："), systemFont(12), secondaryLabelColour()), 0,
        Qt::AlignLeft);
    stack->addWidget(makeAddRow(), 0, Qt::AlignLeft);

    statusLabel_ = makeLabel(QString(), systemFont(13), secondaryLabelColour());
    statusLabel_->setObjectName(statusLabelIdentifier);
    statusLabel_->setWordWrap(true);
    statusLabel_->setFixedWidth(contentWidth);
    stack->addWidget(statusLabel_, 0, Qt::AlignLeft);

    emptyLabel_ = makeLabel(QStringLiteral("暂无按键映射"), systemFont(13), secondaryLabelColour());
    emptyLabel_->setAlignment(Qt::AlignCenter);
    emptyLabel_->setFixedWidth(contentWidth);
    stack->addWidget(emptyLabel_, 0, Qt::AlignLeft);

    displayCheckbox_ = new QCheckBox(QStringLiteral("在屏幕上显示按键"));
    displayCheckbox_->setFont(systemFont(12));
    displayCheckbox_->setFocusPolicy(Qt::NoFocus);
    // Setting the initial state sends no showKeysToggled: clicked comes from a click, not from
    // setChecked.
    displayCheckbox_->setChecked(showsKeysOnStream);
    connect(displayCheckbox_, &QCheckBox::clicked, this, &KeyMappingPanelView::showKeysToggled);
    stack->addWidget(displayCheckbox_, 0, Qt::AlignLeft);

    stack->addWidget(makeBottomRow(), 0, Qt::AlignLeft);
    // Takes up spare height, so the rows stay together at the top when the panel is taller than
    // they are.
    stack->addStretch(1);

    // Comes after the column has its layout, as QScrollArea requires, and hands the column over to
    // the scroll area, which then owns it.
    setWidget(listStack);
    setFixedWidth(panelWidth);
}

QWidget* KeyMappingPanelView::makeHeaderRow()
{
    const auto [row, layout] = makeRow(6, true);
    layout->addWidget(makeLabel(QStringLiteral("按键设置"), systemFont(13, QFont::Medium), secondaryLabelColour()));
    layout->addStretch(1);
    closeButton_ = new QToolButton;
    closeButton_->setText(QStringLiteral("×"));
    closeButton_->setFont(systemFont(16));
    closeButton_->setAutoRaise(true);
    closeButton_->setFocusPolicy(Qt::NoFocus);
    connect(closeButton_, &QToolButton::clicked, this, &KeyMappingPanelView::closeClicked);
    layout->addWidget(closeButton_);
    return row;
}

// The pop-up takes what the two 28-pixel buttons and the two gaps of 8 leave: 248 - 56 - 16 = 176.
QWidget* KeyMappingPanelView::makePlanRow()
{
    const auto [row, layout] = makeRow(8, true);
    presetPopup_ = new QComboBox;
    presetPopup_->setFocusPolicy(Qt::NoFocus);
    presetPopup_->addItem(KeyMappingPlanPresets::placeholderTitle);
    // Shown when the current index is -1, which is how a plan that is not in the list appears.
    presetPopup_->setPlaceholderText(KeyMappingPlanPresets::unsavedPlanTitle);
    presetPopup_->setEnabled(false);
    // activated is sent for a user's choice and not for index changes made by code, so refilling
    // the pop-up in setPresetMenu does not come back as presetChosen. It is also sent when the
    // current item is chosen again.
    connect(presetPopup_, &QComboBox::activated, this, &KeyMappingPanelView::presetChosen);
    renamePlanButton_
        = makeIconButton(QStringLiteral("keymapping_edit_plan"), QStringLiteral("重命名方案"), labelColour());
    connect(renamePlanButton_, &QToolButton::clicked, this, &KeyMappingPanelView::renamePlanClicked);
    deletePlanButton_ = makeIconButton(QStringLiteral("keymapping_delete_plan"), QStringLiteral("删除方案"), systemRed);
    connect(deletePlanButton_, &QToolButton::clicked, this, &KeyMappingPanelView::deletePlanClicked);
    layout->addWidget(presetPopup_, 1);
    layout->addWidget(renamePlanButton_);
    layout->addWidget(deletePlanButton_);
    return row;
}

QWidget* KeyMappingPanelView::makeAddRow()
{
    const auto [row, layout] = makeRow(12, false);
    addTapButton_ = makeAddButton(QStringLiteral("keymapping_tap"), QStringLiteral("普通点击"));
    connect(addTapButton_, &QPushButton::clicked, this, &KeyMappingPanelView::addTapClicked);
    addMoveButton_ = makeAddButton(QStringLiteral("keymapping_move"), QStringLiteral("键盘行走"));
    connect(addMoveButton_, &QPushButton::clicked, this, &KeyMappingPanelView::addMoveClicked);
    layout->addWidget(addTapButton_);
    layout->addWidget(addMoveButton_);
    return row;
}

// Equal stretch splits what the gap leaves: (248 - 12) / 2 = 118 for each button.
QWidget* KeyMappingPanelView::makeBottomRow()
{
    const auto [row, layout] = makeRow(12, true);
    restoreButton_ = makePushButton(QStringLiteral("还原"));
    connect(restoreButton_, &QPushButton::clicked, this, &KeyMappingPanelView::restoreClicked);
    saveButton_ = makePushButton(QStringLiteral("保存"), systemBlue);
    connect(saveButton_, &QPushButton::clicked, this, &KeyMappingPanelView::saveClicked);
    layout->addWidget(restoreButton_, 1);
    layout->addWidget(saveButton_, 1);
    return row;
}

void KeyMappingPanelView::refresh(const QString& statusText, bool hasMappings)
{
    statusLabel_->setText(statusText);
    // A hidden label takes no room in the layout, so the rows below move up.
    statusLabel_->setHidden(statusText.isEmpty());
    emptyLabel_->setHidden(hasMappings);
}

void KeyMappingPanelView::setPresetMenu(const KeyMappingPresetMenu& menu)
{
    presetPopup_->clear();
    // An item without an identifier gets an invalid QVariant, which presetIdentifier tells from a
    // real one by its type.
    for (const KeyMappingPresetMenuItem& item : menu.items)
        presetPopup_->addItem(item.title, item.identifier ? QVariant(*item.identifier) : QVariant());
    presetPopup_->setEnabled(menu.enabled);
    // Has to follow the filling, since an index without an item selects nothing. Here -1 is a
    // proper value and brings up the unsaved-plan text.
    presetPopup_->setCurrentIndex(menu.selectedIndex);
}

std::optional<QString> KeyMappingPanelView::selectedPresetIdentifier() const
{
    return presetIdentifier(presetPopup_->currentIndex());
}

std::optional<QString> KeyMappingPanelView::presetIdentifier(int index) const
{
    const QVariant data = presetPopup_->itemData(index);
    // Covers an index without an item, -1 included. Testing the type rather than the text means
    // that an empty string stored as identifier would still count as one.
    if (data.typeId() != QMetaType::QString)
        return std::nullopt;
    return data.toString();
}

// setPresetMenu does not touch these two buttons, so a new selection needs this call as well.
void KeyMappingPanelView::setPlanActionsEnabled(bool enabled)
{
    renamePlanButton_->setEnabled(enabled);
    deletePlanButton_->setEnabled(enabled);
}

} // namespace qel
