#pragma once

#include "StreamWindowFixture.h"

#include "qel/KeyMapping/Editor/KeyMappingMarkerGeometry.h"
#include "qel/KeyMapping/Editor/KeyMappingStyle.h"
#include "tests/KeyMapping/KeyMappingTestSupport.h"

#include <QComboBox>
#include <QCursor>
#include <QEnterEvent>
#include <QFontMetricsF>
#include <QMouseEvent>
#include <QWheelEvent>
#include <QWindow>

namespace qel::test {

inline ImportedKeyMapping importedTap(int windowsKey, const QString& name, QPointF point)
{
    ImportedKeyMapping mapping;
    mapping.type = ImportedKeyMapping::MappingType::tap;
    mapping.windowsKey = windowsKey;
    mapping.displayName = name;
    mapping.normalizedPoint = point;
    return mapping;
}

inline ImportedKeyMapping importedMove(QPointF point, double radius)
{
    ImportedKeyMapping mapping;
    mapping.type = ImportedKeyMapping::MappingType::move;
    mapping.directionBindings = KeyMappingItem(KeyMappingType::move, point).directionBindings;
    mapping.moveRadius = radius;
    mapping.normalizedPoint = point;
    return mapping;
}

// Stream windows with the key-mapping panel: its controls, its markers under the mouse as the
// platform delivers it, and the plan store in the temporary home.
class KeyMappingEditorFixture : public StreamWindowFixture {
protected:
    AspectRatioWindowController* open(int deviceID)
    {
        addDevice(deviceID);
        AspectRatioWindowController* window = manager.openWindow(deviceID, QStringLiteral("phone"));
        EXPECT_TRUE(waitUntil([&] { return window->mainView()->width() > 0; }));
        return window;
    }

    static inline const QString demoApplied = QStringLiteral("已应用 demo_wasd.kmp，共 7 个按键，可选 2 个方案");

    // The window of a phone running game.demo, its panel opened by the control button and the
    // packaged demo_wasd plan applied.
    AspectRatioWindowController* openOnTheDemoGame(int deviceID)
    {
        AspectRatioWindowController* window = open(deviceID);
        VUDevodiTestControl::setForegroundPackage(QString::number(deviceID), QStringLiteral("game.demo"));
        clickKeyMappingButton(window);
        EXPECT_TRUE(waitForStatus(window, demoApplied, 10000)) << status(window);
        return window;
    }
    static std::string status(const AspectRatioWindowController* window)
    {
        return window->keyMappingViewModel().keyMappingStatusText.toStdString();
    }

    // The control button's way in: open the panel and match the current game.
    static void clickKeyMappingButton(AspectRatioWindowController* window)
    {
        window->controlButtons()->button(ControlButtonID::keyboardMapping)->click();
    }

    static bool waitForStatus(AspectRatioWindowController* window, const QString& status, int timeoutMs = 2000)
    {
        const KeyMappingViewModel& model = window->keyMappingViewModel();
        return waitUntil([&] { return model.keyMappingStatusText == status; }, timeoutMs);
    }

    static QStringList popupTitles(const AspectRatioWindowController* window)
    {
        QStringList titles;
        const QComboBox* popup = window->keyMappingPanelView()->presetPopup();
        for (int index = 0; index < popup->count(); ++index)
            titles.append(popup->itemText(index));
        return titles;
    }

    // Where each mapping's marker must be: centred on its clamped point over the overlay, and
    // moved inside it at its edges.
    static QRect expectedFrame(const KeyMappingItem& item, const KeyMappingOverlayView& overlay)
    {
        const QFontMetricsF metrics(KeyMappingStyle::boldSystemFont(15));
        const QPointF centre = clampNormalizedPoint(item.normalizedPoint, QRectF(overlay.rect()));
        return KeyMappingMarkerGeometry::keptInside(
            KeyMappingMarkerGeometry::markerFrame(centre,
                KeyMappingMarkerGeometry::markerFrameSize(item, metrics.horizontalAdvance(item.displayTitle()))),
            QRectF(overlay.rect()))
            .toRect();
    }

