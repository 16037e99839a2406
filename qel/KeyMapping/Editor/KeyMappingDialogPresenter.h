#pragma once

#include <QString>

#include <optional>

class QWidget;

namespace qel {

// Asks the user about the key-mapping editor's plan actions. The action waits until the
// call returns.
class KeyMappingDialogPresenter {
public:
    virtual ~KeyMappingDialogPresenter() = default;
    // The rename dialog, its field holding `planName`: the text as typed, none when cancelled.
    virtual std::optional<QString> askNewPlanName(const QString& planName) = 0;
    // The delete warning for `planName`: true to delete.
    virtual bool confirmPlanDeletion(const QString& planName) = 0;
    // Before a save whose plan file cannot hold some keys (`omissions`, one line each): true
    // to save anyway.
    virtual bool confirmSaveWithOmissions(const QString& omissions) = 0;
};

// Modal dialogs over the given window.
class MessageBoxKeyMappingDialogPresenter : public KeyMappingDialogPresenter {
public:
    explicit MessageBoxKeyMappingDialogPresenter(QWidget* parent)
        : parent_(parent)
    {
    }
    std::optional<QString> askNewPlanName(const QString& planName) override;
    bool confirmPlanDeletion(const QString& planName) override;
    bool confirmSaveWithOmissions(const QString& omissions) override;

private:
    QWidget* parent_;
};

} // namespace qel
