/*
 * Puts the presenter's rename, delete and save questions through message boxes and checks both
 * what they show and what they return. Each answer is arranged before its question, because the
 * asking call returns only once the dialog is done. What was on screen is then read from the
 * SeenDialog.
 */
#include "qel/KeyMapping/Editor/KeyMappingDialogPresenter.h"
#include "tests/support/DialogAnswering.h"
#include "tests/support/TestSupport.h"

#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

using namespace qel;
using namespace qel::test;

TEST(MessageBoxKeyMappingDialogPresenterTest, ShowsTheTextsAndButtonsAndAnswers)
{
    MessageBoxKeyMappingDialogPresenter dialogs(nullptr);

    SeenDialog rename;
    answerNextDialog(rename, "确定", "  night ");
    EXPECT_EQ(dialogs.askNewPlanName("boss"), QString("  night ")); // as typed: the store trims
    EXPECT_EQ(rename.title, "重命名方案");
    EXPECT_EQ(rename.field, "boss");
    EXPECT_TRUE(rename.fieldHasFocus);
    EXPECT_EQ(rename.buttons, QStringList({ "确定", "取消" }));
    SeenDialog cancelledRename;
    // Cancelling drops the typed text and gives no value, which keeps it distinct from any
    // accepted name.
    answerNextDialog(cancelledRename, "取消", "ignored");
    EXPECT_FALSE(dialogs.askNewPlanName("boss").has_value());

    for (const auto& [press, answer] : { std::pair { "删除", true }, std::pair { "取消", false } }) {
        SeenDialog deletion;
        answerNextDialog(deletion, press);
        EXPECT_EQ(dialogs.confirmPlanDeletion("boss"), answer) << press;
        EXPECT_EQ(deletion.text, "删除方案");
        EXPECT_EQ(deletion.informativeText, "确定删除“boss”吗？");
        EXPECT_EQ(deletion.buttons, QStringList({ "删除", "取消" }));
    }

    for (const auto& [press, answer] : { std::pair { "仍然保存", true }, std::pair { "取消", false } }) {
        SeenDialog save;
        answerNextDialog(save, press);
        EXPECT_EQ(dialogs.confirmSaveWithOmissions("一个点击未设置按键，不会保存"), answer) << press;
        EXPECT_EQ(save.text, "部分按键无法保存");
        // Containment is enough here, so the dialog may word more around the omission.
        EXPECT_TRUE(save.informativeText.contains("一个点击未设置按键，不会保存"));
        EXPECT_EQ(save.buttons, QStringList({ "仍然保存", "取消" }));
    }
}

// The window that a dialog stands over may close while it waits: the dialog goes with it.
TEST(MessageBoxKeyMappingDialogPresenterTest, AWindowClosedUnderTheDialogCancelsIt)
{
    // A raw pointer, because the timer below deletes the window; an owner here would delete it
    // twice.
    auto* window = new QWidget;
    window->show();
    MessageBoxKeyMappingDialogPresenter dialogs(window);
    // Started before the question, so that it fires while the dialog waits.
    QTimer::singleShot(50, [window] { delete window; });
    EXPECT_FALSE(dialogs.askNewPlanName("boss").has_value());
}
