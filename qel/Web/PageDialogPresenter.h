#pragma once

#include <QString>

#include <optional>

class QWidget;

namespace qel {

// Answers the page's alert, confirm and prompt. The page waits until the call returns.
class PageDialogPresenter {
public:
    virtual ~PageDialogPresenter() = default;
    virtual void alert(const QString& message) = 0;
    virtual bool confirm(const QString& message) = 0;
    // The entered text, or nothing when the user cancelled.
    virtual std::optional<QString> prompt(const QString& prompt, const QString& defaultText) = 0;
};

// Modal informational message boxes over the given window.
class MessageBoxPageDialogPresenter : public PageDialogPresenter {
public:
    explicit MessageBoxPageDialogPresenter(QWidget* parent)
        : parent_(parent)
    {
    }
    void alert(const QString& message) override;
    bool confirm(const QString& message) override;
    std::optional<QString> prompt(const QString& prompt, const QString& defaultText) override;

private:
    QWidget* parent_;
};

} // namespace qel
