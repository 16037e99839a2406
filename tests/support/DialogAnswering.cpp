/*
 * Answers a modal dialog from inside its own event loop. A test calls this before the code that
 * opens the dialog, since that call blocks until the dialog closes.
 */
#include "tests/support/DialogAnswering.h"

#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

namespace qel::test {

void answerNextDialog(SeenDialog& seen, const QString& press, const QString& type)
{
    // `seen` is held by reference and must live until the dialog is answered; with no dialog up
    // yet, the timer is set again.
    QTimer::singleShot(0, [&seen, press, type] {
        QWidget* dialog = QApplication::activeModalWidget();
        if (!dialog) {
            answerNextDialog(seen, press, type);
            return;
        }
        seen.title = dialog->windowTitle();
        if (auto* box = qobject_cast<QMessageBox*>(dialog)) {
            seen.text = box->text();
            seen.informativeText = box->informativeText();
        }
        if (auto* field = dialog->findChild<QLineEdit*>()) {
            seen.field = field->text();
            seen.fieldHasFocus = dialog->focusWidget() == field;
            if (!type.isNull())
                field->setText(type);
        }
        // The click waits until all buttons are recorded, as it may close the dialog.
        QPushButton* target = nullptr;
        for (QPushButton* button : dialog->findChildren<QPushButton*>()) {
            seen.buttons.append(button->text());
            if (button->text() == press)
                target = button;
        }
        if (target)
            target->click();
    });
}

} // namespace qel::test
