#include "StreamWindowEditorFixture.h"

#include "VUDevodi/QJDeviceVideoView.h"
#include "qel/Home/CommandProcessor.h"
#include "qel/Streaming/CloudPhonePlayerView.h"
#include "qel/Streaming/CloudPhoneTouchView.h"

#include <functional>

using namespace qel;
using namespace qel::test;

namespace {

// Stream windows whose phone's picture does not fill the video area: the picture keeps its
// aspect ratio with black bars beside it, and the mouse, the markers and the key-mapped touches
// all go by the picture.
class StreamWindowPictureTest : public StreamWindowEditorFixture {
protected:
    // Where the phone's picture must be drawn in mainView: its shape fitted in and centred.
    static QRectF expectedPicture(const AspectRatioWindowController& window)
    {
        const QSizeF area(window.mainView()->size());
        const QSizeF picture
            = (window.viewModel().isLandscape ? QSizeF(16, 9) : QSizeF(9, 16)).scaled(area, Qt::KeepAspectRatio);
        return QRectF(QPointF((area.width() - picture.width()) / 2, (area.height() - picture.height()) / 2), picture);
    }
    static QPointF onPicture(const QRectF& picture, QPointF normalized)
    {
        return picture.topLeft() + QPointF(normalized.x() * picture.width(), normalized.y() * picture.height());
    }
    static bool near(QPointF a, QPointF b, double tolerance) { return QLineF(a, b).length() <= tolerance; }

    // Every marker centred on its mapping's point of the picture, the overlay lying on it.
    static bool markersLieOnThePicture(const AspectRatioWindowController& window, const QList<KeyMappingItem>& items)
    {
        const KeyMappingOverlayView* overlay = window.keyMappingEditor().keyMappingOverlayContainer();
        if (!overlay || overlay->isHidden() || overlay->markers().size() != items.size())
            return false;
        const QRectF picture = expectedPicture(window);
        for (qsizetype index = 0; index < items.size(); ++index) {
            const KeyMappingMarkerView* marker = overlay->markers()[index];
            const QPointF centre = QRectF(marker->geometry()).translated(overlay->pos()).center();
            if (!near(centre, onPicture(picture, items[index].normalizedPoint), 1.5))
                return false;
        }
        return near(QRectF(overlay->geometry()).topLeft(), picture.topLeft(), 1)
            && near(QRectF(overlay->geometry()).bottomRight(), picture.bottomRight(), 1);
    }

    // The last place the phone was touched, in its own frame.
    static std::optional<QPointF> lastTouch(int deviceID)
    {
        const QJDeviceRecord record = received(deviceID);
        if (record.touchMoves.isEmpty() || record.touchMoves.last().isEmpty())
            return std::nullopt;
        const QJTouchObc& touch = record.touchMoves.last().first();
        return QPointF(touch.x(), touch.y());
    }

    const ImportedKeyMappingPlan shapes = makePlan(QStringLiteral("shapes.kmp"), KeyMappingPlanSource::packageConfigs,
        { importedTap(74, QStringLiteral("J"), { 0.7, 0.3 }), importedTap(75, QStringLiteral("K"), { 0.3, 0.6 }) });
};

} // namespace

