#pragma once

#include <QString>

class QWidget;

namespace qel {

// Shows the alerts of the update check: the title as the message, the message as the
// explanation under it, and one button "确定". Returns once the user has answered.
class UpdateAlertPresenter {
public:
    virtual ~UpdateAlertPresenter() = default;
    virtual void showUpdateAlert(const QString& title, const QString& message) = 0;
};

// A modal message box of the application.
class MessageBoxUpdateAlertPresenter : public UpdateAlertPresenter {
public:
    void showUpdateAlert(const QString& title, const QString& message) override;
};

} // namespace qel
