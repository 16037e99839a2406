/*
 * Puts questions to the user in modal dialogs and returns once they are answered. The two
 * confirmations share one warning box, while renaming builds its own dialog with a text field.
 * Waiting runs a nested event loop in which the parent, and the dialog with it, may be destroyed,
 * so each dialog is held by a QPointer that is tested before anything is read from it. A dialog
 * that vanished counts as cancelled.
 */
#include "qel/KeyMapping/KeyMappingDialogPresenter.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace qel {

namespace {

// Dialogs live on the heap: closing their window while they wait frees them with it.

// A warning with its message, its text and a first button that answers yes.
bool confirm(QWidget* parent, const QString& message, const QString& text, const QString& yes)
{
    // The message is passed twice, as the window title and as the main text.
    QPointer<QMessageBox> box = new QMessageBox(QMessageBox::Warning, message, message, QMessageBox::NoButton, parent);
    box->setInformativeText(text);
    QPushButton* accept = box->addButton(yes, QMessageBox::AcceptRole);
    box->addButton(QStringLiteral("取消"), QMessageBox::RejectRole);
    box->setDefaultButton(accept);
    box->exec();
    if (!box)
        return false;
    // Compared before the box is deleted, since the box owns its buttons. Any answer but the first
    // button, Escape included, is a no.
    const bool accepted = box->clickedButton() == accept;
    delete box.data();
    return accepted;
}

} // namespace

std::optional<QString> MessageBoxKeyMappingDialogPresenter::askNewPlanName(const QString& planName)
{
    QPointer<QDialog> dialog = new QDialog(parent_);
    const QString message = QStringLiteral("重命名方案");
    dialog->setWindowTitle(message);
    // The layout hands the widgets added to it over to the dialog, so the labels, field and
    // buttons need no deletion of their own.
    auto* layout = new QVBoxLayout(dialog);
    auto* title = new QLabel(message);
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    layout->addWidget(title);
    layout->addWidget(new QLabel(QStringLiteral("请输入新的方案名称")));
    auto* field = new QLineEdit(planName);
    field->setFixedSize(220, 24);
    layout->addWidget(field);
    auto* buttons = new QDialogButtonBox;
    QPushButton* ok = buttons->addButton(QStringLiteral("确定"), QDialogButtonBox::AcceptRole);
    buttons->addButton(QStringLiteral("取消"), QDialogButtonBox::RejectRole);
    ok->setDefault(true);
    layout->addWidget(buttons);
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    field->selectAll();
    field->setFocus();
    const int answer = dialog->exec();
    if (!dialog)
        return std::nullopt;
    // The field dies with the dialog, so its text is copied out first. It is returned as typed,
    // neither trimmed nor checked: an accepted empty field gives an empty string, which differs
    // from the none of a cancel.
    const QString name = field->text();
    delete dialog.data();
    if (answer != QDialog::Accepted)
        return std::nullopt;
    return name;
}

bool MessageBoxKeyMappingDialogPresenter::confirmPlanDeletion(const QString& planName)
{
    return confirm(parent_, QStringLiteral("删除方案"),
        QStringLiteral("确定删除“") + planName + QStringLiteral("”吗？"), QStringLiteral("删除"));
}

bool MessageBoxKeyMappingDialogPresenter::confirmSaveWithOmissions(const QString& omissions)
{
    // The omissions go between two line breaks, on lines of their own, and may span several.
    return confirm(parent_, QStringLiteral("部分按键无法保存"),
        QStringLiteral("方案文件无法保存这些按键：\n") + omissions + QStringLiteral("\n仍要保存吗？"),
        QStringLiteral("仍然保存"));
}

} // namespace qel
