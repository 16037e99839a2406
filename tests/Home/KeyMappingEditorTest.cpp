/*
 * Drives the key-mapping panel of real stream windows and checks the window's size, the panel's
 * controls, the markers over the video and the matching of plans to the phone's foreground game. A
 * test opens a window for its own device number, changes the view model or clicks the control
 * button, and compares the widgets with the model. The model keeps an edited list and an applied
 * one: the overlay draws the first while the panel is open and the second once it is closed.
 * Resizing, matching and popovers may finish later, so tests wait for a visible result before
 * checking details.
 */
#include "KeyMappingEditorFixture.h"

#include "qel/KeyMapping/Editor/KeyMappingMarkerGeometry.h"
#include "qel/KeyMapping/Editor/KeyMappingStyle.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFontMetricsF>
#include <QLabel>
#include <QToolButton>

using namespace qel;
using namespace qel::test;

namespace {

// Adds to the fixture a comparison of a whole overlay with a list of mappings, used for both the
// edited and the applied list.
class KeyMappingEditorTest : public KeyMappingEditorFixture {
protected:
    // Markers are matched to mappings by position, so the overlay must keep the order of the list.
    // The expected frame is computed from the overlay's present size; call this once the overlay
    // has reached its final geometry.
    static void expectMarkersOf(const QList<KeyMappingItem>& mappings, const KeyMappingOverlayView& overlay)
    {
        const QList<KeyMappingMarkerView*> markers = overlay.markers();
        // A fatal failure returns from this helper alone, which is enough to keep the loop from
        // indexing past the shorter list.
        ASSERT_EQ(markers.size(), mappings.size());
        for (qsizetype index = 0; index < mappings.size(); ++index) {
            SCOPED_TRACE(index);
            EXPECT_EQ(markers[index]->objectName(), mappings[index].idText());
            EXPECT_EQ(markers[index]->displayTitle(), mappings[index].displayTitle());
            EXPECT_EQ(markers[index]->geometry(), expectedFrame(mappings[index], overlay));
        }
    }
};

} // namespace

TEST_F(KeyMappingEditorTest, OpeningAndClosingResizeTheWindowByThePanel)
{
    AspectRatioWindowController* window = open(61);
    QToolButton* button = window->controlButtons()->button(ControlButtonID::keyboardMapping);
    // Taken while the panel is still closed; the later checks, for opening and for closing, are
    // measured against these three values.
    const QRectF closed = window->ruleFrame();
    const QSize closedMinimum = window->window()->minimumSize();
    const QSize video = window->mainView()->size();

    window->setKeyMappingPanelVisible(true);
    // The window grows by the panel's 280 pixels with its top-left corner fixed, and its minimum
    // width grows by the same amount. The video therefore keeps its size, as checked below.
    ASSERT_TRUE(waitUntil([&] { return window->ruleFrame().width() == closed.width() + 280; }));
    EXPECT_EQ(window->ruleFrame().topLeft(), closed.topLeft());
    EXPECT_EQ(window->window()->minimumSize(), closedMinimum + QSize(280, 0));
    EXPECT_TRUE(button->isChecked());
    ASSERT_NE(window->keyMappingPanelView(), nullptr);
    // The panel's own width is waited for separately, since the frame can have its new width
    // before the layout inside has settled.
    ASSERT_TRUE(waitUntil([&] { return window->keyMappingPanel()->width() == 280; }));
    EXPECT_EQ(window->mainView()->size(), video);
    ASSERT_NE(window->keyMappingOverlayContainer(), nullptr);
    EXPECT_EQ(window->keyMappingOverlayContainer()->parentWidget(), window->mainView());
    EXPECT_TRUE(window->keyMappingOverlayContainer()->isVisible());

    // Asking again changes nothing: no resize, no new content.
    KeyMappingPanelView* content = window->keyMappingPanelView();
    window->setKeyMappingPanelVisible(true);
    EXPECT_EQ(window->keyMappingPanelView(), content);
    EXPECT_EQ(window->ruleFrame().width(), closed.width() + 280);

    window->setKeyMappingPanelVisible(false);
    ASSERT_TRUE(waitUntil([&] { return window->ruleFrame().width() == closed.width(); }));
    EXPECT_EQ(window->ruleFrame().topLeft(), closed.topLeft());
    EXPECT_EQ(window->window()->minimumSize(), closedMinimum);
    EXPECT_FALSE(button->isChecked());
    // Closing drops the panel's content, while the container that held it stays and is merely
    // hidden.
    EXPECT_EQ(window->keyMappingPanelView(), nullptr);
    EXPECT_TRUE(window->keyMappingPanel()->isHidden());
    // Closing a closed panel must not take another 280 pixels off the width.
    window->setKeyMappingPanelVisible(false);
    EXPECT_EQ(window->ruleFrame().width(), closed.width());
}

