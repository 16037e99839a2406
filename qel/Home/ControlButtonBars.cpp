/*
 * Makes one button per descriptor, moves the buttons into the two bars and positions them by
 * computed rectangles. setupControlButtons fills buttonRegistry_ and must run before
 * layoutButtonContainers, which puts registered buttons into a bar and records them in
 * barButtons_. placeButtons works from that record, both at layout and whenever a bar is resized.
 * A button outside a bar has no parent, so this class deletes its buttons itself.
 */
#include "qel/Home/ControlButtonBars.h"

#include "qel/Platform/ImageAssets.h"

#include <QEvent>

namespace qel {

namespace {

QIcon buttonIcon(const ControlButtonDescriptor& descriptor)
{
    QIcon icon = ImageAssets::icon(descriptor.imageName);
    // The icon theme steps in when the assets have no image: a keyboard for the key-mapping
    // button, the record symbol for the others.
    if (icon.isNull())
        icon = QIcon::fromTheme(descriptor.id == ControlButtonID::keyboardMapping ? QStringLiteral("input-keyboard")
                                                                                  : QStringLiteral("media-record"));
    return icon;
}

} // namespace

ControlButtonBars::ControlButtonBars(
    ControlButtonTarget& target, QWidget* bottomBar, QWidget* rightBar, QObject* parent)
    : QObject(parent)
    , target_(target)
    , bottomBar_(bottomBar)
    , rightBar_(rightBar)
{
    for (QWidget* bar : { bottomBar, rightBar })
        if (bar)
            bar->installEventFilter(this);
}

QToolButton* ControlButtonBars::makeControlButton(const ControlButtonDescriptor& descriptor)
{
    auto* button = new QToolButton;
    button->setObjectName(ControlButtonTable::rawValue(descriptor.id));
    button->setAutoRaise(true);
    // A click must not take the keyboard from the video area, which receives the typing.
    button->setFocusPolicy(Qt::NoFocus);
    button->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; padding: 0px; }"));
    const bool right = descriptor.placement == ControlButtonPlacement::right;
    button->setIconSize(right ? QSize(20, 20) : QSize(18, 18));
    const QIcon icon = buttonIcon(descriptor);
    // The untinted icon is kept so that each new ping colour starts from the original image and
    // not from the last tint.
    baseIcons_.insert(descriptor.id, icon);
    button->setIcon(icon);
    // The title is asked for once, here; descriptors without a provider, or whose provider gives
    // no title, show only the icon.
    const std::optional<QString> title = descriptor.titleProvider ? descriptor.titleProvider(target_) : std::nullopt;
    if (title) {
        QFont font = button->font();
        font.setPixelSize(titleFontPixelSize);
        button->setFont(font);
        button->setText(*title);
        button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    } else {
        button->setToolButtonStyle(Qt::ToolButtonIconOnly);
    }
    const ControlButtonDescriptor::Action action = descriptor.action;
    // target_ is a reference, so the target must outlive these buttons. Having this object as the
    // context ends the connection when it is destroyed.
    connect(button, &QToolButton::clicked, this, [this, action] { (target_.*action)(); });
    return button;
}

ControlButtonBars::~ControlButtonBars()
{
    deleteButtons();
}

void ControlButtonBars::deleteButtons()
{
    // A bar that was destroyed first took its buttons along; their pointers are then null, and
    // deleting null does nothing.
    for (const QPointer<QToolButton>& button : std::as_const(buttonRegistry_))
        delete button.data();
    buttonRegistry_.clear();
    baseIcons_.clear();
    barButtons_.clear();
}

bool ControlButtonBars::isRegistered(const QWidget* widget) const
{
    for (const QPointer<QToolButton>& button : buttonRegistry_)
        if (button == widget)
            return true;
    return false;
}

void ControlButtonBars::setupControlButtons()
{
    // This also forgets which buttons were in the bars, so the new ones stay out of sight until
    // layoutButtonContainers runs again.
    deleteButtons();
    for (const ControlButtonDescriptor& descriptor : ControlButtonTable::controlButtonDescriptors())
        buttonRegistry_.insert(descriptor.id, makeControlButton(descriptor));
}

void ControlButtonBars::layoutButtonContainers(
    const QList<ControlButtonID>& bottom, const QList<ControlButtonID>& right)
{
    rebuildButtonBar(bottomBar_, bottom, ControlButtonPlacement::bottom);
    rebuildButtonBar(rightBar_, right, ControlButtonPlacement::right);
}

QToolButton* ControlButtonBars::button(ControlButtonID id) const
{
    return buttonRegistry_.value(id).data();
}

void ControlButtonBars::rebuildButtonBar(
    QWidget* bar, const QList<ControlButtonID>& ids, ControlButtonPlacement placement)
{
    if (!bar)
        return;
    // Kept on the bar itself because a later resize hands placeButtons nothing but the bar.
    bar->setProperty("placement", static_cast<int>(placement));
    // Every view leaves the bar; the registry's buttons stay for a later placement.
    for (QWidget* child : bar->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        child->hide();
        child->setParent(nullptr);
        if (!isRegistered(child))
            child->deleteLater();
    }
    QList<QPointer<QToolButton>> placed;
    // Only buttons that exist are counted, so a skipped id leaves no gap: back, install, home
    // gives two buttons, each half the bottom bar wide.
    for (ControlButtonID id : ids)
        if (QToolButton* button = this->button(id)) {
            // Changing the parent hides a widget, so show has to follow.
            button->setParent(bar);
            button->show();
            placed.append(button);
        }
    barButtons_.insert(bar, placed);
    placeButtons(bar);
}

void ControlButtonBars::placeButtons(QWidget* bar)
{
    const QList<QPointer<QToolButton>> buttons = barButtons_.value(bar);
    const auto placement = static_cast<ControlButtonPlacement>(bar->property("placement").toInt());
    const std::vector<QRect> frames = ControlButtonTable::buttonFrames(placement, int(buttons.size()), bar->size());
    for (qsizetype i = 0; i < buttons.size(); ++i)
        if (buttons[i])
            buttons[i]->setGeometry(frames[size_t(i)]);
}

bool ControlButtonBars::eventFilter(QObject* watched, QEvent* event)
{
    // A bar that has not been laid out yet has no record and is left alone.
    if (event->type() == QEvent::Resize)
        if (auto* bar = qobject_cast<QWidget*>(watched); bar && barButtons_.contains(bar))
            placeButtons(bar);
    return QObject::eventFilter(watched, event);
}

void ControlButtonBars::setPingAppearance(const QString& title, const QColor& colour)
{
    QToolButton* ping = button(ControlButtonID::ping);
    if (!ping)
        return;
    ping->setText(title);
    ping->setIcon(ImageAssets::tinted(baseIcons_.value(ControlButtonID::ping), colour, ping->iconSize()));
    // A new style sheet replaces the old one entirely, so the base rules are repeated along with
    // the colour.
    ping->setStyleSheet(
        QStringLiteral("QToolButton { border: none; background: transparent; padding: 0px; color: %1; }")
            .arg(colour.name()));
}

} // namespace qel
