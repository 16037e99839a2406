/*
 * Puts the editor's questions into modal dialogs over the parent window. Both confirmations go
 * through confirm(), which differs only in its texts, while the rename question uses the shared
 * text prompt. Each call blocks in a nested event loop until the user answers.
 */
#include "qel/KeyMapping/Editor/KeyMappingDialogPresenter.h"

#include "qel/Platform/TextPromptDialog.h"

#include <QMessageBox>
#include <QPointer>
#include <QPushButton>

namespace qel {

namespace {

// A warning with its message, its text and a first button that answers yes. On the heap: a
// parent closed while it waits frees it with itself.
bool confirm(QWidget* parent, const QString& message, const QString& text, const QString& yes)
{
    // The guarded pointer turns null if the parent frees the box during exec(), which runs other
    // events meanwhile. The check after exec() then answers no instead of touching a freed box.
    QPointer<QMessageBox> box = new QMessageBox(QMessageBox::Warning, message, message, QMessageBox::NoButton, parent);
    box->setInformativeText(text);
    QPushButton* accept = box->addButton(yes, QMessageBox::AcceptRole);
    box->addButton(QStringLiteral("取消"), QMessageBox::RejectRole);
    box->setDefaultButton(accept);
    box->exec();
    if (!box)
        return false;
    // Read before the box is deleted. Closing the box by any way other than the accept button
    // counts as no.
    const bool accepted = box->clickedButton() == accept;
    delete box.data();
    return accepted;
}

} // namespace

std::optional<QString> MessageBoxKeyMappingDialogPresenter::askNewPlanName(const QString& planName)
{
    const QString message = QStringLiteral("重命名方案");
    return askForText(
        parent_, TextPrompt { message, message, QStringLiteral("请输入新的方案名称"), planName, QSize(220, 24) });
}

bool MessageBoxKeyMappingDialogPresenter::confirmPlanDeletion(const QString& planName)
{
    return confirm(parent_, QStringLiteral("删除方案"),
        QStringLiteral("确定删除“") + planName + QStringLiteral("”吗？"), QStringLiteral("删除"));
}

bool MessageBoxKeyMappingDialogPresenter::confirmSaveWithOmissions(const QString& omissions)
{
    return confirm(parent_, QStringLiteral("部分按键无法保存"),
        QStringLiteral("方案文件无法保存这些按键：\n") + omissions + QStringLiteral("\n仍要保存吗？"),
        QStringLiteral("仍然保存"));
}

} // namespace qel
