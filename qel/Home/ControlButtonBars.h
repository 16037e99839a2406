#pragma once

#include "qel/Home/ControlButtonTable.h"

#include <QColor>
#include <QHash>
#include <QIcon>
#include <QObject>
#include <QPointer>
#include <QToolButton>

namespace qel {

// The stream window's two bars of control buttons: makes a button per descriptor, keeps them
// by id, places the visible ones in the window's bottom and right bars (re-placed whenever a
// bar is resized) and sends their clicks to the target. The bars keep no layout, so the
// buttons never raise the window's minimum size: the right bar clips what does not fit.
class ControlButtonBars : public QObject {
    Q_OBJECT
public:
    ControlButtonBars(ControlButtonTarget& target, QWidget* bottomBar, QWidget* rightBar, QObject* parent = nullptr);
    ~ControlButtonBars() override;

    // Empties the registry and makes every descriptor's button.
    void setupControlButtons();
    // Places `bottom` in the bottom bar and `right` in the right bar; ids without a button are skipped.
    void layoutButtonContainers(const QList<ControlButtonID>& bottom = ControlButtonTable::defaultBottomButtons(),
        const QList<ControlButtonID>& right = ControlButtonTable::defaultRightButtons());

    // The button of an id, or null (install, previous and next have none).
    QToolButton* button(ControlButtonID id) const;

    // The network-delay button: title, and image and title drawn in the delay's colour.
    void setPingAppearance(const QString& title, const QColor& colour);

    static constexpr int titleFontPixelSize = 10;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QToolButton* makeControlButton(const ControlButtonDescriptor& descriptor);
    void rebuildButtonBar(QWidget* bar, const QList<ControlButtonID>& ids, ControlButtonPlacement placement);
    void placeButtons(QWidget* bar);
    void deleteButtons();
    bool isRegistered(const QWidget* widget) const;

    ControlButtonTarget& target_;
    QPointer<QWidget> bottomBar_;
    QPointer<QWidget> rightBar_;
    QHash<ControlButtonID, QPointer<QToolButton>> buttonRegistry_;
    QHash<ControlButtonID, QIcon> baseIcons_;
    QHash<QWidget*, QList<QPointer<QToolButton>>> barButtons_;
};

} // namespace qel
