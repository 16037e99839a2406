/*
 * Lays out the stream window's tool buttons and keeps their look in step with what the owner
 * reports. The constructor adds a stretching spacer, the quality button and the pin; the
 * synchronisation button is built and deleted later, whenever setInputSyncState asks for it. Items
 * are looked up by the object name of their QAction, so a new item must get its name at once. A
 * click only emits a signal or opens the menu: the look changes when the owner calls a setter,
 * which takes titles, images and tints from StreamToolbarModel.
 */
#include "qel/Home/StreamToolbar.h"

#include "qel/Home/StreamToolbarModel.h"
#include "qel/Platform/ImageAssets.h"

#include <QAction>
#include <QMenu>
#include <QStyle>

namespace qel {

namespace {

QToolButton* makeItemButton(QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setAutoRaise(false);
    // A click must not take the keyboard focus from the widget that is receiving the typing.
    button->setFocusPolicy(Qt::NoFocus);
    return button;
}

// With systemBlue this gives "QToolButton { color: #007aff; }". Without a tint the sheet is empty,
// and setting it clears the colour of an earlier state.
QString buttonStyle(const std::optional<QColor>& tint)
{
    return tint ? QStringLiteral("QToolButton { color: %1; }").arg(tint->name()) : QString();
}

} // namespace

StreamToolbar::StreamToolbar(const QString& currentQuality, QWidget* parent)
    : QToolBar(parent)
    , currentQuality_(currentQuality)
{
    setObjectName(StreamToolbarModel::toolbarIdentifier);
    setMovable(false);
    setFloatable(false);
    // Unlike NoContextMenu, this does not pass the right click to the parent, where a QMainWindow
    // would offer a menu that can hide the toolbar.
    setContextMenuPolicy(Qt::PreventContextMenu);
    setToolButtonStyle(Qt::ToolButtonIconOnly);

    auto* space = new QWidget(this);
    // The spacer takes all spare width and so pushes the items after it to the right end.
    space->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // The name goes on the action that addWidget returns, not on the widget, because itemAction
    // and itemIdentifiers look at actions.
    addWidget(space)->setObjectName(StreamToolbarModel::flexibleSpaceIdentifier);

    qualityButton_ = makeItemButton(this);
    qualityButton_->setToolTip(QStringLiteral("选择清晰度"));
    connect(qualityButton_, &QToolButton::clicked, this, &StreamToolbar::showQualityMenu);
    QAction* quality = addWidget(qualityButton_);
    quality->setObjectName(StreamToolbarModel::qualityItemIdentifier);
    quality->setToolTip(QStringLiteral("选择清晰度"));
    refreshQualityControls(currentQuality);

    pinButton_ = makeItemButton(this);
    pinButton_->setToolTip(QStringLiteral("固定窗口置顶"));
    pinButton_->setText(QStringLiteral("固定"));
    connect(pinButton_, &QToolButton::clicked, this, &StreamToolbar::pinClicked);
    QAction* pin = addWidget(pinButton_);
    pin->setObjectName(StreamToolbarModel::pinItemIdentifier);
    pin->setToolTip(QStringLiteral("固定窗口置顶"));
    // Gives the pin its first icon; the button must already exist, as setPinned uses it without a
    // check.
    setPinned(false);
}

// Follows the order of the actions, so with the switch shown the result is FlexibleSpace,
// InputSyncToggle, QualitySelector, PinWindow; without it the second entry is missing.
QStringList StreamToolbar::itemIdentifiers() const
{
    QStringList identifiers;
    for (const QAction* action : actions())
        identifiers.append(action->objectName());
    return identifiers;
}

// Null means that no such item is on the toolbar; setInputSyncToolbarItemVisible uses that as its
// test for presence.
QAction* StreamToolbar::itemAction(const QString& identifier) const
{
    for (QAction* action : actions())
        if (action->objectName() == identifier)
            return action;
    return nullptr;
}

void StreamToolbar::refreshQualityControls(const QString& title)
{
    // Kept for showQualityMenu, which checks the item with this title. A title outside the model's
    // list still appears on the button but leaves the menu without a check mark.
    currentQuality_ = title;
    qualityButton_->setText(title);
}

// The caller owns the menu, and the menu owns its items. The check marks are not an exclusive
// group; they are right because showQualityMenu builds a fresh menu from currentQuality_ each
// time.
std::unique_ptr<QMenu> StreamToolbar::makeQualityMenu(const QString& currentQuality)
{
    auto menu = std::make_unique<QMenu>(QStringLiteral("清晰度"));
    for (const VideoQualityChoice& choice : StreamToolbarModel::videoQualityChoices()) {
        QAction* item = menu->addAction(choice.title);
        item->setData(choice.tag);
        item->setCheckable(true);
        item->setChecked(choice.title == currentQuality);
        // Tag and title are copied into the lambda, so it needs nothing from the loop later.
        // Choosing an item does not change currentQuality_; that waits for refreshQualityControls.
        connect(item, &QAction::triggered, this,
            [this, tag = choice.tag, title = choice.title] { emit qualitySelected(tag, title); });
    }
    return menu;
}

void StreamToolbar::showQualityMenu()
{
    // popup returns while the menu is still open, so a unique_ptr would destroy it at the end of
    // this method. Ownership passes to WA_DeleteOnClose instead.
    QMenu* menu = makeQualityMenu(currentQuality_).release();
    menu->setAttribute(Qt::WA_DeleteOnClose);
    openMenu_ = menu;
    menu->popup(qualityButton_->mapToGlobal(QPoint(0, qualityButton_->height() + 5)));
}

void StreamToolbar::setPinned(bool pinned)
{
    const StreamToolbarModel::PinLook look = StreamToolbarModel::pinLook(pinned);
    const QIcon image = ImageAssets::icon(look.imageName);
    // The tint is painted at the button's icon size; the unpinned look has no tint and uses the
    // image unchanged.
    pinButton_->setIcon(look.tint ? ImageAssets::tinted(image, *look.tint, pinButton_->iconSize()) : image);
    pinButton_->setProperty("imageName", look.imageName);
    pinButton_->setStyleSheet(buttonStyle(look.tint));
}

// The button has to be created before it can be dressed, so visibility is settled first. The look
// names what a click would do: for true, a running synchronisation, it shows the pause symbol and
// "暂停同步".
void StreamToolbar::setInputSyncState(std::optional<bool> enabled)
{
    setInputSyncToolbarItemVisible(enabled.has_value());
    if (!enabled || !inputSyncButton_)
        return;
    const StreamToolbarModel::InputSyncLook look = StreamToolbarModel::inputSyncLook(*enabled);
    const QStyle::StandardPixmap symbol = *enabled ? QStyle::SP_MediaPause : QStyle::SP_MediaPlay;
    inputSyncButton_->setIcon(
        ImageAssets::tinted(style()->standardIcon(symbol), look.tint, inputSyncButton_->iconSize()));
    inputSyncButton_->setText(look.title);
    inputSyncButton_->setToolTip(look.title);
    inputSyncButton_->setAccessibleDescription(look.title);
    inputSyncButton_->setProperty("symbol", look.symbol);
    inputSyncButton_->setStyleSheet(buttonStyle(look.tint));
    // The toolbar item carries a tooltip of its own beside the button's, so both have to follow
    // the state.
    if (QAction* item = itemAction(StreamToolbarModel::inputSyncItemIdentifier))
        item->setToolTip(look.title);
}

// Calling this twice with the same value changes nothing: an existing button is kept, and a
// missing one is not removed again.
void StreamToolbar::setInputSyncToolbarItemVisible(bool visible)
{
    QAction* present = itemAction(StreamToolbarModel::inputSyncItemIdentifier);
    if (visible) {
        if (present)
            return;
        auto* button = makeItemButton(this);
        button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        connect(button, &QToolButton::clicked, this, &StreamToolbar::inputSyncClicked);
        // Left of the quality selector, or last without one.
        QAction* item = insertWidget(itemAction(StreamToolbarModel::qualityItemIdentifier), button);
        item->setObjectName(StreamToolbarModel::inputSyncItemIdentifier);
        inputSyncButton_ = button;
        return;
    }
    if (!present)
        return;
    removeAction(present);
    // removeAction only takes the item off the toolbar, so the button is deleted here. itemAction
    // no longer finds the item, and a later request builds a new one.
    delete inputSyncButton_.data();
    inputSyncButton_ = nullptr;
}

} // namespace qel
