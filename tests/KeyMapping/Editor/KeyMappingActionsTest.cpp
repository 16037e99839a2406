#include "tests/KeyMapping/Editor/KeyMappingEditorFixture.h"

#include "qel/KeyMapping/Files/SMPFile.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QToolButton>

using namespace qel;
using namespace qel::test;

namespace {

// The editor's actions on the panel's controls, with the plan store in the temporary home.
class KeyMappingActionsTest : public KeyMappingEditorFixture {
protected:
    // A phone running game.demo (openOnTheDemoGame), with demo_wasd saved as the game's own plan and the panel opened
    // again on it.
    EditorTestWindow* openOnTheSavedDemoPlan(int deviceID)
    {
        EditorTestWindow* window = openOnTheDemoGame(deviceID);
        window->editor.keyMappingPanelView()->saveButton()->click();
        EXPECT_TRUE(waitUntil([&] { return !window->editor.isKeyMappingPanelVisible(); })) << status(*window);
        openAndMatch(*window);
        return window;
    }
    QString custom(const QString& fileName) const
    {
        return home.filePath(QStringLiteral("keymapping/custom/") + fileName);
    }
    QStringList customFiles() const
    {
        return QDir(home.filePath(QStringLiteral("keymapping/custom"))).entryList(QDir::Files);
    }
    QString selectedPlanOf(const QString& packageName) const
    {
        QFile file(home.filePath(QStringLiteral("keymapping/selected/") + packageName + QStringLiteral(".smp")));
        if (!file.open(QIODevice::ReadOnly))
            return {};
        const Result<SMPFile> read = SMPFile::decode(file.readAll());
        return failure(read) ? QStringLiteral("unreadable") : std::get<SMPFile>(read).keyboardId;
    }
};

} // namespace

// A save writes the edited plan as the game's own, puts it in force with the check box's
// choice, closes the panel and offers the plan first at the next opening.
TEST_F(KeyMappingActionsTest, SavingWritesThePlanPutsItInForceAndClosesThePanel)
{
    EditorTestWindow* window = openOnTheDemoGame(101);
    KeyMappingViewModel& model = window->model;
    KeyMappingPanelView* panel = window->editor.keyMappingPanelView();
    const auto move = std::find_if(model.keyMappings.begin(), model.keyMappings.end(),
        [](const KeyMappingItem& item) { return item.type == KeyMappingType::move; });
    ASSERT_NE(move, model.keyMappings.end());
    const QUuid moveID = move->id();
    const double radius = move->moveRadius.value_or(defaultMoveRadius);
    wheel(window->window(), centreInWindow(window->markerOf(*move)), { 0, 120 });
    panel->displayCheckbox()->click(); // keys not shown while playing

    const int activations = window->inputActivations;
    panel->saveButton()->click();
    ASSERT_TRUE(waitUntil([&] { return !window->editor.isKeyMappingPanelVisible(); })) << status(*window);
    EXPECT_EQ(customFiles(), QStringList { QStringLiteral("game.demo_demo_wasd.kmp") });
    EXPECT_EQ(selectedPlanOf(QStringLiteral("game.demo")), QStringLiteral("game.demo_demo_wasd.kmp"));
    EXPECT_EQ(status(*window), "已保存自定义方案：demo_wasd");
    EXPECT_TRUE(dialogs->asked.isEmpty());
    // In force: the edits, and no markers over the stream.
    EXPECT_EQ(model.appliedKeyMappings, model.keyMappings);
    for (const KeyMappingItem& item : model.appliedKeyMappings) {
        if (item.id() == moveID) {
            EXPECT_NEAR(*item.moveRadius, radius + 0.01, 1e-9);
        }
    }
    EXPECT_FALSE(window->editor.shouldShowAppliedKeyMappingOverlay());
    EXPECT_FALSE(window->editor.keyMappingOverlayContainer()->isVisible());
    // The keys reach key mapping again.
    EXPECT_EQ(window->inputActivations, activations + 1);
    // The file holds the edit.
    QFile saved(custom(QStringLiteral("game.demo_demo_wasd.kmp")));
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    const auto read = KeyMappingConfigManager::parsePlan(
        saved.readAll(), saved.fileName(), QStringLiteral("game.demo"), KeyMappingPlanSource::custom);
    ASSERT_EQ(failure(read), nullptr);
    EXPECT_EQ(std::get<ImportedKeyMappingPlan>(read).mappings.size(), model.keyMappings.size());

    // The next opening offers the saved plan first and selected, with the choice of keys.
    openAndMatch(*window);
    panel = window->editor.keyMappingPanelView();
    EXPECT_EQ(popupTitles(window->editor),
        QStringList(
            { QStringLiteral("demo_wasd（自定义）"), QStringLiteral("demo_wasd"), QStringLiteral("demo_arrows") }));
    EXPECT_EQ(panel->presetPopup()->currentIndex(), 0);
    EXPECT_TRUE(panel->renamePlanButton()->isEnabled());
    EXPECT_FALSE(panel->displayCheckbox()->isChecked());

    // Saved again with the keys shown: the applied plan's markers show once the panel closes.
    panel->displayCheckbox()->click();
    panel->saveButton()->click();
    ASSERT_TRUE(waitUntil([&] { return !window->editor.isKeyMappingPanelVisible(); }));
    EXPECT_EQ(customFiles(), QStringList { QStringLiteral("game.demo_demo_wasd.kmp") });
    EXPECT_TRUE(window->editor.shouldShowAppliedKeyMappingOverlay());
    EXPECT_TRUE(window->editor.keyMappingOverlayContainer()->isVisible());
    EXPECT_EQ(window->editor.keyMappingOverlayContainer()->markers().size(), model.appliedKeyMappings.size());
}