// Each opening builds new controls from the model; closing ends a capture in progress.
TEST_F(KeyMappingEditorTest, ThePanelShowsTheModel)
{
    AspectRatioWindowController* window = open(62);
    KeyMappingViewModel& model = window->keyMappingViewModel();
    window->setKeyMappingPanelVisible(true);
    const KeyMappingPanelView* panel = window->keyMappingPanelView();
    // No plan: the disabled placeholder, no mappings, no status.
    EXPECT_EQ(popupTitles(window), QStringList { QStringLiteral("预设方案") });
    EXPECT_FALSE(panel->presetPopup()->isEnabled());
    EXPECT_FALSE(panel->renamePlanButton()->isEnabled());
    EXPECT_FALSE(panel->deletePlanButton()->isEnabled());
    EXPECT_FALSE(panel->emptyLabel()->isHidden());
    EXPECT_TRUE(panel->statusLabel()->isHidden());
    EXPECT_TRUE(panel->displayCheckbox()->isChecked());
    EXPECT_EQ(panel->statusLabel()->objectName(), QStringLiteral("KeyMappingStatusLabel"));

    // The model is changed directly, and the refresh carries the change into the existing
    // controls, so the panel pointer taken above remains usable.
    model.addMapping(KeyMappingType::tap);
    model.keyMappingStatusText = QStringLiteral("状态");
    window->refreshKeyMappingPanel();
    EXPECT_TRUE(panel->emptyLabel()->isHidden());
    EXPECT_FALSE(panel->statusLabel()->isHidden());
    EXPECT_EQ(panel->statusLabel()->text(), QStringLiteral("状态"));

    // Package and custom plans of the game, the custom one selected.
    model.autoLoadedPackageName = QStringLiteral("com.a.game");
    // The titles come from the file names: "race.kmp" shows as "race", and "com.a.game_night.kmp"
    // loses its package prefix and extension to become "night", with a suffix in the popup marking
    // it as custom.
    model.matchingPlans = { makePlan(QStringLiteral("race.kmp"), KeyMappingPlanSource::packageConfigs),
        makePlan(QStringLiteral("com.a.game_night.kmp"), KeyMappingPlanSource::custom) };
    // An identifier is the plan's source and its file name joined by "|"; this one picks the
    // second plan, hence index 1 below.
    model.selectedPlanIdentifier = QStringLiteral("custom|com.a.game_night.kmp");
    // Started just so that closing the panel has a capture to end.
    model.beginKeyCapture(model.keyMappings.first().id(), std::nullopt);
    window->setKeyMappingPanelVisible(false);
    EXPECT_FALSE(model.pendingKeyCapture());
    window->setKeyMappingPanelVisible(true);
    // Fetched again because closing discarded the earlier content and opening built a new one.
    panel = window->keyMappingPanelView();
    EXPECT_EQ(popupTitles(window), (QStringList { QStringLiteral("race"), QStringLiteral("night（自定义）") }));
    EXPECT_TRUE(panel->presetPopup()->isEnabled());
    EXPECT_EQ(panel->presetPopup()->currentIndex(), 1);
    EXPECT_EQ(window->selectedPresetPlan(), model.matchingPlans[1]);
    EXPECT_TRUE(panel->renamePlanButton()->isEnabled());
    EXPECT_TRUE(panel->deletePlanButton()->isEnabled());

    // A package plan selected: rename and delete are off.
    window->rebuildPresetPopup(QStringLiteral("packageConfigs|race.kmp"));
    EXPECT_EQ(panel->presetPopup()->currentIndex(), 0);
    EXPECT_FALSE(panel->renamePlanButton()->isEnabled());
    EXPECT_EQ(window->packageNameForSaving(), QStringLiteral("com.a.game"));
    EXPECT_EQ(window->planDisplayName(model.matchingPlans[1]), QStringLiteral("night"));
}

