/*
 * Builds a modal dialog from the prompt's texts, runs it and gives back the field's text only if
 * the dialog was accepted. The dialog lives on the heap behind a guarded pointer, so the code
 * after the wait can tell whether it still exists.
 */
#include "qel/Platform/TextPromptDialog.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace qel {

std::optional<QString> askForText(QWidget* parent, const TextPrompt& prompt)
{
    // On the heap: a parent closed while the dialog waits frees it with itself.
    QPointer<QDialog> dialog = new QDialog(parent);
    dialog->setWindowTitle(prompt.title);
    auto* layout = new QVBoxLayout(dialog);
    if (!prompt.message.isEmpty()) {
        auto* message = new QLabel(prompt.message);
        QFont bold = message->font();
        bold.setBold(true);
        message->setFont(bold);
        layout->addWidget(message);
    }
    layout->addWidget(new QLabel(prompt.prompt));
    auto* field = new QLineEdit(prompt.defaultText);
    field->setFixedSize(prompt.fieldSize);
    layout->addWidget(field);
    auto* buttons = new QDialogButtonBox;
    QPushButton* ok = buttons->addButton(QStringLiteral("确定"), QDialogButtonBox::AcceptRole);
    buttons->addButton(QStringLiteral("取消"), QDialogButtonBox::RejectRole);
    // The default button lets Enter in the field accept the dialog.
    ok->setDefault(true);
    layout->addWidget(buttons);
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    field->selectAll();
    field->setFocus();
    const int answer = dialog->exec();
    // exec() runs a nested event loop in which the parent may be destroyed; the field has then
    // gone with the dialog and must not be read.
    if (!dialog)
        return std::nullopt;
    // The field is a child of the dialog, so its text is copied out before the delete.
    const QString text = field->text();
    delete dialog.data();
    if (answer != QDialog::Accepted)
        return std::nullopt;
    return text;
}

} // namespace qel
