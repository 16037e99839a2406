/*
 * Drives a real toolbar inside a shown main window and reads back what a user would see: item
 * order, texts, tooltips, icon colours, menu checks and window flags. User actions leave the
 * toolbar as signals, which the tests collect in local variables, while state comes in through
 * setters such as setPinned and setInputSyncState. The last test covers setWindowStaysOnTop, which
 * works on the whole window and needs it to be on screen before its geometry can be compared.
 */
#include "qel/Home/StreamToolbar.h"
#include "qel/Home/StreamToolbarModel.h"
#include "qel/Home/WindowStaysOnTop.h"
#include "tests/Home/IconPixels.h"
#include "tests/support/TestSupport.h"

#include <QApplication>
#include <QMainWindow>
#include <QMenu>
#include <QWindow>

#include <gtest/gtest.h>

using namespace qel;
using Model = StreamToolbarModel;

namespace {

// Each test gets its own window. The main window takes ownership of the toolbar in addToolBar, so
// the toolbar pointer and the buttons reached through it are valid only while this struct lives.
struct Window {
    QMainWindow window;
    StreamToolbar* toolbar = new StreamToolbar("高清");

    Window()
    {
        window.addToolBar(toolbar);
        window.setCentralWidget(new QWidget);
        // A fixed size, shown at once, gives the items real positions; the test of their places
        // compares against half of this width.
        window.resize(415, 734);
        window.show();
    }
};

} // namespace

TEST(StreamToolbarTest, ItemsStayInPlace)
{
    Window w;
    EXPECT_EQ(w.toolbar->objectName(), "VideoPlayerToolbar");
    EXPECT_FALSE(w.toolbar->isMovable());
    EXPECT_FALSE(w.toolbar->isFloatable());
    EXPECT_EQ(w.toolbar->itemIdentifiers(), (QStringList { "FlexibleSpace", "QualitySelector", "PinWindow" }));
    EXPECT_EQ(w.toolbar->qualityButton()->text(), "高清");
    EXPECT_EQ(w.toolbar->qualityButton()->toolTip(), "选择清晰度");
    EXPECT_EQ(w.toolbar->pinButton()->toolTip(), "固定窗口置顶");
    // Until a synchronisation state is set the switch does not exist, so callers have to expect
    // null here.
    EXPECT_EQ(w.toolbar->inputSyncButton(), nullptr);
    // The items sit at the right end.
    EXPECT_GT(w.toolbar->qualityButton()->x(), 415 / 2);
    EXPECT_LT(w.toolbar->qualityButton()->x(), w.toolbar->pinButton()->x());
}

TEST(StreamToolbarTest, QualityMenuChecksTheCurrentTitleAndReportsTheChoice)
{
    Window w;
    QList<std::pair<int, QString>> chosen;
    QObject::connect(w.toolbar, &StreamToolbar::qualitySelected, [&](int tag, const QString& title) {
        chosen.append({ tag, title });
    });
    // The checked title comes from the argument: this toolbar was made with 高清, yet 标清 at index 2
    // is the one checked. The caller owns the returned menu.
    const std::unique_ptr<QMenu> menu = w.toolbar->makeQualityMenu("标清");
    const QList<QAction*> items = menu->actions();
    ASSERT_EQ(items.size(), 4);
    const char* titles[] = { "超清", "高清", "标清", "流畅" };
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(items[i]->text(), QString::fromUtf8(titles[i]));
        // The action's data holds the tag that the signal later reports along with the title.
        EXPECT_EQ(items[i]->data().toInt(), i);
        EXPECT_TRUE(items[i]->isCheckable());
        EXPECT_EQ(items[i]->isChecked(), i == 2) << titles[i];
    }
    // Triggering the action needs no visible menu. The signal has arrived by the time this
    // returns, so the list can be read at once.
    items[3]->trigger();
    ASSERT_EQ(chosen.size(), 1);
    EXPECT_EQ(chosen[0].first, 3);
    EXPECT_EQ(chosen[0].second, "流畅");

    // A title outside the table checks nothing.
    const std::unique_ptr<QMenu> other = w.toolbar->makeQualityMenu("4K");
    for (QAction* item : other->actions())
        EXPECT_FALSE(item->isChecked());
}

TEST(StreamToolbarTest, QualityButtonPopsTheMenuBelowIt)
{
    Window w;
    w.toolbar->refreshQualityControls("流畅");
    EXPECT_EQ(w.toolbar->qualityButton()->text(), "流畅");
    // The click hands back no menu, so the test finds it as the application's active popup and
    // polls until it is visible.
    w.toolbar->qualityButton()->click();
    QMenu* menu = nullptr;
    ASSERT_TRUE(test::waitUntil([&] {
        menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        return menu && menu->isVisible();
    }));
    QToolButton* button = w.toolbar->qualityButton();
    // Compared in global coordinates because the popup is a window of its own. Its top may lie on
    // the button's lower edge or further down, but not over the button.
    EXPECT_GE(menu->geometry().top(), button->mapToGlobal(QPoint(0, button->height())).y());
    for (QAction* item : menu->actions())
        EXPECT_EQ(item->isChecked(), item->text() == "流畅") << item->text().toStdString();
    // An open popup would remain the active one, so it is closed before the window goes away.
    menu->close();
}

