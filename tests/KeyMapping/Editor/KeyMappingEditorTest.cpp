/*
 * Drives an editor window through opening, refreshing and closing its key-mapping panel, and
 * compares the panel's controls, the overlay's markers and the calls the window recorded with the
 * state of its view model. The earlier tests fill the model by hand; the later ones let the
 * foreground game of a simulated phone choose the plan. The panel view exists only while the panel
 * is open, so pointers to it are read again after reopening, whereas the overlay outlives a
 * closing. Matching, popovers and key conflicts complete through the event loop, so their results
 * are waited for before dependent values are read.
 */
#include "tests/KeyMapping/Editor/KeyMappingEditorFixture.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QToolButton>

using namespace qel;
using namespace qel::test;

namespace {

class KeyMappingEditorTest : public KeyMappingEditorFixture { };

} // namespace

// The panel fills the window's column, the overlay lies in the stream, and the window is asked
// to make room each time the panel opens or closes, and only then.
TEST_F(KeyMappingEditorTest, OpeningAndClosingFillAndEmptyThePanelColumn)
{
    EditorTestWindow* window = open(61);
    KeyMappingEditor& editor = window->editor;
    editor.setKeyMappingPanelVisible(true);
    // The whole list is compared, not just its last entry, so a request made twice would fail as
    // well as one not made.
    EXPECT_EQ(window->panelFits, QList<bool> { true });
    ASSERT_NE(editor.keyMappingPanelView(), nullptr);
    EXPECT_EQ(editor.keyMappingPanelView()->parentWidget(), window->keyMappingPanel());
    EXPECT_EQ(window->keyMappingPanel()->width(), 280);
    EXPECT_FALSE(window->keyMappingPanel()->isHidden());
    ASSERT_NE(editor.keyMappingOverlayContainer(), nullptr);
    EXPECT_EQ(editor.keyMappingOverlayContainer()->parentWidget(), window->mainView());
    EXPECT_TRUE(editor.keyMappingOverlayContainer()->isVisible());

    // Kept to show that a second request to open leaves the same view in place: neither the
    // pointer nor the list of fit requests may change.
    KeyMappingPanelView* content = editor.keyMappingPanelView();
    editor.setKeyMappingPanelVisible(true);
    EXPECT_EQ(editor.keyMappingPanelView(), content);
    EXPECT_EQ(window->panelFits, QList<bool> { true });

    editor.setKeyMappingPanelVisible(false);
    EXPECT_EQ(window->panelFits, QList<bool>({ true, false }));
    // The view is gone once this call returns, so a caller must not keep its pointer across a
    // closing.
    EXPECT_EQ(editor.keyMappingPanelView(), nullptr);
    EXPECT_TRUE(window->keyMappingPanel()->isHidden());
    EXPECT_EQ(window->keyMappingPanel()->width(), 0);
    // Closing a closed panel is a no-op too: a second false in the list would mean the window was
    // asked again.
    editor.setKeyMappingPanelVisible(false);
    EXPECT_EQ(window->panelFits, QList<bool>({ true, false }));
}