// Keys the plan file cannot hold are shown before they are lost; the user decides.
TEST_F(KeyMappingActionsTest, SavingAsksAboutKeysThePlanFileCannotHold)
{
    for (const bool saveAnyway : { false, true }) {
        SCOPED_TRACE(saveAnyway);
        dialogs->asked.clear();
        dialogs->savesAnyway = saveAnyway;
        EditorTestWindow* window = editThePlan(open(saveAnyway ? 112 : 111));
        KeyMappingPanelView* panel = window->editor.keyMappingPanelView();
        panel->addTapButton()->click(); // a tap without a key
        panel->saveButton()->click();
        EXPECT_EQ(dialogs->asked, QStringList { QStringLiteral("save anyway:一个点击未设置按键，不会保存") });
        if (!saveAnyway) {
            EXPECT_EQ(status(*window), "方案未保存：一个点击未设置按键，不会保存");
            EXPECT_TRUE(window->editor.isKeyMappingPanelVisible());
            EXPECT_EQ(panel->statusLabel()->text(), QStringLiteral("方案未保存：一个点击未设置按键，不会保存"));
            spin(50);
            EXPECT_TRUE(customFiles().isEmpty());
            continue;
        }
        ASSERT_TRUE(waitUntil([&] { return !window->editor.isKeyMappingPanelVisible(); })) << status(*window);
        QFile saved(custom(QStringLiteral("com.qel.race_race.kmp")));
        ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
        const auto read = KeyMappingConfigManager::parsePlan(
            saved.readAll(), saved.fileName(), QStringLiteral("com.qel.race"), KeyMappingPlanSource::custom);
        ASSERT_EQ(failure(read), nullptr);
        EXPECT_EQ(std::get<ImportedKeyMappingPlan>(read).mappings.size(), 3);
    }
}

