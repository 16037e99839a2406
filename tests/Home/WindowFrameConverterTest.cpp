/*
 * Checks the conversions between outer frame, client area and content, and between Qt coordinates
 * and rule coordinates, whose y grows upwards from the bottom of the primary screen. The shared
 * converter has five different chrome values, so a mixed-up side changes a result.
 */
#include "qel/Home/WindowFrameConverter.h"

#include <gtest/gtest.h>

using namespace qel;

namespace {

// Primary screen 1920 × 1080 at the origin: rule y 0 is Qt y 1080.
WindowFrameConverter converter()
{
    // 28 lies above the client area and 38 inside it; 2, 3 and 4 are the left, right and bottom
    // edges.
    return WindowFrameConverter(
        WindowChrome { 28, 38, 2, 3, 4 }, WindowFrameConverter::flipYForPrimaryScreen(QRect(0, 0, 1920, 1080)));
}

} // namespace

// Widths differ by 2 + 3 = 5. Content to frame adds 28 + 38 + 4 = 70 in height, and frame to
// client removes 28 + 4 = 32.
TEST(WindowFrameConverterTest, SizesBetweenFrameClientAndContent)
{
    const WindowFrameConverter c = converter();
    EXPECT_EQ(c.frameSizeForContent({ 415, 500 }), QSizeF(420, 570));
    EXPECT_EQ(c.contentSizeForFrame({ 420, 570 }), QSizeF(415, 500));
    EXPECT_EQ(c.clientSizeForFrame({ 420, 570 }), QSizeF(415, 538));
    EXPECT_EQ(c.frameSizeForClient({ 415, 538 }), QSizeF(420, 570));
    // Rounded the same way as resize targets.
    EXPECT_EQ(c.minimumClientSize({ 220.4, 411.6 }), QSize(215, 380));
    // Subtracting the chrome would give -4 by -31; the result stops at zero.
    EXPECT_EQ(c.minimumClientSize({ 1, 1 }), QSize(0, 0));
}

TEST(WindowFrameConverterTest, RectanglesFlipAroundThePrimaryScreen)
{
    struct Case {
        QRectF qt;
        QRectF rule;
    };
    const Case cases[] = {
        { { 0, 0, 1920, 1080 }, { 0, 0, 1920, 1080 } },
        { { 100, 80, 400, 600 }, { 100, 400, 400, 600 } },
        // A screen above the primary one has negative Qt y.
        { { 0, -1024, 1280, 1024 }, { 0, 1080, 1280, 1024 } },
        { { 1920, 0, 1280, 1024 }, { 1920, 56, 1280, 1024 } },
    };
    // Rule y is 1080 - y - height, and the same formula leads back: 1080 - 80 - 600 = 400.
    const WindowFrameConverter c = converter();
    for (const Case& k : cases) {
        EXPECT_EQ(c.toRuleRect(k.qt), k.rule);
        EXPECT_EQ(c.toQtRect(k.rule), k.qt);
    }
    const WindowFrameConverter shifted(
        WindowChrome {}, WindowFrameConverter::flipYForPrimaryScreen(QRect(0, 200, 800, 600)));
    // The flip is the screen's bottom edge, 200 + 600 = 800.
    EXPECT_EQ(shifted.toRuleRect(QRectF(0, 200, 800, 600)), QRectF(0, 0, 800, 600));
}

TEST(WindowFrameConverterTest, ClientGeometryAndRuleFrames)
{
    const WindowFrameConverter c = converter();
    const QRect client(102, 128, 415, 538);
    const QRectF frame = c.ruleFrameForClientGeometry(client);
    // Outer frame in Qt: (100, 100) 420 × 570, its bottom at Qt y 670.
    EXPECT_EQ(frame, QRectF(100, 410, 420, 570));
    EXPECT_EQ(c.clientGeometryForRuleFrame(frame), client);
}

TEST(WindowFrameConverterTest, ResizeKeepsTheBottomLeftCorner)
{
    const WindowFrameConverter c = converter();
    const QRect client(102, 128, 415, 538);
    // The client's bottom stays at 128 + 538 = 666. The frame 800.6 high leaves 768.6, rounded to
    // 769, so y becomes 666 - 769 = -103.
    const QSizeF sizes[] = { { 420, 570 }, { 600, 300 }, { 300.4, 800.6 }, { 250.5, 251.5 } };
    for (const QSizeF size : sizes) {
        const QRect resized = c.resizedClientGeometry(client, size);
        EXPECT_EQ(resized.x(), client.x()) << size.width();
        EXPECT_EQ(resized.y() + resized.height(), client.y() + client.height()) << size.height();
        EXPECT_EQ(QSizeF(resized.size()), c.clientSizeForFrame(size).toSize());
    }
}