// Each opening builds new controls from the model; closing ends a capture in progress.
TEST_F(KeyMappingEditorTest, ThePanelShowsTheModel)
{
    EditorTestWindow* window = open(62);
    KeyMappingEditor& editor = window->editor;
    KeyMappingViewModel& model = window->model;
    editor.setKeyMappingPanelVisible(true);
    const KeyMappingPanelView* panel = editor.keyMappingPanelView();
    // No plan: the disabled placeholder, no mappings, no status.
    EXPECT_EQ(popupTitles(editor), QStringList { QStringLiteral("预设方案") });
    EXPECT_FALSE(panel->presetPopup()->isEnabled());
    EXPECT_FALSE(panel->renamePlanButton()->isEnabled());
    EXPECT_FALSE(panel->deletePlanButton()->isEnabled());
    EXPECT_FALSE(panel->emptyLabel()->isHidden());
    EXPECT_TRUE(panel->statusLabel()->isHidden());
    EXPECT_TRUE(panel->displayCheckbox()->isChecked());
    EXPECT_EQ(panel->statusLabel()->objectName(), QStringLiteral("KeyMappingStatusLabel"));

    model.addMapping(KeyMappingType::tap);
    model.keyMappingStatusText = QStringLiteral("状态");
    // The status text was written straight into the model's field, so the panel is refreshed by
    // hand before its labels are read.
    editor.refreshKeyMappingPanel();
    EXPECT_TRUE(panel->emptyLabel()->isHidden());
    EXPECT_FALSE(panel->statusLabel()->isHidden());
    EXPECT_EQ(panel->statusLabel()->text(), QStringLiteral("状态"));

    // Package and custom plans of the game, the custom one selected.
    model.autoLoadedPackageName = QStringLiteral("com.a.game");
    // The two file names show how titles are made: "race.kmp" loses its extension, while
    // "com.a.game_night.kmp" also loses the game's name and underscore, and gets the custom
    // suffix.
    model.matchingPlans = { makePlan(QStringLiteral("race.kmp"), KeyMappingPlanSource::packageConfigs),
        makePlan(QStringLiteral("com.a.game_night.kmp"), KeyMappingPlanSource::custom) };
    // A plan's identifier is its source, a bar and its file name, so equal file names from the two
    // sources stay distinct.
    model.selectedPlanIdentifier = QStringLiteral("custom|com.a.game_night.kmp");
    // Started before the panel closes, so that the closing has a capture to end.
    model.beginKeyCapture(model.keyMappings.first().id(), std::nullopt);
    // Earlier steps may already have counted releases, so only the growth from here on is checked.
    const int releases = window->releases;
    editor.setKeyMappingPanelVisible(false);
    EXPECT_GT(window->releases, releases);
    EXPECT_FALSE(model.pendingKeyCapture());
    editor.setKeyMappingPanelVisible(true);
    // The old view went with the closing, so the pointer must be fetched anew before any control
    // is read.
    panel = editor.keyMappingPanelView();
    EXPECT_EQ(popupTitles(editor), (QStringList { QStringLiteral("race"), QStringLiteral("night（自定义）") }));
    EXPECT_TRUE(panel->presetPopup()->isEnabled());
    EXPECT_EQ(panel->presetPopup()->currentIndex(), 1);
    // Index 1 in the popup stands for index 1 in the matching plans; the popup's order has to
    // follow the model's list for the selection to name the right plan.
    EXPECT_EQ(editor.selectedPresetPlan(), model.matchingPlans[1]);
    EXPECT_TRUE(panel->renamePlanButton()->isEnabled());
    EXPECT_TRUE(panel->deletePlanButton()->isEnabled());

    // A package plan selected: rename and delete are off.
    editor.rebuildPresetPopup(QStringLiteral("packageConfigs|race.kmp"));
    // The rebuild takes the identifier to select as its argument and works on the open panel, so
    // the pointer fetched above is still good here.
    EXPECT_EQ(panel->presetPopup()->currentIndex(), 0);
    EXPECT_FALSE(panel->renamePlanButton()->isEnabled());
    // The game's name is used for saving even with a package plan selected, whose own file name
    // holds no game.
    EXPECT_EQ(editor.packageNameForSaving(), QStringLiteral("com.a.game"));
    // The plain name has no custom suffix; that is found only in the popup's title.
    EXPECT_EQ(editor.planDisplayName(model.matchingPlans[1]), QStringLiteral("night"));
}

TEST_F(KeyMappingEditorTest, OverlayShowsTheEditedOrAppliedMappings)
{
    EditorTestWindow* window = open(63);
    KeyMappingEditor& editor = window->editor;
    KeyMappingViewModel& model = window->model;
    // Fills both the edited and the applied list with the same three mappings; the two part
    // further down, when only the edited one is changed.
    model.applyPlan(plan, QStringLiteral("com.qel.race"), 1, true, false);
    // Closed and never opened: no overlay, and a refresh does nothing.
    editor.refreshKeyMappingPanel();
    editor.scheduleKeyMappingOverlayRefresh();
    // Lets the event loop run, so that a scheduled refresh would have had time to create an
    // overlay.
    spin(20);
    EXPECT_EQ(editor.keyMappingOverlayContainer(), nullptr);

    editor.setKeyMappingPanelVisible(true);
    const KeyMappingOverlayView* overlay = editor.keyMappingOverlayContainer();
    // The expected frames are computed from the overlay's own rectangle, so its geometry has to
    // settle on the picture first.
    ASSERT_TRUE(waitUntil([&] { return overlay->geometry() == editor.streamPictureRect(); }));
    // Rebuilt now that the size is final, so no marker is left where an earlier size had put it.
    editor.rebuildKeyMappingOverlay();
    EXPECT_TRUE(overlay->allowsMarkerInteraction());
    expectMarkersOf(model.keyMappings, *overlay);
    // The tap at (0, 0) lies wholly inside, in the top-left corner; the move marker is
    // 200 × 0.1 / 0.12.
    EXPECT_EQ(overlay->markers()[1]->geometry().topLeft(), QPoint(0, 0));
    EXPECT_NEAR(overlay->markers()[2]->width(), 166.7, 1);

    // Editing: a mapping added and one captured, one in conflict.
    model.addMapping(KeyMappingType::tap);
    model.beginKeyCapture(model.keyMappings[0].id(), std::nullopt);
    editor.refreshKeyMappingPanel();
    // The edited list now has four mappings, the plan's three and the added tap, and the markers
    // must follow its order because they are matched by index.
    expectMarkersOf(model.keyMappings, *overlay);
    // The marker whose key is being captured shows its close button and hint without the pointer
    // on it; its neighbour's button stays hidden.
    EXPECT_FALSE(overlay->markers()[0]->closeButton()->isHidden());
    EXPECT_FALSE(overlay->markers()[0]->hintLabel()->isHidden());
    EXPECT_TRUE(overlay->markers()[1]->closeButton()->isHidden());
    EXPECT_FALSE(overlay->markers()[0]->isConflictVisible());

    // Closed with the keys shown: the applied plan, not the edits, and no mouse.
    editor.setKeyMappingPanelVisible(false);
    // The overlay pointer taken while the panel was open is still valid here: closing changes what
    // the overlay shows and accepts, but does not replace it.
    EXPECT_TRUE(overlay->isVisible());
    EXPECT_FALSE(overlay->allowsMarkerInteraction());
    EXPECT_TRUE(overlay->testAttribute(Qt::WA_TransparentForMouseEvents));
    // The applied list still has three mappings against four edited ones, so a marker for the
    // added tap would already fail the count.
    expectMarkersOf(model.appliedKeyMappings, *overlay);
    for (const KeyMappingMarkerView* marker : overlay->markers())
        EXPECT_TRUE(marker->closeButton()->isHidden() && marker->hintLabel()->isHidden());
}