TEST_F(KeyMappingActionsTest, AFailedSaveShowsWhyAndKeepsThePanel)
{
    EditorTestWindow* window = editThePlan(open(113));
    KeyMappingViewModel& model = window->model;
    KeyMappingPanelView* panel = window->editor.keyMappingPanelView();

    // A point the plan file cannot write (its markers still sit at the clamped edge).
    const QList<KeyMappingItem> edited = model.keyMappings;
    model.keyMappings[0].normalizedPoint = QPointF(1e300, 0.5);
    const Error* exportError = nullptr;
    const auto exported = KeyMappingConfigManager::exportKMPData(model.keyMappings, model.mouseConfiguration);
    exportError = failure(exported);
    ASSERT_NE(exportError, nullptr);
    panel->saveButton()->click();
    EXPECT_EQ(model.keyMappingStatusText, QStringLiteral("保存方案失败：") + exportError->localizedDescription());

    // The store cannot write: its folder for the user's plans is a file.
    model.keyMappings = edited;
    QFile blocker(home.filePath(QStringLiteral("keymapping/custom")));
    ASSERT_TRUE(QDir().mkpath(home.filePath(QStringLiteral("keymapping"))));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    model.keyMappingStatusText.clear();
    panel->saveButton()->click();
    ASSERT_TRUE(waitUntil([&] { return !model.keyMappingStatusText.isEmpty(); })) << status(*window);
    EXPECT_TRUE(model.keyMappingStatusText.startsWith(QStringLiteral("保存方案失败：")));
    EXPECT_GT(model.keyMappingStatusText.size(), QStringLiteral("保存方案失败：").size());
    EXPECT_TRUE(window->editor.isKeyMappingPanelVisible());
    EXPECT_EQ(panel->statusLabel()->text(), model.keyMappingStatusText);
}

// Rename and delete ask first, go through the store and leave the pop-up on the right plan.
TEST_F(KeyMappingActionsTest, RenamingAndDeletingACustomPlan)
{
    EditorTestWindow* window = openOnTheSavedDemoPlan(114);
    KeyMappingViewModel& model = window->model;
    KeyMappingPanelView* panel = window->editor.keyMappingPanelView();
    ASSERT_EQ(window->editor.selectedPresetPlan()->fileName, QStringLiteral("game.demo_demo_wasd.kmp"));

    // Cancelled: no file changes and no status.
    const QString before = model.keyMappingStatusText;
    dialogs->newName.reset();
    panel->renamePlanButton()->click();
    EXPECT_EQ(dialogs->asked, QStringList { QStringLiteral("rename:demo_wasd") });
    spin(50);
    EXPECT_EQ(customFiles(), QStringList { QStringLiteral("game.demo_demo_wasd.kmp") });
    EXPECT_EQ(model.keyMappingStatusText, before);

    // A name in use: the store's text.
    ASSERT_TRUE(
        QFile::copy(custom(QStringLiteral("game.demo_demo_wasd.kmp")), custom(QStringLiteral("game.demo_boss.kmp"))));
    dialogs->newName = QStringLiteral("boss");
    panel->renamePlanButton()->click();
    EXPECT_TRUE(waitForStatus(*window, QStringLiteral("重命名方案失败：已存在同名方案"))) << status(*window);
    ASSERT_TRUE(QFile::remove(custom(QStringLiteral("game.demo_boss.kmp"))));

    dialogs->newName = QStringLiteral("night");
    panel->renamePlanButton()->click();
    EXPECT_TRUE(waitForStatus(*window, QStringLiteral("已重命名方案"))) << status(*window);
    EXPECT_EQ(customFiles(), QStringList { QStringLiteral("game.demo_night.kmp") });
    EXPECT_EQ(popupTitles(window->editor),
        QStringList({ QStringLiteral("night（自定义）"), QStringLiteral("demo_wasd"), QStringLiteral("demo_arrows") }));
    EXPECT_EQ(panel->presetPopup()->currentIndex(), 0);
    EXPECT_EQ(selectedPlanOf(QStringLiteral("game.demo")), QStringLiteral("game.demo_night.kmp"));

    // Delete: cancelled, then confirmed.
    dialogs->asked.clear();
    dialogs->deletes = false;
    panel->deletePlanButton()->click();
    EXPECT_EQ(dialogs->asked, QStringList { QStringLiteral("delete:night") });
    spin(50);
    EXPECT_EQ(customFiles(), QStringList { QStringLiteral("game.demo_night.kmp") });
    dialogs->deletes = true;
    panel->deletePlanButton()->click();
    EXPECT_TRUE(waitForStatus(*window, QStringLiteral("已删除自定义方案"))) << status(*window);
    EXPECT_TRUE(customFiles().isEmpty());
    EXPECT_EQ(popupTitles(window->editor), QStringList({ QStringLiteral("demo_wasd"), QStringLiteral("demo_arrows") }));
    EXPECT_EQ(model.selectedPlanIdentifier, QStringLiteral("packageConfigs|demo_wasd.kmp"));
    EXPECT_FALSE(panel->renamePlanButton()->isEnabled());

    // A package plan is neither renamed nor deleted, and nothing is asked.
    dialogs->asked.clear();
    window->editor.renameKeyMappingPlanClick();
    window->editor.deleteKeyMappingPlanClick();
    EXPECT_TRUE(dialogs->asked.isEmpty());

    // A custom plan whose file is already gone: the store's answer (done) takes it away.
    const ImportedKeyMappingPlan gone = makePlan(QStringLiteral("game.demo_gone.kmp"), KeyMappingPlanSource::custom);
    model.matchingPlans.prepend(gone);
    window->editor.rebuildPresetPopup(gone.identifier());
    panel->deletePlanButton()->click();
    EXPECT_TRUE(waitUntil([&] { return popupTitles(window->editor).size() == 2; })) << status(*window);
    EXPECT_EQ(model.keyMappingStatusText, QStringLiteral("已删除自定义方案"));
}