TEST_F(KeyMappingEditorTest, OverlayShowsTheEditedOrAppliedMappings)
{
    AspectRatioWindowController* window = open(63);
    KeyMappingViewModel& model = window->keyMappingViewModel();
    // Applying fills both lists with the plan's three mappings, so edited and applied markers are
    // equal until an edit is made.
    model.applyPlan(plan, QStringLiteral("com.qel.race"), 1, true, false);
    // Closed and never opened: no overlay, and a refresh does nothing.
    window->refreshKeyMappingPanel();
    // This refresh is deferred, so events have to run for a moment before the missing overlay
    // proves anything.
    window->scheduleKeyMappingOverlayRefresh();
    spin(20);
    EXPECT_EQ(window->keyMappingOverlayContainer(), nullptr);

    window->setKeyMappingPanelVisible(true);
    const KeyMappingOverlayView* overlay = window->keyMappingOverlayContainer();
    ASSERT_TRUE(waitUntil([&] { return overlay->geometry() == window->streamPictureRect(); }));
    // Rebuilt directly once the geometry is final, so that the markers are placed for this size
    // without relying on a scheduled refresh.
    window->rebuildKeyMappingOverlay();
    EXPECT_TRUE(overlay->allowsMarkerInteraction());
    expectMarkersOf(model.keyMappings, *overlay);
    // The tap at (0, 0) lies wholly inside, in the top-left corner; the move marker is
    // 200 × 0.1 / 0.12.
    EXPECT_EQ(overlay->markers()[1]->geometry().topLeft(), QPoint(0, 0));
    EXPECT_NEAR(overlay->markers()[2]->width(), 166.7, 1);

    // Editing: a mapping added and one captured, one in conflict.
    model.addMapping(KeyMappingType::tap);
    // The edited list now has four mappings against three applied, which lets the check after
    // closing tell the lists apart. Capturing the first mapping is what shows its close button and
    // hint; the second marker, not being captured, shows no close button.
    model.beginKeyCapture(model.keyMappings[0].id(), std::nullopt);
    window->refreshKeyMappingPanel();
    expectMarkersOf(model.keyMappings, *overlay);
    EXPECT_FALSE(overlay->markers()[0]->closeButton()->isHidden());
    EXPECT_FALSE(overlay->markers()[0]->hintLabel()->isHidden());
    EXPECT_TRUE(overlay->markers()[1]->closeButton()->isHidden());
    EXPECT_FALSE(overlay->markers()[0]->isConflictVisible());

    // Closed with the keys shown: the applied plan, not the edits, and no mouse.
    window->setKeyMappingPanelVisible(false);
    // Unlike the panel's content, the overlay outlives the closing, so the pointer taken earlier
    // is still good.
    EXPECT_TRUE(overlay->isVisible());
    EXPECT_FALSE(overlay->allowsMarkerInteraction());
    // With this attribute Qt passes mouse events to the widget beneath, so the markers do not
    // block the video.
    EXPECT_TRUE(overlay->testAttribute(Qt::WA_TransparentForMouseEvents));
    expectMarkersOf(model.appliedKeyMappings, *overlay);
    for (const KeyMappingMarkerView* marker : overlay->markers())
        EXPECT_TRUE(marker->closeButton()->isHidden() && marker->hintLabel()->isHidden());

    // A rotation refits the window; the markers follow the new stream area.
    window->setRotation(true, true, 90);
    // A quarter turn makes the upright picture wider than high, which shows that the window has
    // taken up the rotation.
    ASSERT_TRUE(waitUntil([&] { return window->mainView()->width() > window->mainView()->height(); }));
    // The overlay can reach its new size before its markers are redrawn, so the first marker's
    // place is waited for as well. The test for an empty list must come before the access to index
    // 0.
    ASSERT_TRUE(waitUntil([&] {
        return overlay->geometry() == window->streamPictureRect() && !overlay->markers().isEmpty()
            && overlay->markers()[0]->geometry() == expectedFrame(model.appliedKeyMappings[0], *overlay);
    }));
    expectMarkersOf(model.appliedKeyMappings, *overlay);
}

