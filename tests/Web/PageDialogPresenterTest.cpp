/*
 * Drives the message box presenter through alert, confirm and prompt, checking what each dialog
 * showed and what the call returned. Each answer is arranged before the call that opens the
 * dialog, since that call returns only the finished result; the SeenDialog is read afterwards.
 */
#include "qel/Web/PageDialogPresenter.h"
#include "tests/support/DialogAnswering.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

using namespace qel;
using namespace qel::test;

TEST(MessageBoxPageDialogPresenterTest, ShowsTheTitlesButtonsAndAnswers)
{
    MessageBoxPageDialogPresenter dialogs(nullptr);

    SeenDialog alert;
    answerNextDialog(alert, "确定");
    dialogs.alert("hello");
    EXPECT_EQ(alert.title, "提示");
    EXPECT_EQ(alert.text, "hello");
    EXPECT_EQ(alert.buttons, QStringList({ "确定" }));

    for (const auto& [press, answer] : { std::pair { "确定", true }, std::pair { "取消", false } }) {
        SeenDialog confirm;
        answerNextDialog(confirm, press);
        EXPECT_EQ(dialogs.confirm("sure?"), answer) << press;
        EXPECT_EQ(confirm.title, "确认");
        EXPECT_EQ(confirm.text, "sure?");
        EXPECT_EQ(confirm.buttons.size(), 2);
    }

    SeenDialog prompt;
    answerNextDialog(prompt, "确定", "typed");
    EXPECT_EQ(dialogs.prompt("name?", "default"), QString("typed"));
    EXPECT_EQ(prompt.title, "输入");
    EXPECT_EQ(prompt.field, "default");
    EXPECT_TRUE(prompt.fieldHasFocus);

    // Cancelling discards the typed text and gives no value, which callers can tell apart from an
    // empty answer.
    SeenDialog cancelled;
    answerNextDialog(cancelled, "取消", "ignored");
    EXPECT_FALSE(dialogs.prompt("name?", "").has_value());
}
