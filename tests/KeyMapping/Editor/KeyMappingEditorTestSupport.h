#pragma once

#include "qel/KeyMapping/Editor/KeyMappingDialogPresenter.h"
#include "qel/KeyMapping/Editor/KeyMappingEditor.h"
#include "qel/KeyMapping/Editor/KeyMappingMarkerGeometry.h"
#include "qel/KeyMapping/Editor/KeyMappingStyle.h"
#include "qel/KeyMapping/Files/KeyMappingConfigManager.h"
#include "tests/KeyMapping/KeyMappingTestSupport.h"
#include "tests/support/TestSupport.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QCursor>
#include <QEnterEvent>
#include <QFontMetricsF>
#include <QMouseEvent>
#include <QStringList>
#include <QWheelEvent>
#include <QWidget>
#include <QWindow>

#include <gtest/gtest.h>

// What the tests of the key-mapping editor share, with or without a whole stream window: the
// dialogs answered as told, the plan store with the application's packaged plans, plans, where
// markers must lie, and the mouse over markers as the platform delivers it.
namespace qel::test {

// Answers the key-mapping editor's dialogs as told and records what each asked.
class ScriptedKeyMappingDialogs : public KeyMappingDialogPresenter {
public:
    std::optional<QString> askNewPlanName(const QString& planName) override
    {
        asked.append(QStringLiteral("rename:") + planName);
        return newName;
    }
    bool confirmPlanDeletion(const QString& planName) override
    {
        asked.append(QStringLiteral("delete:") + planName);
        return deletes;
    }
    bool confirmSaveWithOmissions(const QString& omissions) override
    {
        asked.append(QStringLiteral("save anyway:") + omissions);
        return savesAnyway;
    }

    QStringList asked;
    std::optional<QString> newName; // none: the rename is cancelled
    bool deletes = true;
    bool savesAnyway = true;
};

// The plan store in the temporary home, with the application's packaged plans.
inline KeyMappingConfigManager::Configuration packagedPlanStoreConfiguration(const TemporaryHome& home)
{
    KeyMappingConfigManager::Configuration configuration;
    configuration.keyMappingRoot = home.filePath(QStringLiteral("keymapping"));
    configuration.bundledArchivePath
        = builtBundlePath() + QStringLiteral("/Contents/Resources/") + KeyMappingConfigManager::rccFileName;
    return configuration;
}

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

// A package plan of a racing game: taps on J and Space and a move mapping.
inline ImportedKeyMappingPlan racePlan()
{
    return makePlan(QStringLiteral("race.kmp"), KeyMappingPlanSource::packageConfigs,
        { importedTap(74, QStringLiteral("J"), { 0.8, 0.7 }), importedTap(32, QStringLiteral("Space"), { 0, 0 }),
            importedMove({ 0.2, 0.7 }, 0.1) });
}

inline const QString demoApplied = QStringLiteral("已应用 demo_wasd.kmp，共 7 个按键，可选 2 个方案");

inline QStringList popupTitles(const KeyMappingEditor& editor)
{
    QStringList titles;
    const QComboBox* popup = editor.keyMappingPanelView()->presetPopup();
    for (int index = 0; index < popup->count(); ++index)
        titles.append(popup->itemText(index));
    return titles;
}

// Where each mapping's marker must be: centred on its clamped point over the overlay, and
// moved inside it at its edges.
inline QRect expectedFrame(const KeyMappingItem& item, const KeyMappingOverlayView& overlay)
{
    const QFontMetricsF metrics(KeyMappingStyle::boldSystemFont(15));
    const QPointF centre = clampNormalizedPoint(item.normalizedPoint, QRectF(overlay.rect()));
    return KeyMappingMarkerGeometry::keptInside(
        KeyMappingMarkerGeometry::markerFrame(
            centre, KeyMappingMarkerGeometry::markerFrameSize(item, metrics.horizontalAdvance(item.displayTitle()))),
        QRectF(overlay.rect()))
        .toRect();
}

// Every marker of the editor's overlay where it must be for the edited mappings.
inline bool markersLieOnTheirPoints(const KeyMappingEditor& editor, const QList<KeyMappingItem>& mappings)
{
    const KeyMappingOverlayView* overlay = editor.keyMappingOverlayContainer();
    if (!overlay || overlay->geometry() != editor.streamPictureRect() || overlay->markers().size() != mappings.size())
        return false;
    for (qsizetype index = 0; index < mappings.size(); ++index)
        if (overlay->markers()[index]->geometry() != expectedFrame(mappings[index], *overlay))
            return false;
    return true;
}

// One marker per mapping, in order, each named by its mapping and where it must be.
inline void expectMarkersOf(const QList<KeyMappingItem>& mappings, const KeyMappingOverlayView& overlay)
{
    const QList<KeyMappingMarkerView*> markers = overlay.markers();
    ASSERT_EQ(markers.size(), mappings.size());
    for (qsizetype index = 0; index < mappings.size(); ++index) {
        SCOPED_TRACE(index);
        EXPECT_EQ(markers[index]->objectName(), mappings[index].idText());
        EXPECT_EQ(markers[index]->displayTitle(), mappings[index].displayTitle());
        EXPECT_EQ(markers[index]->geometry(), expectedFrame(mappings[index], overlay));
    }
}

// A point of a widget in its window's coordinates.
inline QPoint inWindow(const QWidget* widget, QPoint local)
{
    return widget->mapTo(widget->window(), local);
}
inline QPoint centreInWindow(const QWidget* widget)
{
    return inWindow(widget, widget->rect().center());
}

// Through the window's native window, as the platform delivers it: Qt finds the widget.
inline void mouse(QWidget* window, QEvent::Type type, QPoint at, Qt::MouseButtons buttons = Qt::LeftButton)
{
    QWindow* handle = window->windowHandle();
    QMouseEvent event(type, QPointF(at), handle->mapToGlobal(QPointF(at)),
        type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, buttons, Qt::NoModifier);
    QCoreApplication::sendEvent(handle, &event);
}
inline void click(QWidget* window, QPoint at)
{
    mouse(window, QEvent::MouseButtonPress, at);
    mouse(window, QEvent::MouseButtonRelease, at, Qt::NoButton);
}
inline void wheel(QWidget* window, QPoint at, QPoint angleDelta)
{
    QWindow* handle = window->windowHandle();
    QWheelEvent event(QPointF(at), handle->mapToGlobal(QPointF(at)), {}, angleDelta, Qt::NoButton, Qt::NoModifier,
        Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(handle, &event);
}
// The pointer entering or leaving a marker (for a leave it is put somewhere else first).
inline void enter(QWidget* marker)
{
    const QPointF at(marker->width() / 2.0, marker->height() / 2.0);
    QCursor::setPos(marker->mapToGlobal(at.toPoint()));
    QEnterEvent event(at, marker->mapTo(marker->window(), at), marker->mapToGlobal(at));
    QCoreApplication::sendEvent(marker, &event);
}
inline void leave(QWidget* marker, QPoint towards)
{
    QCursor::setPos(marker->window()->mapToGlobal(towards));
    QEvent event(QEvent::Leave);
    QCoreApplication::sendEvent(marker, &event);
}

} // namespace qel::test
