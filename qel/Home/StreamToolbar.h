#pragma once

#include <QPointer>
#include <QString>
#include <QStringList>
#include <QToolBar>
#include <QToolButton>

#include <memory>
#include <optional>

class QMenu;

namespace qel {

// The stream window's toolbar: flexible space, the synchronisation switch (only on the window
// that leads a batch input synchronisation), the quality selector and the pin. It stays where
// it is (it cannot move or float) and reports clicks as signals; the window decides what they
// do and sets the look back.
class StreamToolbar : public QToolBar {
    Q_OBJECT
public:
    explicit StreamToolbar(const QString& currentQuality, QWidget* parent = nullptr);

    // The items' identifiers from left to right.
    QStringList itemIdentifiers() const;

    // The quality button's title and tooltip follow `title`.
    void refreshQualityControls(const QString& title);
    // The quality menu: the four qualities in order, each checkable, checked exactly when its
    // title is `currentQuality`; an item's data is its tag. Choosing one emits qualitySelected.
    std::unique_ptr<QMenu> makeQualityMenu(const QString& currentQuality);
    // Pops the menu up just below the quality button's lower-left corner.
    void showQualityMenu();

    void setPinned(bool pinned);
    // None: no synchronisation switch; else the switch shows whether the synchronisation runs.
    void setInputSyncState(std::optional<bool> enabled);

    QToolButton* qualityButton() const { return qualityButton_; }
    QToolButton* pinButton() const { return pinButton_; }
    QToolButton* inputSyncButton() const { return inputSyncButton_; }

signals:
    void pinClicked();
    void qualitySelected(int tag, const QString& title);
    void inputSyncClicked();

private:
    QAction* itemAction(const QString& identifier) const;
    void setInputSyncToolbarItemVisible(bool visible);

    QString currentQuality_;
    QPointer<QToolButton> qualityButton_;
    QPointer<QToolButton> pinButton_;
    QPointer<QToolButton> inputSyncButton_;
    QPointer<QMenu> openMenu_;
};

} // namespace qel