TEST_F(KeyMappingActionsTest, RestoreAndNewPlan)
{
    EditorTestWindow* window = editThePlan(open(115));
    KeyMappingViewModel& model = window->model;
    KeyMappingPanelView* panel = window->editor.keyMappingPanelView();

    panel->addTapButton()->click();
    ASSERT_EQ(model.keyMappings.size(), 4);
    panel->restoreButton()->click();
    EXPECT_EQ(model.keyMappings.size(), 3);
    EXPECT_EQ(status(*window), "已还原到原方案：race");
    EXPECT_EQ(window->editor.keyMappingOverlayContainer()->markers().size(), 3);
    spin(50);
    EXPECT_EQ(selectedPlanOf(QStringLiteral("com.qel.race")), QString()); // the game's choice stays

    panel->newPlanButton()->click();
    EXPECT_TRUE(model.keyMappings.isEmpty());
    EXPECT_EQ(model.selectedPlanIdentifier, std::nullopt);
    EXPECT_EQ(model.autoLoadedPackageName, QStringLiteral("com.qel.race"));
    EXPECT_EQ(status(*window), "已新建空白方案，请添加按键后保存");
    EXPECT_FALSE(panel->emptyLabel()->isHidden());
    EXPECT_TRUE(window->editor.keyMappingOverlayContainer()->markers().isEmpty());
    // The plan in force stays until a save; restore goes back to the first plan.
    EXPECT_EQ(model.appliedKeyMappings.size(), 3);
    panel->restoreButton()->click();
    EXPECT_EQ(model.keyMappings.size(), 3);

    // No plan at all: nothing edited and no mouse, the keys in force stay.
    model.matchingPlans.clear();
    model.selectedPlanIdentifier.reset();
    model.mouseConfiguration.triggerPoint = model.appliedMouseConfiguration.triggerPoint = QPointF(0.5, 0.5);
    panel->restoreButton()->click();
    EXPECT_TRUE(model.keyMappings.isEmpty());
    EXPECT_TRUE(model.mouseConfiguration.isEmpty());
    EXPECT_TRUE(model.appliedMouseConfiguration.isEmpty());
    EXPECT_EQ(model.appliedKeyMappings.size(), 3);
    EXPECT_EQ(status(*window), "");
    EXPECT_TRUE(panel->statusLabel()->isHidden());
}