TEST_F(KeyMappingEditorTest, AConflictShowsOnItsTargetMarker)
{
    EditorTestWindow* window = open(64);
    KeyMappingViewModel& model = window->model;
    model.applyPlan(plan, QStringLiteral("com.qel.race"), 1, true, false);
    window->editor.setKeyMappingPanelVisible(true);
    // J is the first tap's key: capturing it for the second tap is a conflict.
    model.beginKeyCapture(model.keyMappings[1].id(), std::nullopt);
    // The key goes down and up again, as in a real press; the conflict may be reported only later,
    // hence the wait of up to 3 s.
    model.handleKeyDown(keyDown(MacKey::j, QStringLiteral("j")));
    model.handleKeyUp(keyUp(MacKey::j, QStringLiteral("j")));
    ASSERT_TRUE(waitUntil([&] { return model.pendingKeyConflict().has_value(); }, 3000));
    // Read only after the conflict has arrived, since a redraw on the way may have replaced the
    // markers.
    const QList<KeyMappingMarkerView*> markers = window->editor.keyMappingOverlayContainer()->markers();
    ASSERT_EQ(markers.size(), 3);
    // The conflict is shown on the marker being given the key, not on the one that already holds
    // it.
    EXPECT_FALSE(markers[0]->isConflictVisible());
    EXPECT_TRUE(markers[1]->isConflictVisible());
    EXPECT_EQ(markers[1]->hintLabel()->text(), QStringLiteral("键位冲突，再按一次清空原键位"));
    EXPECT_FALSE(markers[1]->hintLabel()->isHidden());
}

// One edit popover at a time, beside its marker's right-hand edge.
TEST_F(KeyMappingEditorTest, EditPopoverOfAMoveMarker)
{
    EditorTestWindow* window = open(65);
    KeyMappingEditor& editor = window->editor;
    KeyMappingViewModel& model = window->model;
    model.applyPlan(plan, QStringLiteral("com.qel.race"), 1, true, false);
    editor.setKeyMappingPanelVisible(true);
    const KeyMappingMarkerView* marker = editor.keyMappingOverlayContainer()->markers()[2];
    editor.showKeyMappingEditPopover(model.keyMappings[2], *marker);
    // A QPointer turns null when its popover is destroyed, which lets the end of this test see the
    // deletion without touching freed memory.
    QPointer<KeyMappingEditPopover> first = editor.keyMappingEditPopover();
    ASSERT_TRUE(first);
    ASSERT_TRUE(waitUntil([&] { return first->isVisible(); }));
    // Both sides are in screen coordinates; the popover may not begin left of the marker's
    // right-hand edge.
    EXPECT_GE(first->geometry().left(), marker->mapToGlobal(QPoint(marker->width(), 0)).x());
    // The x is taken from the popover itself and so lies inside it; what is tested is that the
    // marker's middle height falls within the popover's vertical span.
    EXPECT_TRUE(first->geometry().contains(QPoint(first->x() + 1, marker->mapToGlobal(marker->rect().center()).y())));
    editor.showKeyMappingEditPopover(model.keyMappings[2], *marker);
    EXPECT_TRUE(editor.keyMappingEditPopover());
    // This holds whether the first popover is still waiting to be deleted or already gone, when
    // data() gives null and the current one is known not to be null.
    EXPECT_NE(editor.keyMappingEditPopover(), first.data());
    ASSERT_TRUE(waitUntil([&] { return first.isNull(); }));
}