TEST(StreamToolbarTest, SynchronisationSwitchComesAndGoesLeftOfTheQuality)
{
    Window w;
    int clicked = 0;
    QObject::connect(w.toolbar, &StreamToolbar::inputSyncClicked, [&] { ++clicked; });
    // The state has three values: true for running, false for paused, and nullopt for no switch at
    // all.
    w.toolbar->setInputSyncState(true);
    EXPECT_EQ(w.toolbar->itemIdentifiers(),
        (QStringList { "FlexibleSpace", "InputSyncToggle", "QualitySelector", "PinWindow" }));
    QToolButton* button = w.toolbar->inputSyncButton();
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->text(), "暂停同步");
    EXPECT_EQ(button->toolTip(), "暂停同步");
    EXPECT_EQ(button->property("symbol").toString(), "pause.fill");
    EXPECT_TRUE(button->styleSheet().contains(Model::systemOrange().name()));
    // The count rules out a blank icon before the colour of its pixels is judged.
    EXPECT_GT(test::IconPixels::of(button->icon(), Model::systemOrange()).opaque, 0);
    EXPECT_TRUE(test::IconPixels::of(button->icon(), Model::systemOrange()).allOfColour);

    // Paused: the same item, green.
    w.toolbar->setInputSyncState(false);
    // The same pointer means that the item was updated in place and not rebuilt, so the text, icon
    // and click checks below can go on using it.
    EXPECT_EQ(w.toolbar->inputSyncButton(), button);
    EXPECT_EQ(w.toolbar->itemIdentifiers().count("InputSyncToggle"), 1);
    EXPECT_EQ(button->text(), "启动同步");
    EXPECT_EQ(button->property("symbol").toString(), "play.fill");
    EXPECT_TRUE(button->styleSheet().contains(Model::systemGreen().name()));
    EXPECT_TRUE(test::IconPixels::of(button->icon(), Model::systemGreen()).allOfColour);
    button->click();
    EXPECT_EQ(clicked, 1);

    // Removing the item ends the use of the button pointer held above. Asking for removal a second
    // time must leave the three remaining items alone.
    w.toolbar->setInputSyncState(std::nullopt);
    EXPECT_EQ(w.toolbar->itemIdentifiers(), (QStringList { "FlexibleSpace", "QualitySelector", "PinWindow" }));
    EXPECT_EQ(w.toolbar->inputSyncButton(), nullptr);
    w.toolbar->setInputSyncState(std::nullopt);
    EXPECT_EQ(w.toolbar->itemIdentifiers().size(), 3);
}

TEST(StreamToolbarTest, PinLookFollowsThePin)
{
    Window w;
    int clicked = 0;
    QObject::connect(w.toolbar, &StreamToolbar::pinClicked, [&] { ++clicked; });
    EXPECT_EQ(w.toolbar->pinButton()->property("imageName").toString(), "pin_normal");
    w.toolbar->pinButton()->click();
    EXPECT_EQ(clicked, 1);
    // The click was only counted through the signal; the pinned look is set here by a separate
    // call, as the owner of the toolbar would do.
    w.toolbar->setPinned(true);
    EXPECT_EQ(w.toolbar->pinButton()->property("imageName").toString(), "pin_selected");
    EXPECT_TRUE(w.toolbar->pinButton()->styleSheet().contains(Model::systemBlue().name()));
    const test::IconPixels blue = test::IconPixels::of(w.toolbar->pinButton()->icon(), Model::systemBlue());
    EXPECT_GT(blue.opaque, 0);
    EXPECT_TRUE(blue.allOfColour);
    w.toolbar->setPinned(false);
    EXPECT_EQ(w.toolbar->pinButton()->property("imageName").toString(), "pin_normal");
    // The model gives no tint for the unpinned look, so the style sheet has to be cleared and not
    // just given another colour.
    EXPECT_TRUE(w.toolbar->pinButton()->styleSheet().isEmpty());
}

// Also run under X11: xvfb-run env QT_QPA_PLATFORM=xcb test_Home --gtest_filter='*StaysOnTop*'
TEST(StreamToolbarTest, StaysOnTopKeepsTheWindowShownWhereItWas)
{
    Window w;
    w.window.move(120, 140);
    // The geometry is only worth recording once the window system has shown the window. The short
    // spin after this lets late move and resize events arrive first.
    ASSERT_TRUE(test::waitUntil([&] { return w.window.isVisible() && w.window.windowHandle()->isExposed(); }));
    test::spin(50);
    const QRect before = w.window.geometry();

    // Qt hides a window when its flags are changed, so the function has to show it again and put
    // it back where it was.
    setWindowStaysOnTop(&w.window, true);
    EXPECT_TRUE(w.window.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_TRUE(w.window.isVisible());
    // The native window may be replaced when the flags change, so the handle is fetched again and
    // checked for null on each poll.
    ASSERT_TRUE(test::waitUntil([&] { return w.window.windowHandle() && w.window.windowHandle()->isVisible(); }));
    EXPECT_TRUE(w.window.windowHandle()->flags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_EQ(w.window.geometry().size(), before.size());
    // The size must be right at once, but a window manager may apply the position later, so the
    // full geometry is polled.
    EXPECT_TRUE(test::waitUntil([&] { return w.window.geometry() == before; }, 2000))
        << w.window.geometry().x() << "," << w.window.geometry().y();

    setWindowStaysOnTop(&w.window, false);
    EXPECT_FALSE(w.window.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_TRUE(w.window.isVisible());
    EXPECT_TRUE(test::waitUntil([&] { return w.window.geometry() == before; }, 2000));

    // A hidden window stays hidden.
    w.window.hide();
    // The flag has to be set here too, without the showing again that a visible window needs.
    setWindowStaysOnTop(&w.window, true);
    EXPECT_TRUE(w.window.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_FALSE(w.window.isVisible());
}