TEST_F(KeyMappingEditorTest, AConflictShowsOnItsTargetMarker)
{
    AspectRatioWindowController* window = open(64);
    KeyMappingViewModel& model = window->keyMappingViewModel();
    model.applyPlan(plan, QStringLiteral("com.qel.race"), 1, true, false);
    window->setKeyMappingPanelVisible(true);
    // J is the first tap's key: capturing it for the second tap is a conflict.
    model.beginKeyCapture(model.keyMappings[1].id(), std::nullopt);
    // The key is pressed and released, as a user would do it, so that the capture can complete
    // with J alone.
    model.handleKeyDown(keyDown(MacKey::j, QStringLiteral("j")));
    model.handleKeyUp(keyUp(MacKey::j, QStringLiteral("j")));
    // The conflict need not exist when the key-up returns, so it gets up to three seconds to
    // appear.
    ASSERT_TRUE(waitUntil([&] { return model.pendingKeyConflict().has_value(); }, 3000));
    const QList<KeyMappingMarkerView*> markers = window->keyMappingOverlayContainer()->markers();
    ASSERT_EQ(markers.size(), 3);
    // J belongs to the first mapping, but the conflict is shown on the second, the one being given
    // the key. Its hint says that pressing the key again clears the original binding.
    EXPECT_FALSE(markers[0]->isConflictVisible());
    EXPECT_TRUE(markers[1]->isConflictVisible());
    EXPECT_EQ(markers[1]->hintLabel()->text(), QStringLiteral("键位冲突，再按一次清空原键位"));
    EXPECT_FALSE(markers[1]->hintLabel()->isHidden());
}

// One edit popover at a time, beside its marker's right-hand edge.
TEST_F(KeyMappingEditorTest, EditPopoverOfAMoveMarker)
{
    AspectRatioWindowController* window = open(65);
    KeyMappingViewModel& model = window->keyMappingViewModel();
    model.applyPlan(plan, QStringLiteral("com.qel.race"), 1, true, false);
    window->setKeyMappingPanelVisible(true);
    // Index 2 is the plan's move mapping, after the two taps.
    const KeyMappingMarkerView* marker = window->keyMappingOverlayContainer()->markers()[2];
    window->showKeyMappingEditPopover(model.keyMappings[2], *marker);
    // A QPointer turns null when its object is deleted, which is how the wait further down sees
    // that this popover has gone.
    QPointer<KeyMappingEditPopover> first = window->keyMappingEditPopover();
    ASSERT_TRUE(first);
    ASSERT_TRUE(waitUntil([&] { return first->isVisible(); }));
    // The marker's right edge is mapped to screen coordinates for comparison with the popover's
    // geometry.
    EXPECT_GE(first->geometry().left(), marker->mapToGlobal(QPoint(marker->width(), 0)).x());
    // The x is taken from the popover itself, one pixel in, so this tests the vertical placement:
    // the popover must reach the height of the marker's centre.
    EXPECT_TRUE(first->geometry().contains(QPoint(first->x() + 1, marker->mapToGlobal(marker->rect().center()).y())));
    // Showing it again, even for the same mapping, replaces the popover: the first is deleted and
    // another takes its place.
    window->showKeyMappingEditPopover(model.keyMappings[2], *marker);
    ASSERT_TRUE(waitUntil([&] { return first.isNull(); }));
    EXPECT_TRUE(window->keyMappingEditPopover());
}

TEST_F(KeyMappingEditorTest, MatchingAppliesTheFirstPlanOfTheForegroundGame)
{
    struct Case {
        const char* label;
        std::optional<QString> foreground; // none: the phone is not known to the streaming layer
        QString status;
        QStringList popup;
    };
    // The status text tells the three outcomes apart: a plan applied, no plan for the named
    // package, and no package known at all. In the last two the popup holds just its placeholder.
    const Case cases[] = {
        { "a game the package matches", QStringLiteral("game.demo"),
            QStringLiteral("已应用 demo_wasd.kmp，共 7 个按键，可选 2 个方案"),
            { QStringLiteral("demo_wasd"), QStringLiteral("demo_arrows") } },
        { "a game the package does not match", QStringLiteral("com.unknown.app"),
            QStringLiteral("未找到匹配方案：com.unknown.app"), { QStringLiteral("预设方案") } },
        { "no package", std::nullopt, QStringLiteral("暂无自定义方案，可新建并保存"), { QStringLiteral("预设方案") } },
    };
    int deviceID = 70;
    // Each case gets a new device and window, 71 to 73, because a window that already has mappings
    // is not matched again.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ++deviceID;
        AspectRatioWindowController* window = open(deviceID);
        const QString device = QString::number(deviceID);
        // The device is removed after its window has opened, so the window exists but the question
        // about its foreground app finds no phone.
        if (c.foreground)
            VUDevodiTestControl::setForegroundPackage(device, *c.foreground);
        else
            communicator->remove(device);
        clickKeyMappingButton(window);
        const KeyMappingViewModel& model = window->keyMappingViewModel();
        // The final status marks the end of matching; the popup and the model are read after it.
        EXPECT_TRUE(waitForStatus(window, c.status)) << model.keyMappingStatusText.toStdString();
        EXPECT_EQ(popupTitles(window), c.popup);
        EXPECT_EQ(model.autoLoadedPackageName, c.foreground.value_or(noGamePackageName));
        EXPECT_EQ(window->keyMappingOverlayContainer()->markers().size(), model.keyMappings.size());
        // More than one popup entry means that plans were found, which holds for the first case
        // alone.
        if (c.popup.size() > 1) {
            EXPECT_EQ(model.selectedPlanIdentifier, QStringLiteral("packageConfigs|demo_wasd.kmp"));
            EXPECT_EQ(model.appliedKeyMappings.size(), 7);
            // The choice is remembered for the game.
            EXPECT_TRUE(waitUntil(
                [&] { return QFile::exists(home.filePath(QStringLiteral("keymapping/selected/game.demo.smp"))); }));
        }
    }
}

