/*
 * Checks the static table behind the control buttons without creating widgets. Each descriptor
 * ties an id to a bar, an image, an optional title function and a pointer to a member action, and
 * both functions are run against a recording target. Raw values convert to ids and back, default
 * lists fix which buttons each bar gets and in what order, and buttonFrames turns a count and a
 * bar size into rectangles. Image name, raw value and action name are separate texts that often
 * coincide but must not be mixed up.
 */
#include "qel/Home/ControlButtonTable.h"
#include "tests/Home/RecordingControlTarget.h"

#include <gtest/gtest.h>

using namespace qel;
using ID = ControlButtonID;
using P = ControlButtonPlacement;

namespace {

// Records which click action ran.
using RecordingTarget = test::RecordingControlTarget;

} // namespace

TEST(ControlButtonTableTest, DescriptorsNameTheButtonItsImageTitleAndAction)
{
    struct Row {
        ID id;
        P placement;
        const char* image;
        // Empty stands for a button that shows no text, whether its descriptor lacks a title
        // function or the function returns nothing.
        std::optional<QString> title;
        const char* action;
    };
    // Rows are matched to descriptors by position, so reordering the descriptors fails here even
    // if their contents stay the same.
    const Row table[] = {
        { ID::back, P::bottom, "back", std::nullopt, "back" },
        { ID::home, P::bottom, "home", std::nullopt, "home" },
        { ID::overview, P::bottom, "overview", std::nullopt, "switch" },
        { ID::ping, P::right, "ping", QString("56ms"), "ping" },
        { ID::volumeUp, P::right, "volumeUp", QString("加"), "volumeUp" },
        { ID::volumeDown, P::right, "volumeDown", QString("减"), "volumeDown" },
        { ID::rotation, P::right, "rotation", QString("旋转"), "rotation" },
        { ID::snapshot, P::right, "snapshot", QString("截图"), "snapshot" },
        { ID::keyboardMapping, P::right, "keyboard", QString("按键"), "keyboardMapping" },
    };
    const auto& descriptors = ControlButtonTable::controlButtonDescriptors();
    ASSERT_EQ(descriptors.size(), std::size(table));
    for (size_t i = 0; i < std::size(table); ++i) {
        const Row& row = table[i];
        const ControlButtonDescriptor& d = descriptors[i];
        SCOPED_TRACE(row.image);
        EXPECT_EQ(d.id, row.id);
        EXPECT_EQ(d.placement, row.placement);
        EXPECT_EQ(d.imageName, row.image);
        // A fresh target for each row keeps earlier calls out of the list. The ping title is set
        // first because its function reads it from the target.
        RecordingTarget target;
        target.pingTitle = "56ms";
        // The provider may be null, and calling an empty std::function would throw, so it is
        // tested first.
        EXPECT_EQ(d.titleProvider ? d.titleProvider(target) : std::nullopt, row.title);
        (target.*d.action)();
        EXPECT_EQ(target.calls, QStringList { row.action });
    }
}

TEST(ControlButtonTableTest, PingTitleFollowsTheWindow)
{
    RecordingTarget target;
    // Index 3 is ping's place in the descriptor order: after back, home and overview.
    const ControlButtonDescriptor& ping = ControlButtonTable::controlButtonDescriptors()[3];
    // Set after the descriptor was fetched: the title is worked out at each call and not stored in
    // the table.
    target.pingTitle = "999";
    EXPECT_EQ(ping.titleProvider(target), QString("999"));
}

TEST(ControlButtonTableTest, RawValuesAndDefaultBars)
{
    const std::pair<ID, const char*> ids[] = { { ID::back, "back" }, { ID::home, "home" }, { ID::overview, "overview" },
        { ID::ping, "ping" }, { ID::volumeUp, "volumeUp" }, { ID::volumeDown, "volumeDown" },
        { ID::rotation, "rotation" }, { ID::snapshot, "snapshot" }, { ID::keyboardMapping, "keyboardMapping" },
        { ID::install, "install" }, { ID::previous, "previous" }, { ID::next, "next" } };
    // install, previous and next convert both ways as well, although they have no descriptor and
    // stand in no default bar.
    for (const auto& [id, raw] : ids) {
        EXPECT_EQ(ControlButtonTable::rawValue(id), raw);
        EXPECT_EQ(ControlButtonTable::controlButtonID(raw), id);
    }
    // Matching is exact, including case and spaces. "keyboard" is the image name of
    // keyboardMapping and "switch" the action of overview, so neither is a raw value.
    for (const char* other : { "", "Back", "keyboard", "switch", " home" })
        EXPECT_EQ(ControlButtonTable::controlButtonID(other), std::nullopt) << other;

    EXPECT_EQ(ControlButtonTable::defaultBottomButtons(), (QList<ID> { ID::back, ID::home, ID::overview }));
    EXPECT_EQ(ControlButtonTable::defaultRightButtons(),
        (QList<ID> { ID::ping, ID::volumeUp, ID::volumeDown, ID::rotation, ID::snapshot, ID::keyboardMapping }));
}

TEST(ControlButtonTableTest, ButtonFramesInTheirBars)
{
    // Right bar: 40 × 40 from the top, 6 apart, whatever the bar's height (clipped below).
    const auto right = ControlButtonTable::buttonFrames(P::right, 6, QSize(40, 100));
    ASSERT_EQ(right.size(), 6u);
    const int tops[] = { 0, 46, 92, 138, 184, 230 };
    for (size_t i = 0; i < 6; ++i)
        EXPECT_EQ(right[i], QRect(0, tops[i], 40, 40)) << i;

    // Bottom bar: equal shares that tile the width exactly.
    const auto bottom = ControlButtonTable::buttonFrames(P::bottom, 3, QSize(415, 30));
    ASSERT_EQ(bottom.size(), 3u);
    int x = 0;
    // Each frame must start where the previous one ended. As 415 does not divide by 3, the widths
    // vary by a pixel, for instance 138, 138 and 139.
    for (const QRect& frame : bottom) {
        EXPECT_EQ(frame.left(), x);
        EXPECT_EQ(frame.top(), 0);
        EXPECT_EQ(frame.height(), 30);
        EXPECT_NEAR(frame.width(), 415.0 / 3, 1.0);
        x += frame.width();
    }
    EXPECT_EQ(x, 415);
    // A count of zero gives an empty result.
    EXPECT_TRUE(ControlButtonTable::buttonFrames(P::bottom, 0, QSize(415, 30)).empty());
}
