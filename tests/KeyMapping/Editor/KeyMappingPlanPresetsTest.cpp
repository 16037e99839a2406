/*
 * Covers the pure functions that turn imported plans into what the preset pop-up shows: display
 * names, menu items with the selected index, the package name used for saving, and whether rename
 * and delete are offered. No widget is involved; plans go in and values are compared. A plan's
 * source matters throughout, because custom plans lose the game's prefix, gain a suffix in the
 * menu and may be changed, while package plans keep their names.
 */
#include "qel/KeyMapping/Editor/KeyMappingPlanPresets.h"

#include "tests/KeyMapping/KeyMappingTestSupport.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

using namespace qel;
using namespace qel::test;
namespace P = KeyMappingPlanPresets;

namespace {

ImportedKeyMappingPlan custom(const QString& fileName)
{
    return makePlan(fileName, KeyMappingPlanSource::custom);
}

ImportedKeyMappingPlan packaged(const QString& fileName)
{
    return makePlan(fileName, KeyMappingPlanSource::packageConfigs);
}

} // namespace

TEST(KeyMappingPlanPresetsTest, DisplayNames)
{
    const std::optional<QString> game = QStringLiteral("com.a.game");
    // The colon and the slash become underscores in the sanitized form, com_a_game. File names may
    // carry either form, so both have to be recognised as this game's prefix.
    const std::optional<QString> odd = QStringLiteral("com:a/game");
    struct Case {
        const char* label;
        ImportedKeyMappingPlan plan;
        std::optional<QString> package;
        QString expected;
    };
    // The extension goes first, then the prefix with its underscore: com.a.game_Boss.kmp becomes
    // com.a.game_Boss and then Boss. If nothing is left, the default name steps in. The bare .kmp
    // stays as it is, while a blank before the dot is trimmed away to nothing and so gets the
    // default name.
    const Case cases[] = {
        { "the game's prefix goes", custom(QStringLiteral("com.a.game_Boss.kmp")), game, QStringLiteral("Boss") },
        { "the game alone", custom(QStringLiteral("com.a.game.kmp")), game, QStringLiteral("自定义方案") },
        { "a package plan keeps its name", packaged(QStringLiteral("com.a.game_Boss.kmp")), game,
            QStringLiteral("com.a.game_Boss") },
        { "another game's plan keeps its prefix", custom(QStringLiteral("com.b.game_Boss.kmp")), game,
            QStringLiteral("com.b.game_Boss") },
        { "no auto-loaded package", custom(QStringLiteral("com.a.game_Boss.kmp")), std::nullopt,
            QStringLiteral("com.a.game_Boss") },
        { "the sanitized prefix goes", custom(QStringLiteral("com_a_game_night.kmp")), odd, QStringLiteral("night") },
        { "the raw prefix goes", custom(QStringLiteral("com:a/game_night.kmp")), odd, QStringLiteral("night") },
        { "the sanitized game alone", custom(QStringLiteral("com_a_game.kmp")), odd, QStringLiteral("自定义方案") },
        { "trimmed", packaged(QStringLiteral("  race .kmp")), game, QStringLiteral("race") },
        { "only the last extension goes", packaged(QStringLiteral("night.2.kmp")), game, QStringLiteral("night.2") },
        { "an empty name", packaged(QStringLiteral(".kmp")), game, QStringLiteral(".kmp") },
        { "a blank name", packaged(QStringLiteral(" .kmp")), game, QStringLiteral("自定义方案") },
        { "the prefix and nothing after it", custom(QStringLiteral("com.a.game_.kmp")), game,
            QStringLiteral("自定义方案") },
    };
    for (const Case& c : cases)
        EXPECT_EQ(P::planDisplayName(c.plan, c.package), c.expected) << c.label;
}

TEST(KeyMappingPlanPresetsTest, PackageNameForSaving)
{
    EXPECT_EQ(P::packageNameForSaving(QStringLiteral(" com.a.game\n")), QStringLiteral("com.a.game"));
    // Blank, empty and absent names all end in the same fallback, so a caller need not tell them
    // apart.
    EXPECT_EQ(P::packageNameForSaving(QStringLiteral(" \t\n")), noGamePackageName);
    EXPECT_EQ(P::packageNameForSaving(QString()), noGamePackageName);
    EXPECT_EQ(P::packageNameForSaving(std::nullopt), noGamePackageName);
}

TEST(KeyMappingPlanPresetsTest, PopupItemsAndSelection)
{
    const std::optional<QString> game = QStringLiteral("com.a.game");
    // Without plans the requested selection is ignored: the menu is disabled and shows its one
    // placeholder at index 0.
    EXPECT_EQ(P::presetMenu({}, game, QStringLiteral("custom|x.kmp")),
        (KeyMappingPresetMenu { { { QStringLiteral("预设方案"), std::nullopt } }, false, 0 }));

    // Custom and package plans are mixed on purpose: the menu keeps the order it is given and does
    // not group by source.
    const QList<ImportedKeyMappingPlan> plans { custom(QStringLiteral("com.a.game_night.kmp")),
        packaged(QStringLiteral("race.kmp")), custom(QStringLiteral("com.a.game.kmp")) };
    // The shown text is shortened and may be the same for two plans. The identifier keeps the
    // source and the full file name, so the selection goes by it.
    const QList<KeyMappingPresetMenuItem> items {
        { QStringLiteral("night（自定义）"), QStringLiteral("custom|com.a.game_night.kmp") },
        { QStringLiteral("race"), QStringLiteral("packageConfigs|race.kmp") },
        { QStringLiteral("自定义方案（自定义）"), QStringLiteral("custom|com.a.game.kmp") },
    };
    struct Case {
        const char* label;
        std::optional<QString> selecting;
        int expected;
    };
    // An index of -1 means that no entry is selected, and the menu stays enabled. The identifier
    // custom|race.kmp matches nothing, since race.kmp is in the list only as a package plan.
    const Case cases[] = {
        { "no plan is edited: none", std::nullopt, -1 },
        { "a package plan", QStringLiteral("packageConfigs|race.kmp"), 1 },
        { "the last", QStringLiteral("custom|com.a.game.kmp"), 2 },
        { "an identifier that no longer exists: none", QStringLiteral("custom|gone.kmp"), -1 },
        { "the same file from the other source is another plan", QStringLiteral("custom|race.kmp"), -1 },
    };
    for (const Case& c : cases)
        EXPECT_EQ(P::presetMenu(plans, game, c.selecting), (KeyMappingPresetMenu { items, true, c.expected }))
            << c.label;
}

TEST(KeyMappingPlanPresetsTest, RenameAndDeleteAreForCustomPlans)
{
    EXPECT_TRUE(P::planActionsEnabled(custom(QStringLiteral("a.kmp"))));
    EXPECT_FALSE(P::planActionsEnabled(packaged(QStringLiteral("a.kmp"))));
    // With no plan selected there is nothing to rename or delete.
    EXPECT_FALSE(P::planActionsEnabled(std::nullopt));
}
