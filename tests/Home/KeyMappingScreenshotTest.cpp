#include "StreamWindowEditorFixture.h"

#include "qel/Home/CommandProcessor.h"
#include "qel/KeyMapping/Editor/KeyMappingStyle.h"
#include "qel/Streaming/CloudPhonePlayerView.h"

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QWindow>

using namespace qel;
using namespace qel::test;

namespace {

// Runs on a real X server only (the test command starts one with xvfb-run): the picture is
// what the desktop shows, grabbed from the screen.
class KeyMappingScreenshot : public StreamWindowEditorFixture {
protected:
    void SetUp() override
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            GTEST_SKIP() << "needs an X server";
    }
};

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

void saveShot(const QImage& shot, const QString& name)
{
    const QString artifacts = QStringLiteral(QEL_TEST_ARTIFACT_DIR);
    ASSERT_TRUE(QDir().mkpath(artifacts));
    ASSERT_TRUE(shot.save(artifacts + QLatin1Char('/') + name));
}

// Every marker, and its close button and hint where shown, wholly inside the overlay.
void expectMarkersInside(const KeyMappingOverlayView& overlay)
{
    for (const KeyMappingMarkerView* marker : overlay.markers()) {
        EXPECT_TRUE(overlay.rect().contains(marker->geometry())) << marker->displayTitle().toStdString();
        const QWidget* parts[] = { marker->closeButton(), marker->hintLabel() };
        for (const QWidget* part : parts) {
            if (!part->isHidden()) {
                EXPECT_TRUE(overlay.rect().contains(part->geometry())) << marker->displayTitle().toStdString();
            }
        }
    }
}

} // namespace

