/*
 * Follows a batch of windows from the stored arrangement text to window positions: parsing,
 * choosing the screen area, dividing it into a grid and placing frames row by row. These steps are
 * checked alone first; then area conversion, grid, frame size and placement run together for
 * several screens. Placement uses rule coordinates, where y grows upwards and a rectangle's y is
 * its bottom edge.
 */
#include "qel/Home/CloudPhoneWindowArrangement.h"
#include "qel/Home/StreamWindowGeometry.h"
#include "qel/Home/WindowFrameConverter.h"
#include "qel/Home/WindowTiling.h"

#include <gtest/gtest.h>

using namespace qel;

TEST(CloudPhoneWindowArrangementTest, ParseArrangementTable)
{
    // The field order is eachRowSize, autoSize, notAllowExceScreen, showAtMainWindow.
    const CloudPhoneWindowArrangement defaults { 5, true, true, true };
    struct Case {
        std::optional<QString> text;
        CloudPhoneWindowArrangement expected;
    };
    // Parsing is all or nothing: one missing or wrongly typed field gives back the defaults. The
    // valid flags in rejected objects are false, the opposite of the defaults, so a partly applied
    // result would be noticed. Unknown keys do not matter, as the case with extra shows.
    const Case cases[] = {
        { std::nullopt, defaults },
        { "", defaults },
        { "{}", defaults },
        { "not json", defaults },
        { "[1,2]", defaults },
        { "3", defaults },
        { R"({"autoSize":false,"notAllowExceScreen":false,"showAtMainWindow":false})", defaults },
        { R"({"eachRowSize":3,"notAllowExceScreen":false,"showAtMainWindow":false})", defaults },
        { R"({"eachRowSize":3,"autoSize":false,"showAtMainWindow":false})", defaults },
        { R"({"eachRowSize":3,"autoSize":false,"notAllowExceScreen":false})", defaults },
        { R"({"eachRowSize":"3","autoSize":false,"notAllowExceScreen":false,"showAtMainWindow":false})", defaults },
        { R"({"eachRowSize":3.5,"autoSize":false,"notAllowExceScreen":false,"showAtMainWindow":false})", defaults },
        { R"({"eachRowSize":3,"autoSize":0,"notAllowExceScreen":false,"showAtMainWindow":false})", defaults },
        { R"({"eachRowSize":3,"autoSize":"false","notAllowExceScreen":false,"showAtMainWindow":false})", defaults },
        { R"({"eachRowSize":3,"autoSize":null,"notAllowExceScreen":false,"showAtMainWindow":false})", defaults },
        // Fewer than one window per row drops the decoded flags too.
        { R"({"eachRowSize":0,"autoSize":false,"notAllowExceScreen":false,"showAtMainWindow":false})", defaults },
        { R"({"eachRowSize":-3,"autoSize":false,"notAllowExceScreen":false,"showAtMainWindow":false})", defaults },
        { R"({"eachRowSize":3,"autoSize":false,"notAllowExceScreen":false,"showAtMainWindow":false})",
            { 3, false, false, false } },
        { R"( {"showAtMainWindow":true,"eachRowSize":1,"autoSize":false,"notAllowExceScreen":true,"extra":1} )",
            { 1, false, true, true } },
        { R"({"eachRowSize":12,"autoSize":true,"notAllowExceScreen":false,"showAtMainWindow":true})",
            { 12, true, false, true } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.value_or("<absent>").toStdString());
        EXPECT_EQ(parseArrangement(c.text), c.expected);
    }
}

// With true, the first area of the list wins and an empty list gives nothing, even though other
// areas are passed. With false, the order is the third argument, the fourth, the first of the
// list, then nothing. The area named third is not in the list and is still returned as given.
TEST(WindowTilingTest, AreaOfTheBatch)
{
    const QRectF primary(0, 0, 1920, 1055);
    const QRectF second(1920, 0, 1280, 1000);
    const QRectF third(-1280, 0, 1280, 1000);
    EXPECT_EQ(WindowTiling::area(true, { primary, second }, second, third), primary);
    EXPECT_EQ(WindowTiling::area(true, {}, second, third), std::nullopt);
    EXPECT_EQ(WindowTiling::area(false, { primary, second }, second, third), second);
    EXPECT_EQ(WindowTiling::area(false, { primary, second }, std::nullopt, third), third);
    EXPECT_EQ(WindowTiling::area(false, { primary, second }, std::nullopt, std::nullopt), primary);
    EXPECT_EQ(WindowTiling::area(false, {}, std::nullopt, std::nullopt), std::nullopt);
}