    // Opens the panel and waits until the window has its new size and every marker sits on
    // its mapping's point over the final stream area.
    static void openPanel(AspectRatioWindowController* window)
    {
        window->setKeyMappingPanelVisible(true);
        const KeyMappingViewModel& model = window->keyMappingViewModel();
        EXPECT_TRUE(waitUntil([&] {
            const KeyMappingOverlayView* overlay = window->keyMappingOverlayContainer();
            if (!overlay || overlay->geometry() != window->streamPictureRect()
                || window->keyMappingPanel()->width() != 280 || overlay->markers().size() != model.keyMappings.size())
                return false;
            for (qsizetype index = 0; index < model.keyMappings.size(); ++index)
                if (overlay->markers()[index]->geometry() != expectedFrame(model.keyMappings[index], *overlay))
                    return false;
            return true;
        }));
        // A resize the window system reports late ends as a live resize, which redraws the markers.
        spin(AspectRatioWindowController::liveResizeSettleMs + 100);
    }

    // The race plan applied and offered for its game, as matching leaves it, and the panel opened.
    AspectRatioWindowController* editThePlan(AspectRatioWindowController* window) const
    {
        KeyMappingViewModel& model = window->keyMappingViewModel();
        model.matchingPlans = { plan };
        model.applyPlan(plan, QStringLiteral("com.qel.race"), 1, true, false);
        openPanel(window);
        return window;
    }

    static KeyMappingMarkerView* markerOf(AspectRatioWindowController* window, const KeyMappingItem& item)
    {
        return window->keyMappingOverlayContainer()->marker(item.id());
    }

    // A point of a widget in its window's coordinates.
    static QPoint inWindow(const QWidget* widget, QPoint local) { return widget->mapTo(widget->window(), local); }
    static QPoint centreInWindow(const QWidget* widget) { return inWindow(widget, widget->rect().center()); }

    // Through the window's native window, as the platform delivers it: Qt finds the widget.
    static void mouse(
        AspectRatioWindowController* window, QEvent::Type type, QPoint at, Qt::MouseButtons buttons = Qt::LeftButton)
    {
        QWindow* handle = window->window()->windowHandle();
        QMouseEvent event(type, QPointF(at), handle->mapToGlobal(QPointF(at)),
            type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, buttons, Qt::NoModifier);
        QCoreApplication::sendEvent(handle, &event);
    }
    static void click(AspectRatioWindowController* window, QPoint at)
    {
        mouse(window, QEvent::MouseButtonPress, at);
        mouse(window, QEvent::MouseButtonRelease, at, Qt::NoButton);
    }
    static void wheel(AspectRatioWindowController* window, QPoint at, QPoint angleDelta)
    {
        QWindow* handle = window->window()->windowHandle();
        QWheelEvent event(QPointF(at), handle->mapToGlobal(QPointF(at)), {}, angleDelta, Qt::NoButton, Qt::NoModifier,
            Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(handle, &event);
    }
    // The pointer entering or leaving a marker (for a leave it is put somewhere else first).
    static void enter(QWidget* marker)
    {
        const QPointF at(marker->width() / 2.0, marker->height() / 2.0);
        QCursor::setPos(marker->mapToGlobal(at.toPoint()));
        QEnterEvent event(at, marker->mapTo(marker->window(), at), marker->mapToGlobal(at));
        QCoreApplication::sendEvent(marker, &event);
    }
    static void leave(QWidget* marker, QPoint towards)
    {
        QCursor::setPos(marker->window()->mapToGlobal(towards));
        QEvent event(QEvent::Leave);
        QCoreApplication::sendEvent(marker, &event);
    }
    const ImportedKeyMappingPlan plan = makePlan(QStringLiteral("race.kmp"), KeyMappingPlanSource::packageConfigs,
        { importedTap(74, QStringLiteral("J"), { 0.8, 0.7 }), importedTap(32, QStringLiteral("Space"), { 0, 0 }),
            importedMove({ 0.2, 0.7 }, 0.1) });
};

} // namespace qel::test