// The pop-up shows the plan being edited: none for a new plan (and rename and delete are off
// then), and after a delete the plan applied in its place.
TEST_F(KeyMappingActionsTest, ThePopupShowsThePlanBeingEdited)
{
    EditorTestWindow* window = openOnTheSavedDemoPlan(119);
    KeyMappingViewModel& model = window->model;
    KeyMappingPanelView* panel = window->editor.keyMappingPanelView();
    QComboBox* popup = panel->presetPopup();
    ASSERT_EQ(popup->currentText(), QStringLiteral("demo_wasd（自定义）"));

    panel->newPlanButton()->click();
    EXPECT_EQ(popup->currentIndex(), -1);
    EXPECT_EQ(popup->currentText(), QString());
    EXPECT_EQ(popup->placeholderText(), QStringLiteral("未保存的方案"));
    EXPECT_FALSE(panel->renamePlanButton()->isEnabled());
    EXPECT_FALSE(panel->deletePlanButton()->isEnabled());
    dialogs->asked.clear();
    window->editor.deleteKeyMappingPlanClick();
    EXPECT_TRUE(dialogs->asked.isEmpty());

    // The custom plan chosen again and deleted: the package plan applied in its place shows.
    popup->setCurrentIndex(0);
    emit popup->activated(0);
    ASSERT_TRUE(panel->deletePlanButton()->isEnabled());
    panel->deletePlanButton()->click();
    EXPECT_TRUE(waitForStatus(*window, QStringLiteral("已删除自定义方案"))) << status(*window);
    EXPECT_EQ(model.selectedPlanIdentifier, QStringLiteral("packageConfigs|demo_wasd.kmp"));
    EXPECT_EQ(popup->currentText(), QStringLiteral("demo_wasd"));
    EXPECT_FALSE(model.keyMappings.isEmpty());
    EXPECT_TRUE(panel->emptyLabel()->isHidden());
    EXPECT_EQ(window->editor.keyMappingOverlayContainer()->markers().size(), model.keyMappings.size());
}

TEST_F(KeyMappingActionsTest, ChoosingAPlanInThePopupAppliesAndRemembersIt)
{
    EditorTestWindow* window = openOnTheDemoGame(116);
    KeyMappingViewModel& model = window->model;
    QComboBox* popup = window->editor.keyMappingPanelView()->presetPopup();
    popup->setCurrentIndex(1);
    emit popup->activated(1);
    EXPECT_EQ(model.selectedPlanIdentifier, QStringLiteral("packageConfigs|demo_arrows.kmp"));
    EXPECT_TRUE(model.keyMappingStatusText.startsWith(QStringLiteral("已应用 demo_arrows.kmp")));
    EXPECT_EQ(popup->currentIndex(), 1);
    EXPECT_EQ(window->editor.keyMappingOverlayContainer()->markers().size(), model.keyMappings.size());
    EXPECT_TRUE(waitUntil([&] { return selectedPlanOf(QStringLiteral("game.demo")) == "demo_arrows.kmp"; }));
}

// Adding a tap leaves running input alone; a new move mapping replaces the old one, whose finger
// may be down, so input ends first.
TEST_F(KeyMappingActionsTest, AddingMappings)
{
    EditorTestWindow* window = editThePlan(open(117));
    KeyMappingViewModel& model = window->model;
    KeyMappingInputController& input = window->input;
    input.startTapRepeat(model.appliedKeyMappings[0]);
    input.pressMoveDirection(model.appliedKeyMappings[2], KeyMappingDirection::up);
    ASSERT_EQ(input.activeMoveKeyMappingTouches().size(), 1);

    window->editor.keyMappingPanelView()->addTapButton()->click();
    ASSERT_EQ(model.keyMappings.size(), 4);
    EXPECT_EQ(model.keyMappings.last().type, KeyMappingType::tap);
    EXPECT_NE(window->markerOf(model.keyMappings.last()), nullptr);
    EXPECT_EQ(input.activeTapCount(), 1);
    EXPECT_EQ(input.activeMoveKeyMappingTouches().size(), 1);

    const QUuid oldMove = model.keyMappings[2].id();
    window->editor.keyMappingPanelView()->addMoveButton()->click();
    ASSERT_EQ(model.keyMappings.size(), 4);
    EXPECT_EQ(std::count_if(model.keyMappings.begin(), model.keyMappings.end(),
                  [](const KeyMappingItem& item) { return item.type == KeyMappingType::move; }),
        1);
    EXPECT_EQ(window->editor.keyMappingOverlayContainer()->marker(oldMove), nullptr);
    EXPECT_EQ(input.activeTapCount(), 0);
    EXPECT_TRUE(input.activeMoveKeyMappingTouches().isEmpty());
    const QJDeviceRecord record = received(117);
    EXPECT_EQ(record.touchBegins, record.touchEnds);
}

