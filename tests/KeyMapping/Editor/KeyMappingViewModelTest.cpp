/*
 * Drives the key mapping view model through its public calls and checks the state it is left in.
 * The model holds two copies of the keys: keyMappings, which is edited, and appliedKeyMappings,
 * which is in force. applyPlan fills both from an imported plan, while edits and blank plans stay
 * in the first until applyEditedMappings copies them over; the mouse configuration is split the
 * same way. The later tests give the model a list of matching plans and follow the selection
 * through saving, renaming, deleting and failed loads. Status texts are compared in full, so
 * rewording one breaks its test.
 */
#include "qel/KeyMapping/Editor/KeyMappingViewModel.h"
#include "tests/KeyMapping/KeyMappingTestSupport.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

using namespace qel;
using namespace qel::test;

namespace {

// Looks up the Mac key code and the display name from windowsKey, so 87 gives a tap on W. A
// secondWindowsKey of 0 stands for no second key. The type keeps its default, and a test that
// needs another type sets it afterwards.
ImportedKeyMapping importedTap(int windowsKey, int secondWindowsKey = 0)
{
    ImportedKeyMapping mapping;
    mapping.windowsKey = windowsKey;
    mapping.secondWindowsKey = secondWindowsKey;
    mapping.macKeyCode = windowsKeyInfo(windowsKey).macKeyCode;
    mapping.displayName = windowsKeyDisplayName(windowsKey);
    // x and y differ, so a mix-up of the two shows when the point is read back.
    mapping.normalizedPoint = { 0.25, 0.75 };
    return mapping;
}

// Keys count up from 65, so three mappings are A, B and C and no two share a key; 0 gives a plan
// without keys. The source and file name together form the plan's identifier, so plans put in one
// list must differ in at least one of them.
ImportedKeyMappingPlan planNamed(
    const QString& fileName, int mappings, KeyMappingPlanSource source = KeyMappingPlanSource::packageConfigs)
{
    ImportedKeyMappingPlan plan;
    plan.fileName = fileName;
    plan.packagePattern = QStringLiteral("com.example.game");
    plan.source = source;
    for (int i = 0; i < mappings; ++i)
        plan.mappings.append(importedTap(65 + i));
    return plan;
}

// As UTF-8 in a std::string, the status compares with a plain literal and a failed check prints
// readable text.
std::string statusOf(const KeyMappingViewModel& model)
{
    return model.keyMappingStatusText.toStdString();
}

TEST(KeyMappingViewModelTest, NextDefaultPointFillsAGridOfTapItems)
{
    // The points form a grid of five columns and five rows, 0.08 apart, that starts at the centre.
    // With n taps the column is n % 5 and the row n / 5: 3 taps give x = 0.5 + 3 * 0.08 = 0.74, 5
    // taps open the second row at y = 0.58, 24 reach the last cell, and 25 wrap to the first.
    const struct {
        int taps;
        QPointF point;
    } table[] = { { 0, { 0.5, 0.5 } }, { 3, { 0.74, 0.5 } }, { 5, { 0.5, 0.58 } }, { 24, { 0.82, 0.82 } },
        { 25, { 0.5, 0.5 } } };
    for (const auto& row : table) {
        KeyMappingViewModel model;
        model.keyMappings.append(moveItem()); // move items do not count
        // The taps all sit on one spot off the grid: their number decides the next point, not
        // where they are.
        for (int i = 0; i < row.taps; ++i)
            model.keyMappings.append(KeyMappingItem(KeyMappingType::tap, { 0.1, 0.1 }));
        const QPointF point = model.nextDefaultPoint();
        EXPECT_NEAR(point.x(), row.point.x(), 1e-9) << row.taps;
        EXPECT_NEAR(point.y(), row.point.y(), 1e-9) << row.taps;
    }
}

// The new move item goes to the end of the list instead of taking the old one's place, so tapB
// moves up from index 2 to 1.
TEST(KeyMappingViewModelTest, AddingAMoveItemReplacesTheOtherMoveItem)
{
    KeyMappingViewModel model;
    const KeyMappingItem tapA = tapItem(65);
    const KeyMappingItem tapB = tapItem(66);
    model.keyMappings = { tapA, moveItem(), tapB };
    // Opens a capture on an item that survives the add; the check below then shows that addMapping
    // itself ends the capture.
    model.beginKeyCapture(tapA.id(), std::nullopt);

    // The result is true here, where a move item is added and the old one gives way, and false for
    // the plain tap added below.
    EXPECT_TRUE(model.addMapping(KeyMappingType::move));
    ASSERT_EQ(model.keyMappings.size(), 3);
    EXPECT_EQ(model.keyMappings.at(0), tapA);
    EXPECT_EQ(model.keyMappings.at(1), tapB);
    EXPECT_EQ(model.keyMappings.at(2).type, KeyMappingType::move);
    // The two taps put the new item in the third column: 0.5 + 2 * 0.08 = 0.66.
    EXPECT_EQ(model.keyMappings.at(2).normalizedPoint, QPointF(0.66, 0.5));
    EXPECT_FALSE(model.pendingKeyCapture());

    EXPECT_FALSE(model.addMapping(KeyMappingType::tap));
    EXPECT_EQ(model.keyMappings.size(), 4);
    // A new tap has no key yet, so its title is the text for "not set".
    EXPECT_EQ(model.keyMappings.at(3).displayTitle().toStdString(), "未设置");
}

TEST(KeyMappingViewModelTest, ApplyingAPlanSetsBothCopiesAndTheStatus)
{
    const struct {
        bool omitPlanCount;
        const char* status;
    } table[] = {
        { false, "已应用 game.kmp，共 4 个按键，可选 3 个方案" },
        { true, "已应用 game.kmp，共 4 个按键" },
    };
    for (const auto& row : table) {
        KeyMappingViewModel model;
        const ImportedKeyMappingPlan plan = planNamed(QStringLiteral("game.kmp"), 4);
        // After the plan come the package name, the number of plans to choose from, whether to
        // leave that number out of the status, and whether to report the selection to be
        // remembered.
        model.applyPlan(plan, QStringLiteral("com.example.game"), 3, row.omitPlanCount, false);
        EXPECT_EQ(statusOf(model), row.status);
        EXPECT_EQ(model.keyMappings.size(), 4);
        EXPECT_EQ(model.appliedKeyMappings, model.keyMappings);
        EXPECT_EQ(model.selectedPlanFileName, QStringLiteral("game.kmp"));
        // The identifier is the source and the file name joined by a bar, which keeps equal file
        // names from different sources apart.
        EXPECT_EQ(model.selectedPlanIdentifier, QStringLiteral("packageConfigs|game.kmp"));
        EXPECT_EQ(model.autoLoadedPackageName, QStringLiteral("com.example.game"));
    }
}

// Covers the conversion from imported mappings to editable items: a joystick turns into a tap, a
// second key of 0 turns into an absent one, and a move keeps its keys in the direction bindings
// alone.
TEST(KeyMappingViewModelTest, ImportedMappingsBecomeItems)
{
    ImportedKeyMapping joystick = importedTap(87, 0);
    joystick.type = ImportedKeyMapping::MappingType::joystick;
    joystick.actionDescription = QStringLiteral("跳跃");
    ImportedKeyMapping move;
    move.type = ImportedKeyMapping::MappingType::move;
    // The importer gives a move a key of its own as well; it is set here so that the checks below
    // can show the item dropping it.
    move.windowsKey = 87;
    move.macKeyCode = MacKey::w;
    move.directionBindings = { { KeyMappingDirection::up, bindingOn(38) } };
    move.moveRadius = 0.2;
    move.normalizedPoint = { 0.2, 0.8 };
    ImportedKeyMappingPlan plan = planNamed(QStringLiteral("p.kmp"), 0);
    plan.mappings = { joystick, importedTap(16, 87), move };

    KeyMappingViewModel model;
    model.applyPlan(plan, std::nullopt, 1, true, false);
    ASSERT_EQ(model.keyMappings.size(), 3);
    const KeyMappingItem& tap = model.keyMappings.at(0);
    EXPECT_EQ(tap.type, KeyMappingType::tap);
    EXPECT_EQ(tap.keyCode, MacKey::w);
    EXPECT_EQ(tap.windowsKey, 87);
    // 0 in the imported mapping becomes nullopt, so the title code does not see a second key that
    // is not there.
    EXPECT_EQ(tap.secondWindowsKey, std::nullopt);
    EXPECT_EQ(tap.actionDescription, QStringLiteral("跳跃"));
    EXPECT_EQ(tap.normalizedPoint, QPointF(0.25, 0.75));
    // The order of the two keys is kept: 16 comes first as Shift, then 87 as W.
    EXPECT_EQ(model.keyMappings.at(1).tapKeyTitle().toStdString(), "Shift+W");
    const KeyMappingItem& moved = model.keyMappings.at(2);
    EXPECT_EQ(moved.type, KeyMappingType::move);
    EXPECT_EQ(moved.keyCode, std::nullopt);
    EXPECT_EQ(moved.windowsKey, std::nullopt);
    EXPECT_EQ(moved.directionBindings, move.directionBindings);
    EXPECT_EQ(moved.moveRadius, 0.2);
    // Two items made from the same plan need different ids, since captures and other calls address
    // an item by its id.
    EXPECT_NE(model.keyMappings.at(0).id(), model.keyMappings.at(1).id());
    // No package name was passed, so none is recorded as loaded.
    EXPECT_EQ(model.autoLoadedPackageName, std::nullopt);
}

// A plan without keys is applied if it has a mouse configuration and is merely selected if it has
// neither.
TEST(KeyMappingViewModelTest, PlanWithoutUsableKeys)
{
    KeyMappingViewModel model;
    model.applyPlan(planNamed(QStringLiteral("old.kmp"), 2), std::nullopt, 1, true, false);
    const QList<KeyMappingItem> before = model.appliedKeyMappings;

    // A mouse-look drag alone is a plan worth applying.
    ImportedKeyMappingPlan dragOnly = planNamed(QStringLiteral("drag.kmp"), 0);
    dragOnly.mouseConfiguration.drag
        = ImportedMouseConfiguration::Drag { 1, ImportedMouseConfiguration::DragMode::view, { 0.5, 0.5 }, 2.0, 2.0 };
    model.applyPlan(dragOnly, std::nullopt, 1, true, false);
    EXPECT_TRUE(model.keyMappings.isEmpty());
    EXPECT_TRUE(model.appliedKeyMappings.isEmpty());
    EXPECT_EQ(model.appliedMouseConfiguration, dragOnly.mouseConfiguration);
    EXPECT_EQ(statusOf(model), "已应用 drag.kmp，共 0 个按键");

    // Nothing at all: the keys in force stay, the plan still becomes the selected one.
    model.applyPlan(planNamed(QStringLiteral("old.kmp"), 2), std::nullopt, 1, true, false);
    // The package name and the selection still follow the plan. The status says "matched" instead
    // of "applied" and leaves out the plan count, although omitPlanCount is false.
    model.applyPlan(planNamed(QStringLiteral("empty.kmp"), 0), QStringLiteral("com.other"), 1, false, false);
    EXPECT_EQ(model.appliedKeyMappings.size(), before.size());
    EXPECT_EQ(model.keyMappings.size(), before.size());
    // Nothing is left of the drag from drag.kmp: a plan that is applied replaces the mouse
    // configuration as a whole, even with an empty one.
    EXPECT_EQ(model.appliedMouseConfiguration, ImportedMouseConfiguration());
    EXPECT_EQ(model.selectedPlanFileName, QStringLiteral("empty.kmp"));
    EXPECT_EQ(model.autoLoadedPackageName, QStringLiteral("com.other"));
    EXPECT_EQ(statusOf(model), "已匹配 empty.kmp，但暂无 Mac 可用按键");
}

TEST(KeyMappingViewModelTest, SelectionIsRememberedOnlyWhenAskedWithAPackage)
{
    std::vector<std::pair<QString, QString>> remembered;
    // The second member given to the constructor is called with the plan and the package name when
    // a selection is to be remembered. The lambda holds a reference to the vector, which is
    // declared first and so outlives the model.
    KeyMappingViewModel model({ {}, [&remembered](const ImportedKeyMappingPlan& plan, const QString& packageName) {
                                   remembered.emplace_back(plan.fileName, packageName);
                               } });
    const ImportedKeyMappingPlan plan = planNamed(QStringLiteral("a.kmp"), 1);
    // Neither of these calls may reach the callback: the first has a package name but does not
    // ask, the second asks but has no package to file the choice under.
    model.applyPlan(plan, QStringLiteral("com.game"), 1, true, false);
    model.applyPlan(plan, std::nullopt, 1, true, true);
    EXPECT_TRUE(remembered.empty());
    // A plan without keys is remembered too, because the user's choice counts and not whether it
    // could be applied.
    model.applyPlan(planNamed(QStringLiteral("b.kmp"), 0), QStringLiteral("com.game"), 1, true, true);
    ASSERT_EQ(remembered.size(), 1u);
    EXPECT_EQ(remembered.front(), std::make_pair(QStringLiteral("b.kmp"), QStringLiteral("com.game")));
}

TEST(KeyMappingViewModelTest, EditedMappingsComeIntoForceWhenApplied)
{
    KeyMappingViewModel model;
    model.applyPlan(planNamed(QStringLiteral("a.kmp"), 1), std::nullopt, 1, true, false);
    // Key 65 of the plan is A on the Mac. Without a key held down first, the check that
    // startBlankPlan empties the pressed keys would prove nothing.
    model.handleKeyDown(keyDown(MacKey::a, QStringLiteral("a")));
    model.startBlankPlan(QStringLiteral("com.game"));
    EXPECT_TRUE(model.keyMappings.isEmpty());
    EXPECT_EQ(model.appliedKeyMappings.size(), 1); // in force until the blank plan is saved
    EXPECT_EQ(model.selectedPlanIdentifier, std::nullopt);
    EXPECT_EQ(model.autoLoadedPackageName, QStringLiteral("com.game"));
    EXPECT_EQ(statusOf(model), "已新建空白方案，请添加按键后保存");
    EXPECT_TRUE(model.currentlyPressedKeys().isEmpty());

    // An empty package name does not overwrite the one already recorded.
    model.startBlankPlan(QString());
    EXPECT_EQ(model.autoLoadedPackageName, QStringLiteral("com.game"));
    model.addMapping(KeyMappingType::tap);
    // This is the copy being edited; it reaches appliedMouseConfiguration through
    // applyEditedMappings, together with the keys.
    model.mouseConfiguration.triggerPoint = QPointF(0.4, 0.4);
    model.handleKeyDown(keyDown(MacKey::w, QStringLiteral("w")));
    model.applyEditedMappings();
    EXPECT_EQ(model.appliedKeyMappings, model.keyMappings);
    EXPECT_EQ(model.appliedMouseConfiguration.triggerPoint, QPointF(0.4, 0.4));
    EXPECT_TRUE(model.currentlyPressedKeys().isEmpty());
}

// The plan from the package is selected although it is second in the list, so "the selected plan"
// and "the first plan" give different answers. The plans hold 1, 2 and 3 keys, which makes the
// number of applied keys tell which one is in force.
class KeyMappingPlanListTest : public ::testing::Test {
protected:
    // Also called by hand in a loop below. It restores the list and the selection on the same
    // model and does not build a new one.
    void SetUp() override
    {
        model.matchingPlans = { custom, package, second };
        model.applyPlan(package, QStringLiteral("com.game"), 3, false, false);
    }

