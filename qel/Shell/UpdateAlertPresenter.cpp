/*
 * Runs the box's own event loop until the user closes it, so other main-thread events may be
 * handled while showUpdateAlert is still waiting.
 */
#include "qel/Shell/UpdateAlertPresenter.h"

#include "qel/Platform/BuildValues.h"

#include <QMessageBox>
#include <QPushButton>

namespace qel {

void MessageBoxUpdateAlertPresenter::showUpdateAlert(const QString& title, const QString& message)
{
    QMessageBox box(QMessageBox::Information, QString::fromUtf8(BuildValues::displayName), title);
    box.setInformativeText(message);
    box.setDefaultButton(box.addButton(QStringLiteral("确定"), QMessageBox::AcceptRole));
    box.exec();
}

} // namespace qel
