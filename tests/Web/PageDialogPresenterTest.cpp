#include "qel/Web/PageDialogPresenter.h"
#include "tests/support/TestSupport.h"

#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

using namespace qel;

namespace {
struct Seen {
    QString title;
    QString text;
    QStringList buttons;
    QString field;
    bool fieldHasFocus = false;
};

// Once the dialog is up, records what it shows, types into its field and presses a button.
void answerNextDialog(Seen& seen, const QString& press, const QString& type = {})
{
    QTimer::singleShot(0, [&seen, press, type] {
        QWidget* dialog = QApplication::activeModalWidget();
        if (!dialog) {
            answerNextDialog(seen, press, type);
            return;
        }
        seen.title = dialog->windowTitle();
        if (auto* box = qobject_cast<QMessageBox*>(dialog))
            seen.text = box->text();
        if (auto* field = dialog->findChild<QLineEdit*>()) {
            seen.field = field->text();
            seen.fieldHasFocus = dialog->focusWidget() == field;
            if (!type.isNull())
                field->setText(type);
        }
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
} // namespace

TEST(MessageBoxPageDialogPresenterTest, ShowsTheTitlesButtonsAndAnswers)
{
    MessageBoxPageDialogPresenter dialogs(nullptr);

    Seen alert;
    answerNextDialog(alert, "确定");
    dialogs.alert("hello");
    EXPECT_EQ(alert.title, "提示");
    EXPECT_EQ(alert.text, "hello");
    EXPECT_EQ(alert.buttons, QStringList({ "确定" }));

    for (const auto& [press, answer] : { std::pair { "确定", true }, std::pair { "取消", false } }) {
        Seen confirm;
        answerNextDialog(confirm, press);
        EXPECT_EQ(dialogs.confirm("sure?"), answer) << press;
        EXPECT_EQ(confirm.title, "确认");
        EXPECT_EQ(confirm.text, "sure?");
        EXPECT_EQ(confirm.buttons.size(), 2);
    }

    Seen prompt;
    answerNextDialog(prompt, "确定", "typed");
    EXPECT_EQ(dialogs.prompt("name?", "default"), QString("typed"));
    EXPECT_EQ(prompt.title, "输入");
    EXPECT_EQ(prompt.field, "default");
    EXPECT_TRUE(prompt.fieldHasFocus);

    Seen cancelled;
    answerNextDialog(cancelled, "取消", "ignored");
    EXPECT_FALSE(dialogs.prompt("name?", "").has_value());
}