TEST_F(KeyMappingEditorTest, APackageThatCannotBeUnpackedStillOffersTheUsersPlanAndSaysWhy)
{
    // The name begins with the game's package name, which ties the plan to that game and leaves
    // "mine" as its title. It must be on disk before the click starts matching.
    ASSERT_TRUE(writeFile(home.filePath(QStringLiteral("keymapping/custom/game.demo_mine.kmp")),
        R"({"keyboardMappings": [{"class": "ClassKeyboardPoint", "data": {"key": 87, "point": {"x": 5000, "y": 5000}}}]})"));
    AspectRatioWindowController* window = open(91);
    VUDevodiTestControl::setForegroundPackage(QStringLiteral("91"), QStringLiteral("game.demo"));
    const KeyMappingViewModel& model = window->keyMappingViewModel();
    {
        // A full disk while the package unpacks.
        FileSizeLimit full(64);
        // The limit ends with this block, so the wait belongs inside it: unpacking may still be
        // running when the click returns.
        clickKeyMappingButton(window);
        EXPECT_TRUE(
            waitForStatus(window, QStringLiteral("按键配置包加载失败，仅提供自定义方案：按键配置包解压失败"), 10000))
            << model.keyMappingStatusText.toStdString();
    }
    EXPECT_EQ(popupTitles(window), QStringList { QStringLiteral("mine（自定义）") });
    EXPECT_EQ(model.selectedPlanIdentifier, QStringLiteral("custom|game.demo_mine.kmp"));
    // The one mapping in the user's file is applied although the package failed.
    EXPECT_EQ(model.appliedKeyMappings.size(), 1);
}

TEST_F(KeyMappingEditorTest, MatchingLeavesAWindowWithMappingsAlone)
{
    AspectRatioWindowController* window = open(81);
    KeyMappingViewModel& model = window->keyMappingViewModel();
    model.applyPlan(plan, QStringLiteral("com.qel.race"), 1, true, false);
    const QString status = model.keyMappingStatusText;
    // The number of shell commands sent so far is the baseline: asking the phone for its
    // foreground app would add to it.
    const qsizetype commands = VUDevodiTestControl::record(QStringLiteral("81"))->shellCommands.size();
    clickKeyMappingButton(window);
    // There is no event to wait for when nothing should happen, so a late command or status gets
    // 50 ms to show itself.
    spin(50);
    EXPECT_EQ(model.keyMappingStatusText, status);
    EXPECT_EQ(VUDevodiTestControl::record(QStringLiteral("81"))->shellCommands.size(), commands);
}

// The phone answers after its window has gone: nothing happens.
TEST_F(KeyMappingEditorTest, AnswerAfterTheWindowClosedIsIgnored)
{
    AspectRatioWindowController* window = open(82);
    // Set before the click so that the answer is still on its way when the window closes.
    VUDevodiTestControl::setCallbackDelayMs(50);
    clickKeyMappingButton(window);
    manager.closeAllWindows();
    // Carries out pending deletions now, so that the window is really gone before the 50 ms are
    // over.
    flushDeletes();
    // Longer than the delay, so the answer arrives within this wait; the window pointer must not
    // be used any more. The test passes if the late answer does no harm and the streaming layer
    // comes to rest.
    spin(150);
    EXPECT_TRUE(VUDevodiTestControl::waitUntilIdle());
}