// While the panel is open its markers always show: they are what is edited. The "show keys"
// check box decides only whether the applied plan's markers show while playing, from the moment
// the panel closes.
TEST_F(KeyMappingActionsTest, ShowKeysCheckboxDecidesTheMarkersWhilePlaying)
{
    EditorTestWindow* window = editThePlan(open(118));
    const KeyMappingOverlayView* overlay = window->editor.keyMappingOverlayContainer();
    ASSERT_TRUE(overlay->isVisible());
    ASSERT_EQ(overlay->markers().size(), 3);

    window->editor.keyMappingPanelView()->displayCheckbox()->click();
    EXPECT_TRUE(overlay->isVisible());
    EXPECT_EQ(overlay->markers().size(), 3);
    window->editor.keyMappingPanelView()->addTapButton()->click();
    EXPECT_TRUE(overlay->isVisible());
    EXPECT_EQ(overlay->markers().size(), 4);
    EXPECT_TRUE(overlay->allowsMarkerInteraction());

    // Closed with ×: nothing comes into force, and the applied plan's markers follow the box.
    window->editor.keyMappingPanelView()->closeButton()->click();
    EXPECT_FALSE(window->editor.isKeyMappingPanelVisible());
    EXPECT_FALSE(window->editor.shouldShowAppliedKeyMappingOverlay());
    EXPECT_FALSE(overlay->isVisible());

    // Opened again: the box as it was left, and the markers to edit.
    window->editor.setKeyMappingPanelVisible(true);
    QCheckBox* checkbox = window->editor.keyMappingPanelView()->displayCheckbox();
    EXPECT_FALSE(checkbox->isChecked());
    EXPECT_TRUE(overlay->isVisible());
    EXPECT_EQ(overlay->markers().size(), window->model.keyMappings.size());
    checkbox->click();
    window->editor.keyMappingPanelView()->closeButton()->click();
    EXPECT_TRUE(overlay->isVisible());
    EXPECT_EQ(overlay->markers().size(), 3);
    EXPECT_FALSE(overlay->allowsMarkerInteraction());
}

// The close button of a mapping whose key is held: its taps stop and its finger lifts before it
// goes.
TEST_F(KeyMappingActionsTest, DeletingAMappingWhoseKeyIsHeld)
{
    EditorTestWindow* window = editThePlan(open(126));
    KeyMappingViewModel& model = window->model;
    KeyMappingInputController& input = window->input;
    const KeyMappingItem j = model.keyMappings[0];
    const KeyMappingItem move = model.keyMappings[2];
    input.startTapRepeat(j);
    input.pressMoveDirection(move, KeyMappingDirection::left);
    ASSERT_TRUE(input.isTapRepeating(j.id()));

    for (const KeyMappingItem& held : { j, move }) {
        KeyMappingMarkerView* marker = window->markerOf(held);
        enter(marker);
        ASSERT_FALSE(marker->closeButton()->isHidden());
        click(window->window(), centreInWindow(marker->closeButton()));
    }
    EXPECT_FALSE(input.isTapRepeating(j.id()));
    EXPECT_TRUE(input.activeMoveKeyMappingTouches().isEmpty());
    QJDeviceRecord record = received(126);
    EXPECT_EQ(record.touchBegins, record.touchEnds);
    ASSERT_FALSE(record.touchCalls.isEmpty());
    EXPECT_EQ(record.touchCalls.last().kind, QJDeviceRecord::TouchCall::Kind::end);
    const qsizetype touches = record.touchMoves.size();
    spin(300);
    EXPECT_EQ(received(126).touchMoves.size(), touches);
    ASSERT_EQ(model.keyMappings.size(), 1);
    EXPECT_EQ(window->editor.keyMappingOverlayContainer()->markers().size(), 1);
}
