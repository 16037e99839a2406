/*
 * Answers page dialogs with modal boxes: alert and confirm share one helper, and prompt goes to
 * the text dialog. The helper runs a nested event loop, so other events are still handled while
 * the caller waits.
 */
#include "qel/Web/PageDialogPresenter.h"

#include "qel/Platform/TextPromptDialog.h"

#include <QMessageBox>
#include <QPushButton>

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
        // Only the confirm button counts as yes; cancelling or closing the box gives false.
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
    // The empty result of a cancelled dialog differs from an empty text that was confirmed.
    return askForText(parent_, TextPrompt { QStringLiteral("输入"), {}, prompt, defaultText, QSize(200, 24) });
}

} // namespace qel