TEST_F(KeyMappingEditorTest, MatchingAppliesTheFirstPlanOfTheForegroundGame)
{
    struct Case {
        const char* label;
        std::optional<QString> foreground; // none: the phone is not known to the streaming layer
        QString status;
        QStringList popup;
    };
    // A game without a matching plan and a phone without a package both leave only the placeholder
    // title, and differ in the status and in the package name recorded.
    const Case cases[] = {
        { "a game the package matches", QStringLiteral("game.demo"), demoApplied,
            { QStringLiteral("demo_wasd"), QStringLiteral("demo_arrows") } },
        { "a game the package does not match", QStringLiteral("com.unknown.app"),
            QStringLiteral("未找到匹配方案：com.unknown.app"), { QStringLiteral("预设方案") } },
        { "no package", std::nullopt, QStringLiteral("暂无自定义方案，可新建并保存"), { QStringLiteral("预设方案") } },
    };
    int deviceID = 70;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Raised before use, so the cases run on devices 71, 72 and 73 and share no window or
        // phone state.
        ++deviceID;
        EditorTestWindow* window = open(deviceID);
        const QString device = QString::number(deviceID);
        if (c.foreground)
            VUDevodiTestControl::setForegroundPackage(device, *c.foreground);
        else
            communicator.remove(device);
        // The foreground package, or the missing device, has to be in place before matching
        // starts, because matching reads it.
        openAndMatch(*window);
        const KeyMappingViewModel& model = window->model;
        // Waited for first: the popup, model and marker checks below describe the state after
        // matching has ended.
        EXPECT_TRUE(waitForStatus(*window, c.status)) << status(*window);
        EXPECT_EQ(popupTitles(window->editor), c.popup);
        EXPECT_EQ(model.autoLoadedPackageName, c.foreground.value_or(noGamePackageName));
        EXPECT_EQ(window->editor.keyMappingOverlayContainer()->markers().size(), model.keyMappings.size());
        // Two titles occur only in the case that matches; the placeholder alone counts as one.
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
    // Written before matching starts. The part of the file name before the underscore ties the
    // plan to game.demo, and its single entry gives the one applied mapping expected at the end.
    ASSERT_TRUE(writeFile(home.filePath(QStringLiteral("keymapping/custom/game.demo_mine.kmp")),
        R"({"keyboardMappings": [{"class": "ClassKeyboardPoint", "data": {"key": 87, "point": {"x": 5000, "y": 5000}}}]})"));
    EditorTestWindow* window = open(91);
    VUDevodiTestControl::setForegroundPackage(QStringLiteral("91"), QStringLiteral("game.demo"));
    const KeyMappingViewModel& model = window->model;
    {
        // A full disk while the package unpacks.
        FileSizeLimit full(64);
        // The status is awaited inside this block because the limit ends with it; otherwise the
        // package might still unpack successfully.
        openAndMatch(*window);
        EXPECT_TRUE(
            waitForStatus(*window, QStringLiteral("按键配置包加载失败，仅提供自定义方案：按键配置包解压失败"), 10000))
            << status(*window);
    }
    EXPECT_EQ(popupTitles(window->editor), QStringList { QStringLiteral("mine（自定义）") });
    EXPECT_EQ(model.selectedPlanIdentifier, QStringLiteral("custom|game.demo_mine.kmp"));
    EXPECT_EQ(model.appliedKeyMappings.size(), 1);
}

TEST_F(KeyMappingEditorTest, MatchingLeavesAWindowWithMappingsAlone)
{
    EditorTestWindow* window = open(81);
    KeyMappingViewModel& model = window->model;
    // Mappings already in the window are what make matching leave it alone, so they are applied
    // before matching is asked for.
    model.applyPlan(plan, QStringLiteral("com.qel.race"), 1, true, false);
    const QString status = model.keyMappingStatusText;
    // Counting the phone's commands shows that it is not even asked for its foreground app; an
    // unchanged status alone would not prove that.
    const qsizetype commands = VUDevodiTestControl::record(QStringLiteral("81"))->shellCommands.size();
    openAndMatch(*window);
    spin(50);
    EXPECT_EQ(model.keyMappingStatusText, status);
    EXPECT_EQ(VUDevodiTestControl::record(QStringLiteral("81"))->shellCommands.size(), commands);
}

// The phone answers after its window has gone: nothing happens.
TEST_F(KeyMappingEditorTest, AnswerAfterTheWindowClosedIsIgnored)
{
    EditorTestWindow* window = open(82);
    // Holds answers back by 50 ms, so that the window closes while one is still on its way.
    VUDevodiTestControl::setCallbackDelayMs(50);
    openAndMatch(*window);
    close(window);
    // Three times the delay, long enough for the late answer to arrive while the event loop runs.
    spin(150);
    EXPECT_TRUE(VUDevodiTestControl::waitUntilIdle());
}
