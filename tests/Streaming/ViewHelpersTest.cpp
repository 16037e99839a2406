/*
 * Checks the colour parser, the layer that carries a widget's anchor point and rotation, and the
 * gradient placed behind a widget's children. The layer functions are judged by the layer's state
 * and by the lines they log, the gradient by its properties, stacking order and pixels.
 */
#include "qel/Platform/Diagnostics.h"
#include "qel/Streaming/ColorHex.h"
#include "qel/Streaming/GradientView.h"
#include "qel/Streaming/ViewLayer.h"

#include <QWidget>

#include <gtest/gtest.h>

#include <functional>

namespace qel {
namespace {

// `alpha` is the argument passed in and `expectedAlpha` what the colour must have; they differ
// when the text has alpha digits of its own or cannot be read.
struct HexCase {
    const char* text;
    double alpha;
    double red, green, blue, expectedAlpha;
};

TEST(ColorHex, ReadsTheTextsOfEveryLength)
{
    // Unreadable text gives zero in all channels, alpha included, even though 1 is passed.
    const double clear[] = { 0, 0, 0, 0 };
    // Four digits are doubled one by one: F0A8 becomes FF, 00, AA, 88, and its 0x88 replaces the
    // 0.3 passed in. Three or six digits keep the alpha passed in.
    const HexCase cases[] = {
        { "#37C98C", 1, 0x37 / 255.0, 0xC9 / 255.0, 0x8C / 255.0, 1 },
        { "  #fff\n", 0.5, 1, 1, 1, 0.5 },
        { "0XFF0000", 0.25, 1, 0, 0, 0.25 },
        { "F0A8", 0.3, 1, 0, 0xAA / 255.0, 0x88 / 255.0 },
        { "11223344", 0.9, 0x11 / 255.0, 0x22 / 255.0, 0x33 / 255.0, 0x44 / 255.0 },
        // "#" and "0x" go wherever they stand.
        { "12#34#56", 1, 0x12 / 255.0, 0x34 / 255.0, 0x56 / 255.0, 1 },
        // Six characters whose last is no digit: five digits read, laid out as RRGGBB.
        { "12345G", 1, 0x01 / 255.0, 0x23 / 255.0, 0x45 / 255.0, 1 },
        { "12345", 1, clear[0], clear[1], clear[2], clear[3] },
        { "", 1, clear[0], clear[1], clear[2], clear[3] },
        { "#GGGGGG", 1, clear[0], clear[1], clear[2], clear[3] },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const QColor color = colorFromHex(QString::fromUtf8(c.text), c.alpha);
        // QColor stores each channel in 16 bits, so a value such as 0.3 comes back slightly
        // rounded; hence the tolerance.
        EXPECT_NEAR(color.redF(), c.red, 1e-4);
        EXPECT_NEAR(color.greenF(), c.green, 1e-4);
        EXPECT_NEAR(color.blueF(), c.blue, 1e-4);
        EXPECT_NEAR(color.alphaF(), c.expectedAlpha, 1e-4);
    }
}

TEST(ViewLayer, AnchorMovesToTheCentreWithoutMovingTheView)
{
    QWidget view;
    view.resize(200, 100);
    EXPECT_EQ(ViewLayer::of(&view), nullptr);
    // Without a layer there is no anchor to move, and none is created for it.
    ensureAnchorPoint(&view);
    EXPECT_EQ(ViewLayer::of(&view), nullptr);

    ViewLayer* layer = ViewLayer::of(&view, true);
    layer->setAnchorPoint(QPointF(0, 0));
    layer->setPosition(QPointF(10, 20));
    ensureAnchorPoint(&view);
    EXPECT_EQ(layer->anchorPoint(), QPointF(0.5, 0.5));
    // The anchor moved by half of 200 x 100, so the position moves by (100, 50) from (10, 20);
    // both have to change together for the view to stay in place.
    EXPECT_EQ(layer->position(), QPointF(110, 70));
    EXPECT_TRUE(layer->isAnchorPointSet);

    // Captures from here on, so the line can only come from the second call, which finds the
    // anchor centred.
    Diagnostics::Capture capture;
    ensureAnchorPoint(&view);
    EXPECT_EQ(layer->position(), QPointF(110, 70));
    EXPECT_TRUE(capture.contains(QStringLiteral("🎯✅ 锚点已经是中心点，跳过")));
}

TEST(ViewLayer, RotationReplacesTheEarlierOneAndResetReturnsToIdentity)
{
    QWidget view;
    view.resize(200, 100);
    // Resetting a view that was never rotated must not create a layer.
    resetRotation(&view, false, 0.3);
    EXPECT_EQ(ViewLayer::of(&view), nullptr);

    // The lines a call writes.
    const auto linesOf = [](const std::function<void()>& call) {
        Diagnostics::Capture capture;
        call();
        return capture.lines();
    };
    // Turned to 90 first, so that the 180 below tells replacing from adding, which would give 270.
    rotateAroundCenter(&view, 90, false, 0.3);
    const QStringList rotation = linesOf([&] { rotateAroundCenter(&view, 180, false, 0.3); });
    ViewLayer* layer = ViewLayer::of(&view);
    ASSERT_TRUE(layer);
    EXPECT_EQ(layer->rotationDegrees(), 180);
    EXPECT_EQ(layer->anchorPoint(), QPointF(0.5, 0.5));

    // Moved off the centre so that the reset has to bring it back.
    layer->setAnchorPoint(QPointF(1, 1));
    const QStringList reset = linesOf([&] { resetRotation(&view, false, 0.3); });
    EXPECT_TRUE(layer->isIdentity());
    EXPECT_EQ(layer->anchorPoint(), QPointF(0.5, 0.5));

    // Each call's lines stand between an empty line before and one after.
    const struct {
        QStringList lines;
        const char* first;
        const char* last;
    } calls[] = {
        { rotation, "🎯🔄 rotateAroundCenter 被调用", "🎯✅ 旋转完成" },
        { reset, "🎯🔙 resetRotation 被调用", "🎯✅ 重置完成" },
    };
    for (const auto& call : calls) {
        // With at least four lines, the four checked below are separate ones and no index runs
        // past the end.
        ASSERT_GE(call.lines.size(), 4) << call.first;
        EXPECT_EQ(call.lines.first(), QString()) << call.first;
        EXPECT_EQ(call.lines[1], QString::fromUtf8(call.first));
        EXPECT_EQ(call.lines[call.lines.size() - 2], QString::fromUtf8(call.last));
        EXPECT_EQ(call.lines.last(), QString()) << call.first;
    }
}

TEST(GradientView, ApplyingTwiceUpdatesOneViewBehindTheOthers)
{
    QWidget view;
    view.resize(100, 50);
    // A visible widget gets its resize event at once, while a hidden one gets it only before it is
    // shown; the geometry check after resize() relies on this.
    view.show();
    // Added before the gradient, so it would lie beneath it if the gradient were not moved to the
    // back.
    auto* content = new QWidget(&view);
    applyGradient(&view, { Qt::red, Qt::blue }, QPointF(0, 0), QPointF(1, 1));
    // Differs from the first call in colours, start and end, so a value left over from that call
    // would show.
    applyGradient(&view, { Qt::green, Qt::black, Qt::white }, QPointF(0, 1), QPointF(1, 0));
    const auto gradients = view.findChildren<GradientView*>(Qt::FindDirectChildrenOnly);
    ASSERT_EQ(gradients.size(), 1);
    GradientView* gradient = gradients.first();
    EXPECT_EQ(gradient->colors(), (QList<QColor> { Qt::green, Qt::black, Qt::white }));
    EXPECT_EQ(gradient->startPoint(), QPointF(0, 1));
    EXPECT_EQ(gradient->endPoint(), QPointF(1, 0));
    // Below the other children in stacking order, and it follows the view's size.
    EXPECT_LT(view.children().indexOf(gradient), view.children().indexOf(content));
    view.resize(300, 120);
    EXPECT_EQ(gradient->geometry(), QRect(0, 0, 300, 120));

    // The unit start point (0, 1) is the top left corner on screen: green there.
    const QImage image = gradient->grab().toImage();
    EXPECT_GE(image.pixelColor(0, 0).green(), 250);
    EXPECT_LE(image.pixelColor(0, 0).red(), 5);
    // The end point (1, 0) is the bottom right corner, where the last colour, white, is nearly
    // reached; the limits leave room for blending at the edge pixels.
    EXPECT_GT(image.pixelColor(299, 119).lightness(), 200);
}

} // namespace
} // namespace qel
