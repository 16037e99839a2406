/*
 * Shows a non-blocking file dialog and passes its outcome to the completion, whether the user
 * accepts or cancels.
 */
#include "qel/Shell/FileDialogUploadPanel.h"

#include <QFileDialog>
#include <QStringList>

namespace qel {

void FileDialogUploadPanel::present(const Request& request, Completion completion)
{
    auto* dialog = new QFileDialog(nullptr, request.message, request.directory);
    // The dialog has no parent, so it must delete itself once closed.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    QObject::connect(dialog, &QFileDialog::finished, dialog, [dialog, completion = std::move(completion)](int result) {
        Answer answer;
        answer.ok = result == QDialog::Accepted;
        // Read here, while the dialog still exists; the path is filled in on acceptance only.
        const QStringList chosen = dialog->selectedFiles();
        if (answer.ok && !chosen.isEmpty())
            answer.path = chosen.first();
        completion(answer);
    });
    dialog->open();
}

} // namespace qel
