#include "qel/Home/StreamWindowGeometry.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <gtest/gtest.h>

using namespace qel;

namespace {

// Applies a resize the way the stream window does: the target from the current geometry, then
// the minimum, then the target.
void apply(QWidget& window, const WindowFrameConverter& converter, QSizeF minimumFrame, QSizeF frame)
{
    const QRect target = converter.resizedClientGeometry(window.geometry(), frame);
    window.setMinimumSize(converter.minimumClientSize(minimumFrame));
    window.setGeometry(target);
}

} // namespace

// Qt clamps a resize to the minimum size: each new size must land exactly, also at the minimum.
TEST(StreamWindowResizeOrderTest, ResizesLandOnAWidgetDespiteTheMinimumSize)
{
    const WindowFrameConverter converter(WindowChrome { 0, 38, 0, 0, 0 },
        WindowFrameConverter::flipYForPrimaryScreen(QGuiApplication::primaryScreen()->geometry()));
    QWidget window;
    const StreamWindowGeometry landscape(converter, 16.0 / 9.0, true, false);
    const StreamWindowResize wide = landscape.rotationFit(QSizeF(375, 666.6666666666666));
    window.setMinimumSize(converter.minimumClientSize(wide.minimumFrameSize));
    window.setGeometry(converter.clientGeometryForRuleFrame(QRectF(QPointF(200, 300), wide.frameSize)));
    window.show();
    const QRect start = window.geometry();
    const int bottom = start.y() + start.height();

    struct Step {
        const char* name;
        bool landscape;
        bool tiled;
        QSizeF previousVideo;
        double cellWidth;
    };
    const Step steps[] = {
        // Portrait after landscape with a short video: exactly the portrait minimum, which is
        // narrower than the landscape minimum in force before.
        { "portrait at its minimum", false, false, QSizeF(666, 150), 0 },
        { "landscape again", true, false, QSizeF(175, 311.1111111111111), 0 },
        // A tiled size below the minimum: the minimum is lowered first.
        { "tiled narrow", false, true, QSizeF(), 150 },
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        const StreamWindowGeometry g(converter, step.landscape ? 16.0 / 9.0 : 0.5625, step.landscape, false);
        QSizeF frame;
        QSizeF minimum;
        if (step.tiled) {
            frame = g.tilingFrameSize(step.cellWidth, std::nullopt);
            minimum = g.minimumFrameSizeAllowing(frame);
        } else {
            const StreamWindowResize fit = g.rotationFit(step.previousVideo);
            frame = fit.frameSize;
            minimum = fit.minimumFrameSize;
        }
        apply(window, converter, minimum, frame);
        EXPECT_EQ(window.geometry().size(), converter.clientSizeForFrame(frame).toSize());
        EXPECT_EQ(window.geometry().x(), start.x());
        EXPECT_EQ(window.geometry().y() + window.geometry().height(), bottom);
    }
}
