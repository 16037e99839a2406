/*
 * Puts the control buttons into a small window built like the stream window and checks them as
 * live widgets. The bars object receives a recording target and two bar widgets, creates the
 * buttons, then places them; later resizes reach the buttons through Qt's events without another
 * layout call from the test. Clicks are followed to the target's call list, and icons are checked
 * down to their pixels. Geometry is read only after waiting, because a shown or resized window
 * settles asynchronously.
 */
#include "qel/Home/ControlButtonBars.h"
#include "qel/Platform/ImageAssets.h"
#include "tests/Home/IconPixels.h"
#include "tests/Home/RecordingControlTarget.h"
#include "tests/support/TestSupport.h"

#include <QGridLayout>
#include <QImage>
#include <QWidget>

#include <gtest/gtest.h>

using namespace qel;
using ID = ControlButtonID;

namespace {

using RecordingTarget = test::RecordingControlTarget;

// The stream window's arrangement: video, a 40-wide right bar, a 30-high bottom bar under both.
struct Window {
    // Member order matters: bars takes target, bottom and right in its initialiser, so they come
    // first. Destruction runs backwards, so bars goes before the target and the widgets it was
    // given.
    QWidget window;
    QWidget* video = new QWidget;
    QWidget* right = new QWidget;
    QWidget* bottom = new QWidget;
    RecordingTarget target;
    ControlButtonBars bars { target, bottom, right };

    explicit Window(QSize size)
    {
        auto* grid = new QGridLayout(&window);
        grid->setContentsMargins(0, 0, 0, 0);
        grid->setSpacing(0);
        right->setFixedWidth(40);
        bottom->setFixedHeight(30);
        // Adding the widgets to the grid gives them the window as parent, which then owns and
        // deletes them. Until here they have no parent.
        grid->addWidget(video, 0, 0);
        grid->addWidget(right, 0, 1);
        grid->addWidget(bottom, 1, 0, 1, 2);
        // The buttons are set up before they are laid out, and both happen before the first show.
        bars.setupControlButtons();
        bars.layoutButtonContainers();
        window.resize(size);
        window.show();
    }
};

} // namespace

TEST(ControlButtonBarsTest, ButtonsStandInTheirBars)
{
    Window w(QSize(415, 696));
    // The bottom bar spans both columns, so it gets the full 415. The right bar gets 696 - 30 =
    // 666.
    ASSERT_TRUE(test::waitUntil([&] { return w.bottom->width() == 415 && w.right->height() == 666; }));

    const ID bottomIDs[] = { ID::back, ID::home, ID::overview };
    int x = 0;
    for (ID id : bottomIDs) {
        QToolButton* button = w.bars.button(id);
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(button->parentWidget(), w.bottom);
        EXPECT_EQ(button->geometry().left(), x);
        // 415 / 3 is 138.33, so whole-pixel widths may differ by one. Summing the real widths in x
        // proves that there is no gap or overlap, and that the last button ends at 415.
        EXPECT_NEAR(button->width(), 138.3, 1.0);
        EXPECT_EQ(button->height(), 30);
        x += button->width();
    }
    EXPECT_EQ(x, 415);

    const ID rightIDs[] = { ID::ping, ID::volumeUp, ID::volumeDown, ID::rotation, ID::snapshot, ID::keyboardMapping };
    int top = 0;
    for (ID id : rightIDs) {
        QToolButton* button = w.bars.button(id);
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(button->parentWidget(), w.right);
        EXPECT_EQ(button->geometry(), QRect(0, top, 40, 40)) << ControlButtonTable::rawValue(id).toStdString();
        // Each button is 40 high with a gap of 6, so the tops run 0, 46, 92 and on to 230.
        top += 46;
    }
    // These ids exist in the enum but belong to neither bar, and the lookup answers null for them.
    for (ID id : { ID::install, ID::previous, ID::next })
        EXPECT_EQ(w.bars.button(id), nullptr);

    // A wider window shares the bottom bar anew.
    w.window.resize(600, 696);
    // QRect::right() is left + width - 1, so a bar 600 wide ends at 599. Each share is then
    // exactly 200.
    ASSERT_TRUE(test::waitUntil([&] { return w.bars.button(ID::overview)->geometry().right() == 599; }));
    EXPECT_EQ(w.bars.button(ID::home)->geometry(), QRect(200, 0, 200, 30));
}

