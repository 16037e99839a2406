#pragma once

#include "StreamWindowFixture.h"

#include "tests/KeyMapping/Editor/KeyMappingEditorTestSupport.h"
#include "tests/KeyMapping/KeyMappingTestSupport.h"

namespace qel::test {

// Stream windows with the key-mapping panel: its controls, its markers under the mouse as the
// platform delivers it, and the plan store in the temporary home.
class StreamWindowEditorFixture : public StreamWindowFixture {
protected:
    AspectRatioWindowController* open(int deviceID)
    {
        addDevice(deviceID);
        AspectRatioWindowController* window = manager.openWindow(deviceID, QStringLiteral("phone"));
        EXPECT_TRUE(waitUntil([&] { return window->mainView()->width() > 0; }));
        return window;
    }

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

    // Opens the panel and waits until the window has its new size and every marker sits on
    // its mapping's point over the final stream area.
    static void openPanel(AspectRatioWindowController* window)
    {
        window->setKeyMappingPanelVisible(true);
        const KeyMappingViewModel& model = window->keyMappingViewModel();
        EXPECT_TRUE(waitUntil([&] {
            return window->keyMappingPanel()->width() == 280
                && markersLieOnTheirPoints(window->keyMappingEditor(), model.keyMappings);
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
        return window->keyMappingEditor().keyMappingOverlayContainer()->marker(item.id());
    }

    const ImportedKeyMappingPlan plan = racePlan();
};

} // namespace qel::test