TEST_F(StreamWindowPictureTest, MouseMarkersAndKeyMappedTouchesGoByThePicture)
{
    struct Shape {
        const char* name;
        std::function<void(AspectRatioWindowController&, NotificationCenter&)> make;
        bool panelOpen = false;
    };
    const Shape table[] = {
        { "maximized",
            [](AspectRatioWindowController& window, NotificationCenter&) { window.window()->showMaximized(); } },
        { "full screen",
            [](AspectRatioWindowController& window, NotificationCenter&) { window.window()->showFullScreen(); } },
        { "16:9 on a portrait phone",
            [](AspectRatioWindowController& window, NotificationCenter& center) {
                CommandProcessor::sendAspectRatioCommand(
                    CommandProcessor::AspectRatio::landscape_16_9, window.deviceID(), center);
            } },
        { "a turned phone, maximized",
            [](AspectRatioWindowController& window, NotificationCenter&) {
                VUDevodiTestControl::rotate(QString::number(window.deviceID()), QJRotationObc::rotation90);
                ASSERT_TRUE(waitUntil([&] { return window.viewModel().isLandscape; }));
                window.window()->showMaximized();
            } },
        { "16:9 with the panel open",
            [](AspectRatioWindowController& window, NotificationCenter& center) {
                CommandProcessor::sendAspectRatioCommand(
                    CommandProcessor::AspectRatio::landscape_16_9, window.deviceID(), center);
            },
            true },
    };
    int deviceID = 60;
    for (const Shape& shape : table) {
        SCOPED_TRACE(shape.name);
        const int device = ++deviceID;
        AspectRatioWindowController* window = open(device);
        shape.make(*window, center);
        const CloudPhonePlayerView* player = communicator->playerView(QString::number(device));
        ASSERT_NE(player, nullptr);
        // The window has its shape, with bars beside the picture, and the first frame has shown
        // the picture's shape: the touch view lies on the picture.
        ASSERT_TRUE(waitUntil([&] {
            const QRectF picture = expectedPicture(*window);
            return (picture.left() > 20 || picture.top() > 20) && !player->renderView()->currentFrame().isNull();
        }));
        EXPECT_TRUE(waitUntil(
            [&] {
                const QWidget* touch = player->touchView();
                const QRectF at(QPointF(touch->mapTo(window->mainView(), QPoint(0, 0))), QSizeF(touch->size()));
                const QRectF picture = expectedPicture(*window);
                return near(at.topLeft(), picture.topLeft(), 1) && near(at.bottomRight(), picture.bottomRight(), 1);
            },
            1000));

        KeyMappingViewModel& model = window->keyMappingViewModel();
        model.matchingPlans = { shapes };
        model.applyPlan(shapes, QStringLiteral("com.qel.shapes"), 1, true, false);
        window->setKeyMappingPanelVisible(true);
        EXPECT_TRUE(waitUntil([&] { return markersLieOnThePicture(*window, model.keyMappings); }, 1000));
        if (shape.panelOpen)
            continue;
        // Playing: the applied plan's markers, and the mouse on the stream.
        window->setKeyMappingPanelVisible(false);
        // The video area takes the panel's width back before the markers are looked at.
        ASSERT_TRUE(waitUntil([&] {
            return window->mainViewportContainer()->width() + window->rightButtonsContainer()->width()
                == window->window()->width();
        }));
        EXPECT_TRUE(waitUntil([&] { return markersLieOnThePicture(*window, model.appliedKeyMappings); }, 1000));
        const QRectF picture = expectedPicture(*window);

        // A turned phone takes the picture's (x, y) as (1 − y, x) of its own frame.
        const auto onPhone = [&](QPointF normalized) {
            return window->viewModel().isLandscape ? QPointF(1 - normalized.y(), normalized.x()) : normalized;
        };
        window->keyMappingInput().performMappedTap(model.appliedKeyMappings[0]);
        ASSERT_TRUE(lastTouch(device));
        EXPECT_TRUE(near(*lastTouch(device), onPhone({ 0.7, 0.3 }), 0.01));

        const QPointF pressed = onPicture(picture, { 0.25, 0.6 });
        click(window->window(), inWindow(window->mainView(), pressed.toPoint()));
        ASSERT_TRUE(lastTouch(device));
        EXPECT_TRUE(near(*lastTouch(device), onPhone({ 0.25, 0.6 }), 0.01))
            << lastTouch(device)->x() << "," << lastTouch(device)->y();

        const qsizetype touchCalls = received(device).touchCalls.size();
        const QPointF onBar = picture.left() > 20 ? QPointF(picture.left() / 2, picture.center().y())
                                                  : QPointF(picture.center().x(), picture.top() / 2);
        click(window->window(), inWindow(window->mainView(), onBar.toPoint()));
        EXPECT_EQ(received(device).touchCalls.size(), touchCalls);
    }
}
