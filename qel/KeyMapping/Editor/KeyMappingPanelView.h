#pragma once

#include "qel/KeyMapping/Editor/KeyMappingPlanPresets.h"

#include <QScrollArea>
#include <QString>

#include <optional>

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QToolButton;
class QVBoxLayout;

namespace qel {

// The key-mapping panel's content, 280 wide, in a scroll area: the header with its close
// button, the plan row (pop-up, rename, delete), the new-plan button, the hint, the two add
// buttons, the status line, the empty line, the "show keys" check box and the restore and save
// buttons, top to bottom. It is made each time the panel opens and freed when it closes.
//
// Each control's use is one signal; the window connects them to its editor actions. No control
// takes the keyboard focus, so that a key capture started from the panel keeps the keys.
class KeyMappingPanelView : public QScrollArea {
    Q_OBJECT

public:
    static constexpr int panelWidth = 280;
    static constexpr int contentWidth = 248;
    static inline const QString statusLabelIdentifier = QStringLiteral("KeyMappingStatusLabel");

    explicit KeyMappingPanelView(bool showsKeysOnStream, QWidget* parent = nullptr);

    // The status line shows `text` and is hidden when it is empty; the empty line shows
    // exactly when there are no mappings being edited.
    void refresh(const QString& statusText, bool hasMappings);
    // Refills the plan pop-up and selects its item.
    void setPresetMenu(const KeyMappingPresetMenu& menu);
    // The identifier of the selected pop-up item; none for "预设方案" or no selected item.
    std::optional<QString> selectedPresetIdentifier() const;
    // The identifier of the pop-up item at `index`; none for "预设方案" or no such item.
    std::optional<QString> presetIdentifier(int index) const;
    void setPlanActionsEnabled(bool enabled);

    QToolButton* closeButton() const { return closeButton_; }
    QComboBox* presetPopup() const { return presetPopup_; }
    QToolButton* renamePlanButton() const { return renamePlanButton_; }
    QToolButton* deletePlanButton() const { return deletePlanButton_; }
    QPushButton* newPlanButton() const { return newPlanButton_; }
    QPushButton* addTapButton() const { return addTapButton_; }
    QPushButton* addMoveButton() const { return addMoveButton_; }
    QLabel* statusLabel() const { return statusLabel_; }
    QLabel* emptyLabel() const { return emptyLabel_; }
    QCheckBox* displayCheckbox() const { return displayCheckbox_; }
    QPushButton* restoreButton() const { return restoreButton_; }
    QPushButton* saveButton() const { return saveButton_; }

signals:
    void closeClicked();
    // The user chose the pop-up item at `index`.
    void presetChosen(int index);
    void renamePlanClicked();
    void deletePlanClicked();
    void newPlanClicked();
    void addTapClicked();
    void addMoveClicked();
    void showKeysToggled(bool checked);
    void restoreClicked();
    void saveClicked();

private:
    QWidget* makeHeaderRow();
    QWidget* makePlanRow();
    QWidget* makeAddRow();
    QWidget* makeBottomRow();

    QToolButton* closeButton_ = nullptr;
    QComboBox* presetPopup_ = nullptr;
    QToolButton* renamePlanButton_ = nullptr;
    QToolButton* deletePlanButton_ = nullptr;
    QPushButton* newPlanButton_ = nullptr;
    QPushButton* addTapButton_ = nullptr;
    QPushButton* addMoveButton_ = nullptr;
    QLabel* statusLabel_ = nullptr;
    QLabel* emptyLabel_ = nullptr;
    QCheckBox* displayCheckbox_ = nullptr;
    QPushButton* restoreButton_ = nullptr;
    QPushButton* saveButton_ = nullptr;
};

} // namespace qel
