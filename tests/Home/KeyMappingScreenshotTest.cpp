#include "StreamWindowFixture.h"

#include "qel/KeyMapping/KeyMappingStyle.h"
#include "qel/Streaming/CloudPhonePlayerView.h"

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>

using namespace qel;
using namespace qel::test;
using MappingType = ImportedKeyMapping::MappingType;

namespace {

// Runs on a real X server only (the test command starts one with xvfb-run): the picture is
// what the desktop shows, grabbed from the screen.
class KeyMappingScreenshot : public StreamWindowFixture {
protected:
    void SetUp() override
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            GTEST_SKIP() << "needs an X server";
    }
};

ImportedKeyMapping mapping(MappingType type, int windowsKey, const QString& name, QPointF point)
{
    ImportedKeyMapping made;
    made.type = type;
    made.windowsKey = windowsKey;
    made.displayName = name;
    made.normalizedPoint = point;
    if (type == MappingType::move) {
        made.directionBindings = KeyMappingItem(KeyMappingType::move, point).directionBindings;
        made.moveRadius = 0.12;
    }
    return made;
}

int distance(const QColor& a, const QColor& b)
{
    return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue());
}

// The colour nearest to `wanted` in a small square around the point.
int nearest(const QImage& image, QPoint at, const QColor& wanted, int radius = 2)
{
    int best = 3 * 255;
    for (int dy = -radius; dy <= radius; ++dy)
        for (int dx = -radius; dx <= radius; ++dx) {
            const QPoint p = at + QPoint(dx, dy);
            if (image.rect().contains(p))
                best = std::min(best, distance(image.pixelColor(p), wanted));
        }
    return best;
}

} // namespace

// A stream window with the panel open over a tap marker, a joystick marker and a marker whose
// key capture collides with the tap's key.
TEST_F(KeyMappingScreenshot, PanelAndMarkersOverTheStream)
{
    addDevice(91);
    AspectRatioWindowController* window = manager.openWindow(91, QStringLiteral("phone"));
    ASSERT_TRUE(waitUntil([&] { return communicator->playerView(QStringLiteral("91")) != nullptr; }));

    ImportedKeyMappingPlan plan;
    plan.fileName = QStringLiteral("game.demo_boss.kmp");
    plan.source = KeyMappingPlanSource::custom;
    plan.mappings = { mapping(MappingType::tap, 74, QStringLiteral("J"), { 0.76, 0.62 }),
        mapping(MappingType::move, 0, {}, { 0.3, 0.72 }),
        mapping(MappingType::tap, 75, QStringLiteral("K"), { 0.74, 0.36 }) };
    KeyMappingViewModel& model = window->keyMappingViewModel();
    model.matchingPlans = { plan };
    model.applyPlan(plan, QStringLiteral("game.demo"), 1, false, false);
    window->controlButtons()->button(ControlButtonID::keyboardMapping)->click();
    ASSERT_TRUE(window->isKeyMappingPanelVisible());

    // Capturing J for K's marker collides with the first tap.
    model.beginKeyCapture(model.keyMappings[2].id(), std::nullopt);
    model.handleKeyDown({ KeyMappingKeyEvent::Kind::keyDown, 38, QStringLiteral("j"), 0, false });
    model.handleKeyUp({ KeyMappingKeyEvent::Kind::keyUp, 38, QStringLiteral("j"), 0, false });
    ASSERT_TRUE(waitUntil([&] { return model.pendingKeyConflict().has_value(); }, 3000));

    QMainWindow* top = window->window();
    const KeyMappingOverlayView* overlay = window->keyMappingOverlayContainer();
    ASSERT_TRUE(waitUntil([&] {
        return overlay->size() == window->mainView()->size() && overlay->markers().size() == 3
            && window->keyMappingPanel()->width() == 280;
    }));
    spin(300); // the window system paints
    const QImage shot = top->screen()->grabWindow(top->winId()).toImage();
    const QString artifacts = QStringLiteral(QEL_TEST_ARTIFACT_DIR);
    ASSERT_TRUE(QDir().mkpath(artifacts));
    ASSERT_TRUE(shot.save(artifacts + QStringLiteral("/key-mapping-panel.png")));

    // The whole window is on the screen and grabbed, the panel column included.
    ASSERT_EQ(shot.size(), top->size());
    EXPECT_TRUE(top->screen()->geometry().contains(top->frameGeometry()));
    const QRect client = top->rect();
    for (const QWidget* control : window->keyMappingPanelView()->findChildren<QWidget*>()) {
        if (!control->isVisible() || control->width() == 0)
            continue;
        EXPECT_TRUE(client.contains(QRect(control->mapTo(top, QPoint(0, 0)), control->size())))
            << control->metaObject()->className() << " " << control->objectName().toStdString();
    }
    const QPushButton* save = window->keyMappingPanelView()->saveButton();
    EXPECT_LE(save->mapTo(top, QPoint(save->width(), save->height())).x(), client.width());

    // Sampled at the markers: each tap capsule's outline (blue; red where the conflict is) and
    // the joystick's blue knob at its centre.
    const QList<KeyMappingMarkerView*> markers = overlay->markers();
    const auto centreOf
        = [&](const KeyMappingMarkerView* marker) { return marker->mapTo(top, marker->rect().center()); };
    const auto outlineOf
        = [&](const KeyMappingMarkerView* marker) { return marker->mapTo(top, QPoint(2, marker->height() / 2)); };
    EXPECT_LT(nearest(shot, outlineOf(markers[0]), KeyMappingStyle::systemBlue), 60);
    EXPECT_LT(nearest(shot, outlineOf(markers[2]), KeyMappingStyle::systemRed), 60);
    const QColor knob = shot.pixelColor(centreOf(markers[1]));
    EXPECT_GT(knob.blue(), 180);
    EXPECT_GT(knob.blue() - knob.red(), 60);
    // Inside the capsules: the dark fill or the white title, never the stream behind.
    for (const KeyMappingMarkerView* tap : { markers[0], markers[2] }) {
        const QColor inside = shot.pixelColor(centreOf(tap) + QPoint(-tap->width() / 2 + 6, 0));
        EXPECT_LT(distance(inside, QColor(10, 10, 10)), 90) << inside.name().toStdString();
    }
    // The conflict's hint in yellow under its marker.
    const QLabel* hint = markers[2]->hintLabel();
    ASSERT_FALSE(hint->isHidden());
    int yellow = 3 * 255;
    for (int x = 2; x < hint->width() - 2; ++x)
        yellow = std::min(
            yellow, nearest(shot, hint->mapTo(top, QPoint(x, hint->height() / 2)), KeyMappingStyle::systemYellow, 0));
    EXPECT_LT(yellow, 90);
}