// A stream window with the panel open over a tap marker, a joystick marker and a marker whose
// key capture collides with the tap's key.
TEST_F(KeyMappingScreenshot, PanelAndMarkersOverTheStream)
{
    addDevice(91);
    AspectRatioWindowController* window = manager.openWindow(91, QStringLiteral("phone"));
    ASSERT_TRUE(waitUntil([&] { return communicator->playerView(QStringLiteral("91")) != nullptr; }));

    const ImportedKeyMappingPlan boss = makePlan(QStringLiteral("game.demo_boss.kmp"), KeyMappingPlanSource::custom,
        { importedTap(74, QStringLiteral("J"), { 0.76, 0.62 }), importedMove({ 0.3, 0.72 }, 0.12),
            importedTap(75, QStringLiteral("K"), { 0.74, 0.36 }) });
    KeyMappingViewModel& model = window->keyMappingViewModel();
    model.matchingPlans = { boss };
    model.applyPlan(boss, QStringLiteral("game.demo"), 1, false, false);
    clickKeyMappingButton(window);
    ASSERT_TRUE(window->isKeyMappingPanelVisible());

    // Capturing J for K's marker collides with the first tap.
    model.beginKeyCapture(model.keyMappings[2].id(), std::nullopt);
    model.handleKeyDown(keyDown(MacKey::j, QStringLiteral("j")));
    model.handleKeyUp(keyUp(MacKey::j, QStringLiteral("j")));
    ASSERT_TRUE(waitUntil([&] { return model.pendingKeyConflict().has_value(); }, 3000));

    QMainWindow* top = window->window();
    const KeyMappingOverlayView* overlay = window->keyMappingEditor().keyMappingOverlayContainer();
    ASSERT_TRUE(waitUntil([&] {
        return overlay->geometry() == window->keyMappingEditor().streamPictureRect() && overlay->markers().size() == 3
            && window->keyMappingPanel()->width() == 280;
    }));
    spin(300); // the window system paints
    const QImage shot = top->screen()->grabWindow(top->winId()).toImage();
    saveShot(shot, QStringLiteral("key-mapping-panel.png"));

    // The whole window is on the screen and grabbed, the panel column included.
    ASSERT_EQ(shot.size(), top->size());
    EXPECT_TRUE(top->screen()->geometry().contains(top->frameGeometry()));
    const QRect client = top->rect();
    for (const QWidget* control : window->keyMappingEditor().keyMappingPanelView()->findChildren<QWidget*>()) {
        if (!control->isVisible() || control->width() == 0)
            continue;
        EXPECT_TRUE(client.contains(QRect(control->mapTo(top, QPoint(0, 0)), control->size())))
            << control->metaObject()->className() << " " << control->objectName().toStdString();
    }
    const QPushButton* save = window->keyMappingEditor().keyMappingPanelView()->saveButton();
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

// Editing: a tap marker held by the mouse halfway through a drag, with its close button, and the
// move marker's edit popover open beside it.
TEST_F(KeyMappingScreenshot, AMarkerBeingDraggedAndTheEditPopover)
{
    addDevice(92);
    AspectRatioWindowController* window = manager.openWindow(92, QStringLiteral("phone"));
    ASSERT_TRUE(waitUntil([&] { return communicator->playerView(QStringLiteral("92")) != nullptr; }));
    const ImportedKeyMappingPlan boss = makePlan(QStringLiteral("game.demo_boss.kmp"), KeyMappingPlanSource::custom,
        { importedTap(74, QStringLiteral("J"), { 0.76, 0.62 }), importedMove({ 0.3, 0.72 }, 0.12) });
    KeyMappingViewModel& model = window->keyMappingViewModel();
    model.matchingPlans = { boss };
    model.applyPlan(boss, QStringLiteral("game.demo"), 1, false, false);
    clickKeyMappingButton(window);
    QMainWindow* top = window->window();
    const KeyMappingOverlayView* overlay = window->keyMappingEditor().keyMappingOverlayContainer();
    ASSERT_TRUE(waitUntil([&] {
        return overlay->geometry() == window->keyMappingEditor().streamPictureRect() && overlay->markers().size() == 2
            && window->keyMappingPanel()->width() == 280
            && overlay->markers()[0]->geometry().contains(
                QPoint(int(0.76 * overlay->width()), int(0.62 * overlay->height())));
    }));
    spin(AspectRatioWindowController::liveResizeSettleMs + 100);

    // The tap marker pressed and dragged up and left; the button stays down.
    KeyMappingMarkerView* dragged = overlay->markers()[0];
    const QPoint start = dragged->mapTo(top, QPoint(dragged->width() / 2, dragged->height() / 2));
    const QPoint target = overlay->mapTo(top, QPoint(int(0.62 * overlay->width()), int(0.3 * overlay->height())));
    mouse(window->window(), QEvent::MouseButtonPress, start);
    for (int step = 1; step <= 8; ++step)
        mouse(window->window(), QEvent::MouseMove, start + (target - start) * step / 8);
    ASSERT_EQ(dragged->mapTo(top, QPoint(dragged->width() / 2, dragged->height() / 2)), target);
    ASSERT_FALSE(dragged->closeButton()->isHidden());

    KeyMappingMarkerView* move = overlay->markers()[1];
    window->keyMappingEditor().showKeyMappingEditPopover(model.keyMappings[1], *move);
    const QPointer<KeyMappingEditPopover> popover = window->keyMappingEditor().keyMappingEditPopover();
    ASSERT_TRUE(popover);
    ASSERT_TRUE(waitUntil([&] { return popover->isVisible() && popover->windowHandle()->isExposed(); }));
    spin(300); // the window system paints

    // The screen under the window and the popover, which is a window of its own.
    const QRect area = top->geometry().united(popover->geometry());
    const QImage shot = top->screen()->grabWindow(0, area.x(), area.y(), area.width(), area.height()).toImage();
    saveShot(shot, QStringLiteral("key-mapping-editing.png"));
    ASSERT_TRUE(top->screen()->geometry().contains(popover->geometry()));
    const auto onShot
        = [&](const QWidget* widget, QPoint local) { return widget->mapToGlobal(local) - area.topLeft(); };

    // The dragged capsule's blue outline where the pointer is, its red close button at its corner.
    EXPECT_LT(nearest(shot, onShot(dragged, QPoint(2, dragged->height() / 2)), KeyMappingStyle::systemBlue), 60);
    const QPushButton* close = dragged->closeButton();
    EXPECT_LT(nearest(shot, onShot(close, close->rect().center()), KeyMappingStyle::systemRed, 3), 90);
    // The popover: its dark ground, and each direction button's blue border.
    EXPECT_LT(distance(shot.pixelColor(onShot(popover, QPoint(4, 4))), KeyMappingStyle::white(0.12)), 30);
    for (const KeyMappingDirection direction : allKeyMappingDirections()) {
        const QPushButton* button = popover->directionButton(direction);
        EXPECT_LT(nearest(shot, onShot(button, QPoint(1, button->height() / 2)), KeyMappingStyle::systemBlue), 90)
            << rawValue(direction).toStdString();
    }

    // The drag ends where the pointer let go.
    popover->close();
    mouse(window->window(), QEvent::MouseButtonRelease, target, Qt::NoButton);
    EXPECT_NEAR(model.keyMappings[0].normalizedPoint.x(), 0.62, 0.01);
    EXPECT_NEAR(model.keyMappings[0].normalizedPoint.y(), 0.3, 0.01);
}

// A maximized window: the picture in the middle with black bars beside it, the markers on the
// picture while editing and while playing.
TEST_F(KeyMappingScreenshot, MarkersLieOnThePictureOfAMaximizedWindow)
{
    AspectRatioWindowController* window = openOnTheDemoGame(93);
    QMainWindow* top = window->window();
    const KeyMappingOverlayView* overlay = window->keyMappingEditor().keyMappingOverlayContainer();
    top->showMaximized();
    const auto settled = [&](const QList<KeyMappingItem>& items) {
        return top->isMaximized() && window->keyMappingEditor().streamPictureRect().left() > 100 && overlay->isVisible()
            && overlay->geometry() == window->keyMappingEditor().streamPictureRect()
            && overlay->markers().size() == items.size();
    };
    ASSERT_TRUE(waitUntil([&] { return settled(window->keyMappingViewModel().keyMappings); }, 5000));
    spin(AspectRatioWindowController::liveResizeSettleMs + 300);
    QImage shot = top->screen()->grabWindow(top->winId()).toImage();
    saveShot(shot, QStringLiteral("key-mapping-maximized-editing.png"));
    expectMarkersInside(*overlay);
    const QRect picture = window->keyMappingEditor().streamPictureRect();
    const QPoint bar = window->mainView()->mapTo(top, QPoint(picture.left() / 2, picture.center().y()));
    EXPECT_LT(distance(shot.pixelColor(bar), Qt::black), 30);

    // Playing: the panel closed, the window still maximized, the video area and its bar filling it.
    const QSize maximized = top->size();
    window->keyMappingEditor().keyMappingPanelView()->closeButton()->click();
    const auto filled = [&] { return window->rightButtonsContainer()->geometry().right() == top->width() - 1; };
    ASSERT_TRUE(waitUntil([&] { return filled() && settled(window->keyMappingViewModel().appliedKeyMappings); }, 5000));
    EXPECT_EQ(top->size(), maximized);
    spin(AspectRatioWindowController::liveResizeSettleMs + 300);
    shot = top->screen()->grabWindow(top->winId()).toImage();
    saveShot(shot, QStringLiteral("key-mapping-maximized-playing.png"));
    expectMarkersInside(*overlay);
    // The markers' centres on the picture at their mappings' points.
    const QList<KeyMappingItem>& applied = window->keyMappingViewModel().appliedKeyMappings;
    for (qsizetype index = 0; index < applied.size(); ++index) {
        const QPointF point = applied[index].normalizedPoint;
        const QPointF expected(point.x() * picture.width(), point.y() * picture.height());
        const QRectF frame = overlay->markers()[index]->geometry();
        if (overlay->rect().contains(KeyMappingMarkerGeometry::markerFrame(expected, frame.size()).toRect())) {
            EXPECT_LT(QLineF(frame.center(), expected).length(), 1.5) << index;
        }
    }
}

// A 16:9 window on a portrait phone: wide bars, the applied plan's markers on the picture.
TEST_F(KeyMappingScreenshot, MarkersLieOnThePictureOfA16By9Window)
{
    AspectRatioWindowController* window = openOnTheDemoGame(94);
    window->keyMappingEditor().keyMappingPanelView()->closeButton()->click();
    CommandProcessor::sendAspectRatioCommand(CommandProcessor::AspectRatio::landscape_16_9, 94, center);
    QMainWindow* top = window->window();
    const KeyMappingOverlayView* overlay = window->keyMappingEditor().keyMappingOverlayContainer();
    ASSERT_TRUE(waitUntil(
        [&] {
            const QRect picture = window->keyMappingEditor().streamPictureRect();
            return picture.left() > picture.width() / 2 && overlay->isVisible() && overlay->geometry() == picture
                && overlay->markers().size() == window->keyMappingViewModel().appliedKeyMappings.size();
        },
        5000));
    spin(AspectRatioWindowController::liveResizeSettleMs + 300);
    const QImage shot = top->screen()->grabWindow(top->winId()).toImage();
    saveShot(shot, QStringLiteral("key-mapping-16-9-playing.png"));
    expectMarkersInside(*overlay);
    const QRect picture = window->keyMappingEditor().streamPictureRect();
    for (const int x : { picture.left() / 2, (picture.right() + window->mainView()->width()) / 2 })
        EXPECT_LT(
            distance(shot.pixelColor(window->mainView()->mapTo(top, QPoint(x, picture.center().y()))), Qt::black), 30);
}

// The editor's markers at the picture's edges: the joystick at the left edge with its close
// button, the wheel's markers at the right edge, one of them showing a key conflict. Every
// frame, close button and hint lies inside; the hint as wide as its text.
TEST_F(KeyMappingScreenshot, MarkersAtTheEdgesStayInside)
{
    AspectRatioWindowController* window = openOnTheDemoGame(95);
    KeyMappingViewModel& model = window->keyMappingViewModel();
    const auto wheelUp = std::find_if(model.keyMappings.begin(), model.keyMappings.end(),
        [](const KeyMappingItem& item) { return item.windowsKey == 155; });
    ASSERT_NE(wheelUp, model.keyMappings.end());
    model.beginKeyCapture(wheelUp->id(), std::nullopt);
    model.handleKeyDown(keyDown(MacKey::j, QStringLiteral("j")));
    model.handleKeyUp(keyUp(MacKey::j, QStringLiteral("j")));
    ASSERT_TRUE(waitUntil([&] { return model.pendingKeyConflict().has_value(); }, 3000));
    const QUuid joystick = model.keyMappings.first().id();
    window->keyMappingEditor().showKeyMappingCloseButton(joystick);

    QMainWindow* top = window->window();
    const KeyMappingOverlayView* overlay = window->keyMappingEditor().keyMappingOverlayContainer();
    ASSERT_TRUE(waitUntil([&] { return overlay->geometry() == window->keyMappingEditor().streamPictureRect(); }));
    spin(300);
    const QImage shot = top->screen()->grabWindow(top->winId()).toImage();
    saveShot(shot, QStringLiteral("key-mapping-edges.png"));
    expectMarkersInside(*overlay);
    const KeyMappingMarkerView* conflicted = overlay->marker(wheelUp->id());
    ASSERT_FALSE(conflicted->hintLabel()->isHidden());
    EXPECT_GE(conflicted->hintLabel()->width(), conflicted->hintLabel()->sizeHint().width());
    EXPECT_FALSE(overlay->marker(joystick)->closeButton()->isHidden());
    // The joystick's left label can be seen: its white letter on the picture.
    const QLabel* left = overlay->marker(joystick)->moveKeyLabel(KeyMappingDirection::left);
    EXPECT_TRUE(overlay->rect().contains(QRect(left->mapTo(overlay, QPoint(0, 0)), left->size())));
}
