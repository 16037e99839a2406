#include "qel/Web/PageDialogPresenter.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

namespace qel {

namespace {
struct Box {
    QMessageBox box;
    QPushButton* ok = nullptr;

    Box(QWidget* parent, const QString& title, const QString& text, bool withCancel)
        : box(QMessageBox::Information, title, text, QMessageBox::NoButton, parent)
    {
        ok = box.addButton(QStringLiteral("确定"), QMessageBox::AcceptRole);
        if (withCancel)
            box.addButton(QStringLiteral("取消"), QMessageBox::RejectRole);
        box.setDefaultButton(ok);
    }
    bool run()
    {
        box.exec();
        return box.clickedButton() == ok;
    }
};
} // namespace

void MessageBoxPageDialogPresenter::alert(const QString& message)
{
    Box(parent_, QStringLiteral("提示"), message, false).run();
}

bool MessageBoxPageDialogPresenter::confirm(const QString& message)
{
    return Box(parent_, QStringLiteral("确认"), message, true).run();
}

std::optional<QString> MessageBoxPageDialogPresenter::prompt(const QString& prompt, const QString& defaultText)
{
    QDialog dialog(parent_);
    dialog.setWindowTitle(QStringLiteral("输入"));
    auto* layout = new QVBoxLayout(&dialog);
    layout->addWidget(new QLabel(prompt));
    auto* field = new QLineEdit(defaultText);
    field->setFixedSize(200, 24);
    layout->addWidget(field);
    auto* buttons = new QDialogButtonBox;
    QPushButton* ok = buttons->addButton(QStringLiteral("确定"), QDialogButtonBox::AcceptRole);
    buttons->addButton(QStringLiteral("取消"), QDialogButtonBox::RejectRole);
    ok->setDefault(true);
    layout->addWidget(buttons);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    field->setFocus();
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return field->text();
}

} // namespace qel