// Columns are the smaller of the window count and eachRowSize, and rows are the count divided by
// columns, rounded up: 7 windows in rows of 5 give 5 columns and 2 rows, so cells of 1920 / 5 =
// 384 by 1050 / 2 = 525.
TEST(WindowTilingTest, GridForRowSizes)
{
    struct Case {
        QRectF area;
        int count;
        qint64 eachRowSize;
        bool notAllowExceScreen;
        int columns;
        int rows;
    };
    // The row size 1LL << 40 does not fit in an int and its low 32 bits are zero, so it has to be
    // limited by the count before it is narrowed.
    const Case cases[] = {
        { { 0, 0, 1920, 1050 }, 7, 5, true, 5, 2 },
        { { 0, 0, 1920, 1050 }, 7, 10, true, 7, 1 },
        { { 0, 0, 1920, 1050 }, 7, 1, true, 1, 7 },
        { { 0, 0, 1920, 1050 }, 7, 1, false, 1, 7 },
        { { 1920, 0, 1280, 1000 }, 4, 2, true, 2, 2 },
        { { 0, 0, 2560, 1400 }, 1, 5, true, 1, 1 },
        { { 0, 0, 1920, 1050 }, 10, 5, true, 5, 2 },
        { { 0, 0, 1920, 1050 }, 3, 1LL << 40, true, 3, 1 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.count << " windows, rows of " << c.eachRowSize);
        const TilingGrid grid
            = WindowTiling::grid(c.area, c.count, { c.eachRowSize, true, c.notAllowExceScreen, true });
        EXPECT_EQ(grid.columns, c.columns);
        EXPECT_EQ(grid.rows, c.rows);
        EXPECT_DOUBLE_EQ(grid.cellWidth, c.area.width() / c.columns);
        if (c.notAllowExceScreen) {
            ASSERT_TRUE(grid.cellHeight.has_value());
            EXPECT_DOUBLE_EQ(*grid.cellHeight, c.area.height() / c.rows);
        } else {
            // Windows may run past the screen here, so the grid sets no height limit.
            EXPECT_FALSE(grid.cellHeight.has_value());
        }
    }
}

TEST(WindowTilingTest, FramesFillRowsFromTheTop)
{
    // Rule frames: the area's top edge is y + height.
    const QRectF area(100, 40, 1000, 900);
    const std::vector<QSizeF> sizes = { { 200, 300 }, { 250, 350 }, { 200, 300 }, { 100, 100 }, { 300, 200 } };
    const std::vector<QRectF> frames = WindowTiling::frames(area, 3, sizes);
    // The top is 40 + 900 = 940, so the first frame starts at 940 - 300 = 640 and the second at
    // 940 - 350 = 590. Widths add up from the left: 100, 300, 550. The second row hangs from 590:
    // 590 - 100 = 490 and 590 - 200 = 390.
    const std::vector<QRectF> expected = {
        { 100, 640, 200, 300 },
        { 300, 590, 250, 350 },
        { 550, 640, 200, 300 },
        // The second row starts below the tallest window of the first.
        { 100, 490, 100, 100 },
        { 200, 390, 300, 200 },
    };
    EXPECT_EQ(frames, expected);
    // A grid taller than the area runs below its bottom unchanged.
    const std::vector<QRectF> column = WindowTiling::frames(area, 1, { { 100, 500 }, { 100, 500 } });
    // 940 - 2 * 500 = -60, while the area's bottom edge is at 40.
    EXPECT_EQ(column.back(), QRectF(100, -60, 100, 500));
}

// The whole road on several screens: Qt available areas → rule frames → tiled → Qt windows.
TEST(WindowTilingTest, TiledWindowsStartAtTheTopOfTheAvailableArea)
{
    struct Screen {
        QRect available; // Qt coordinates
        int count;
        qint64 eachRowSize;
    };
    const Screen screens[] = {
        { { 0, 27, 1920, 1053 }, 7, 5 },
        { { 0, 27, 1920, 1053 }, 7, 10 },
        { { 0, 27, 1920, 1053 }, 7, 1 },
        { { 1920, 0, 1280, 1024 }, 3, 2 },
        { { -1440, -300, 1440, 900 }, 4, 4 },
    };
    const WindowChrome chrome { 28, 38, 0, 0, 0 };
    const WindowFrameConverter converter(chrome, WindowFrameConverter::flipYForPrimaryScreen(QRect(0, 0, 1920, 1080)));
    for (const Screen& s : screens) {
        SCOPED_TRACE(testing::Message() << s.count << " windows, rows of " << s.eachRowSize << " on " << s.available.x()
                                        << "," << s.available.y());
        // The flip is at 1080, so the screen at Qt y -300 with height 900 gets rule y 1080 + 300 -
        // 900 = 480.
        const QRectF area = converter.toRuleRect(QRectF(s.available));
        const TilingGrid grid = WindowTiling::grid(area, s.count, { s.eachRowSize, true, true, true });
        const StreamWindowGeometry geometry(converter, 0.5625, false, false);
        const std::vector<QSizeF> sizes(size_t(s.count), geometry.tilingFrameSize(grid.cellWidth, grid.cellHeight));
        const std::vector<QRectF> frames = WindowTiling::frames(area, grid.columns, sizes);
        ASSERT_EQ(frames.size(), size_t(s.count));
        for (size_t i = 0; i < frames.size(); ++i) {
            const QRectF qt = converter.toQtRect(frames[i]);
            const int row = int(i) / grid.columns;
            const int column = int(i) % grid.columns;
            // Rows and columns advance by the frame size, not the cell size, so windows stand
            // without gaps and spare space stays at the right and bottom.
            EXPECT_NEAR(qt.y(), s.available.y() + row * sizes[0].height(), 1e-6) << i;
            EXPECT_NEAR(qt.x(), s.available.x() + column * sizes[0].width(), 1e-6) << i;
            // Every window stays within its cell and so within the area.
            EXPECT_LE(qt.width(), grid.cellWidth + 1e-6);
            EXPECT_LE(qt.height(), *grid.cellHeight + 1e-6);
            // Widened by the tolerance because floating-point conversion can put an edge slightly
            // outside.
            EXPECT_TRUE(QRectF(s.available).adjusted(-1e-6, -1e-6, 1e-6, 1e-6).contains(qt)) << i;
        }
    }
}