    ImportedKeyMappingPlan custom = planNamed(QStringLiteral("mine.kmp"), 1, KeyMappingPlanSource::custom);
    ImportedKeyMappingPlan package = planNamed(QStringLiteral("game.kmp"), 2);
    ImportedKeyMappingPlan second = planNamed(QStringLiteral("game2.kmp"), 3);
    KeyMappingViewModel model;
};

TEST_F(KeyMappingPlanListTest, LooksUpPlansByIdentifier)
{
    EXPECT_EQ(model.plan(QStringLiteral("packageConfigs|game2.kmp")), second);
    // The file name exists, but under another source, so the lookup finds nothing.
    EXPECT_EQ(model.plan(QStringLiteral("custom|game2.kmp")), std::nullopt);
    EXPECT_EQ(model.plan(std::nullopt), std::nullopt);
    EXPECT_EQ(model.selectedOrFirstPlan(), package);
    // A selection that is no longer in the list falls back to the first plan; an empty list gives
    // nothing.
    model.selectedPlanIdentifier = QStringLiteral("custom|gone.kmp");
    EXPECT_EQ(model.selectedOrFirstPlan(), custom);
    model.matchingPlans.clear();
    EXPECT_EQ(model.selectedOrFirstPlan(), std::nullopt);
}

// The identifier decides: an unknown one goes to the front of the list and is selected, a known
// one is overwritten where it stands.
TEST_F(KeyMappingPlanListTest, SavingInsertsOnceThenReplacesInPlace)
{
    ImportedKeyMappingPlan saved = planNamed(QStringLiteral("new.kmp"), 1, KeyMappingPlanSource::custom);
    model.planDidSave(saved);
    EXPECT_EQ(model.matchingPlans.size(), 4);
    EXPECT_EQ(model.matchingPlans.first(), saved);
    EXPECT_EQ(model.selectedPlanIdentifier, QStringLiteral("custom|new.kmp"));
    EXPECT_EQ(statusOf(model), "已保存自定义方案：new.kmp");

    // Changes the test's own plan and saves it again under the same identifier. The list stays at
    // four plans and its entry now has two keys.
    saved.mappings.append(importedTap(70));
    model.planDidSave(saved);
    EXPECT_EQ(model.matchingPlans.size(), 4);
    EXPECT_EQ(model.matchingPlans.first().mappings.size(), 2);
}

TEST_F(KeyMappingPlanListTest, RenamingFollowsTheSelection)
{
    // Sets the identifier alone; the file name is still game.kmp until the rename updates both.
    model.selectedPlanIdentifier = custom.identifier();
    ImportedKeyMappingPlan renamed = custom;
    renamed.fileName = QStringLiteral("renamed.kmp");
    // The old plan is passed along because the rename changes the identifier by which the list
    // entry and the selection are found.
    model.planDidRename(custom, renamed);
    EXPECT_EQ(model.matchingPlans.at(0), renamed);
    EXPECT_EQ(model.selectedPlanFileName, QStringLiteral("renamed.kmp"));
    EXPECT_EQ(model.selectedPlanIdentifier, QStringLiteral("custom|renamed.kmp"));
    EXPECT_EQ(statusOf(model), "已重命名方案");

    // Not in the list, not selected: nothing but the status changes.
    const QList<ImportedKeyMappingPlan> before = model.matchingPlans;
    model.planDidRename(planNamed(QStringLiteral("x.kmp"), 0), planNamed(QStringLiteral("y.kmp"), 0));
    EXPECT_EQ(model.matchingPlans, before);
    EXPECT_EQ(model.selectedPlanFileName, QStringLiteral("renamed.kmp"));
}

TEST_F(KeyMappingPlanListTest, DeletingTheSelectedPlanAppliesTheFirstThatRemains)
{
    // This plan is not the selected one, so the selection stays as it is.
    model.planDidDelete(second);
    EXPECT_EQ(model.matchingPlans, (QList { custom, package }));
    EXPECT_EQ(model.selectedPlanIdentifier, package.identifier());
    EXPECT_EQ(statusOf(model), "已删除自定义方案");

    // Now the selected plan goes, and custom, first of what remains, is applied with its single
    // key. Applying sets a status of its own, so the deletion text must be written after it.
    model.planDidDelete(package);
    EXPECT_EQ(model.matchingPlans, QList { custom });
    EXPECT_EQ(model.selectedPlanIdentifier, custom.identifier());
    EXPECT_EQ(model.appliedKeyMappings.size(), 1);
    EXPECT_EQ(statusOf(model), "已删除自定义方案");

    model.planDidDelete(custom);
    EXPECT_TRUE(model.matchingPlans.isEmpty());
    EXPECT_EQ(model.selectedPlanFileName, std::nullopt);
    EXPECT_EQ(model.selectedPlanIdentifier, std::nullopt);
    EXPECT_TRUE(model.keyMappings.isEmpty());
    EXPECT_EQ(model.appliedKeyMappings.size(), 1); // the keys in force stay until another plan is applied
    EXPECT_EQ(statusOf(model), "已删除自定义方案");
}

// The ways of ending up without a plan fall into two groups: those that empty the list and clear
// the selection, and a missing package name, which leaves both as they were so that custom plans
// stay usable.
TEST_F(KeyMappingPlanListTest, OutcomesWithoutAPlan)
{
    const Error error(QStringLiteral("KeyMappingConfigManager"), 1, QStringLiteral("网络不可用"));
    const struct {
        const char* name;
        std::function<void(KeyMappingViewModel&)> show;
        const char* status;
        bool clearsPlans;
        std::optional<QString> packageName;
    } table[] = {
        { "no plans", [](KeyMappingViewModel& m) { m.showNoPlans(QStringLiteral("com.other")); },
            "未找到匹配方案：com.other", true, QStringLiteral("com.other") },
        { "no game", [](KeyMappingViewModel& m) { m.showNoPlans(noGamePackageName); }, "暂无自定义方案，可新建并保存",
            true, noGamePackageName },
        { "load failure", [&error](KeyMappingViewModel& m) { m.showPlanLoadFailure(error); },
            "按键方案加载失败：网络不可用", true, QStringLiteral("com.game") },
        { "no package name",
            [](KeyMappingViewModel& m) { m.showPackageNameUnavailable(noGamePackageName, std::nullopt); },
            "未获取到当前游戏包名，可使用自定义方案", false, noGamePackageName },
        { "no package name with an error",
            [&error](KeyMappingViewModel& m) { m.showPackageNameUnavailable(noGamePackageName, error); },
            "未获取到当前游戏包名，可使用自定义方案：网络不可用", false, noGamePackageName },
    };
    for (const auto& row : table) {
        // Undoes what the previous row did to the list, the selection and the package name.
        SetUp();
        row.show(model);
        EXPECT_EQ(statusOf(model), row.status) << row.name;
        EXPECT_EQ(model.matchingPlans.isEmpty(), row.clearsPlans) << row.name;
        EXPECT_EQ(model.selectedPlanIdentifier.has_value(), !row.clearsPlans) << row.name;
        EXPECT_EQ(model.autoLoadedPackageName, row.packageName) << row.name;
    }
}

} // namespace