TEST(ControlButtonBarsTest, TheRightBarClipsInsteadOfRaisingTheMinimum)
{
    // Landscape minimum: 205 content high, the right bar 175 high, less than six buttons need.
    Window w(QSize(351, 205));
    // Six buttons at a pitch of 46 come to 276, more than the whole window's 205. If they counted
    // towards the minimum size, the window could not become this low.
    EXPECT_LT(w.window.minimumSizeHint().height(), 6 * 46);
    ASSERT_TRUE(test::waitUntil([&] { return w.window.height() == 205; }));
    EXPECT_EQ(w.right->height(), 175);
    // The last button starts at 5 * 46 = 230, below the bar's end at 175. It keeps its full frame
    // and is simply out of view.
    EXPECT_EQ(w.bars.button(ID::keyboardMapping)->geometry(), QRect(0, 230, 40, 40));
}

TEST(ControlButtonBarsTest, ClicksReachTheirActionsAndTitlesShow)
{
    Window w(QSize(415, 696));
    const std::pair<ID, const char*> clicks[]
        = { { ID::back, "back" }, { ID::home, "home" }, { ID::overview, "switch" }, { ID::ping, "ping" },
              { ID::volumeUp, "volumeUp" }, { ID::volumeDown, "volumeDown" }, { ID::rotation, "rotation" },
              { ID::snapshot, "snapshot" }, { ID::keyboardMapping, "keyboardMapping" } };
    for (const auto& [id, action] : clicks) {
        // Cleared for each click, so the comparison also catches an action that runs twice or a
        // second action that runs along. The overview button's action is recorded as "switch".
        w.target.calls.clear();
        w.bars.button(id)->click();
        EXPECT_EQ(w.target.calls, QStringList { action });
    }
    EXPECT_EQ(w.bars.button(ID::volumeUp)->text(), "加");
    EXPECT_EQ(w.bars.button(ID::volumeUp)->toolButtonStyle(), Qt::ToolButtonTextUnderIcon);
    EXPECT_EQ(w.bars.button(ID::volumeUp)->font().pixelSize(), 10);
    EXPECT_EQ(w.bars.button(ID::ping)->text(), "0ms");
    EXPECT_EQ(w.bars.button(ID::back)->text(), "");
    // A button without a title shows its icon alone, while one with a title puts the text under
    // the icon.
    EXPECT_EQ(w.bars.button(ID::back)->toolButtonStyle(), Qt::ToolButtonIconOnly);
}

TEST(ControlButtonBarsTest, EveryImageComesFromTheApplication)
{
    for (const char* name : { "back", "home", "overview", "ping", "volumeUp", "volumeDown", "rotation", "snapshot",
             "keyboard", "pin_normal", "pin_selected" }) {
        const QImage image(ImageAssets::path(name));
        EXPECT_FALSE(image.isNull()) << name;
        EXPECT_FALSE(ImageAssets::icon(name).isNull()) << name;
    }
    // An unknown name yields a null icon, which is what gives the isNull() checks above their
    // meaning.
    EXPECT_TRUE(ImageAssets::icon("no-such-image").isNull());

    Window w(QSize(415, 696));
    for (const ControlButtonDescriptor& d : ControlButtonTable::controlButtonDescriptors())
        EXPECT_FALSE(w.bars.button(d.id)->icon().isNull()) << d.imageName.toStdString();
}

TEST(ControlButtonBarsTest, PingAppearanceTintsImageAndTitle)
{
    Window w(QSize(415, 696));
    const QColor red = QColor::fromString("#FE3D00");
    w.bars.setPingAppearance("450ms", red);
    QToolButton* ping = w.bars.button(ID::ping);
    EXPECT_EQ(ping->text(), "450ms");
    // QColor::name() returns lower case, "#fe3d00", and contains() is case-sensitive, so the style
    // sheet must use that spelling.
    EXPECT_TRUE(ping->styleSheet().contains(red.name()));
    const test::IconPixels pixels = test::IconPixels::of(ping->icon(), red);
    // Without an opaque pixel, the colour check below could hold for an empty icon.
    EXPECT_GT(pixels.opaque, 0);
    EXPECT_TRUE(pixels.allOfColour);
}
