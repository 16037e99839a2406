/*
 * Exercises a key-mapping plan store against real files in a temporary home and checks what
 * saving, renaming, deleting, selecting and listing user plans leave on disk. Each test starts
 * with an unpacked package of two plans for one game, and the wrappers wait for the store's
 * callback so that a test reads as a plain sequence of calls. The custom folder and the
 * per-package selection files are the state the operations share: saving or renaming changes both,
 * and a later load takes its order from the selection. Most tests therefore compare the answer as
 * well as the files behind it.
 */
#include "tests/KeyMapping/Files/KeyMappingStoreFixture.h"
#include "tests/KeyMapping/KeyMappingTestSupport.h"

#include "qel/KeyMapping/Files/SMPFile.h"
#include "qel/Platform/Diagnostics.h"

#include <QFile>
#include <QFileInfo>

using namespace qel;
using namespace qel::test;

namespace {

const QString game = QStringLiteral("com.a.game");

// Inserts the package name unchanged, so it suits only names that are already valid file names;
// the test for "com.a:game/hd" spells out its path instead.
QString selectedFile(const QString& package)
{
    return Paths::dataHome() + "/DIVazaz/keymapping/selected/" + package + ".smp";
}

// The selection recorded for the package, "(none)" without a file.
QString selection(const QString& package)
{
    // A missing file and a file with an empty selection are different outcomes: deleting the
    // selected plan leaves "", not "(none)".
    if (!QFileInfo::exists(selectedFile(package)))
        return "(none)";
    const auto file = SMPFile::decode(readFile(selectedFile(package)));
    return failure(file) ? "(unreadable)" : std::get<SMPFile>(file).keyboardId;
}

// Describes a plan in memory; a test that needs its file on disk writes that file itself, which
// lets others pass a plan whose file is gone.
ImportedKeyMappingPlan customPlan(const QString& fileName)
{
    return makePlan(fileName, KeyMappingPlanSource::custom);
}

} // namespace

// Adds a store and blocking forms of its calls to the fixture. If no answer comes within 30
// seconds, await records a failure and hands back a default-constructed result.
class KeyMappingUserPlansTest : public KeyMappingStoreTest {
protected:
    // race.kmp comes first in the index but has no priority, while p1.kmp has priority 2, so a
    // listing of p1 before race shows that priority and not index order decides. If writing the
    // package fails, googletest skips the test body, because the fatal failure happened during
    // SetUp.
    void SetUp() override
    {
        writePackage(QJsonArray { QJsonObject { { "packageNamePattern", game }, { "fileName", "race.kmp" } },
                         QJsonObject { { "packageNamePattern", game }, { "fileName", "p1.kmp" }, { "priority", 2 } } },
            { { "race.kmp", planWithKey(82) }, { "p1.kmp", planWithKey(80) } });
    }

    // Without a preferred name the store picks its default one. The package defaults to the game
    // whose plans are in the index.
    PlanResult save(const QByteArray& data, const std::optional<QString>& preferredName, const QString& package = game)
    {
        return await<PlanResult>([&](auto done) { store.saveCustomPlan(data, package, preferredName, done); });
    }
    PlanResult rename(const ImportedKeyMappingPlan& plan, const QString& name)
    {
        return await<PlanResult>([&](auto done) { store.renamePlan(plan, name, game, done); });
    }
    // Success is an empty optional, which await still counts as an answer because it wraps the
    // result in a second optional. A timeout also returns an empty optional, so only the failure
    // recorded in await tells the two apart.
    std::optional<Error> remove(const ImportedKeyMappingPlan& plan)
    {
        return await<std::optional<Error>>([&](auto done) { store.deletePlan(plan, game, done); });
    }
    // Includes hidden files, so a dot-file left behind by a write would break the comparisons;
    // sorting by name keeps the expected lists stable.
    static QStringList customFiles() { return QDir(customFolder()).entryList(QDir::Files | QDir::Hidden, QDir::Name); }

    // Constructed after the base class's temporary home and destroyed before it, but before SetUp
    // writes the package.
    KeyMappingConfigManager store { offline() };
};

TEST_F(KeyMappingUserPlansTest, SavingWritesThePlanAndSelectsIt)
{
    // No preferred name: the file becomes the package name, an underscore, the default title and
    // the extension.
    const PlanResult first = save(planWithKey(87), std::nullopt);
    ASSERT_EQ(failure(first), nullptr);
    const ImportedKeyMappingPlan& saved = std::get<ImportedKeyMappingPlan>(first);
    EXPECT_EQ(saved.fileName, "com.a.game_自定义方案.kmp");
    EXPECT_EQ(saved.source, KeyMappingPlanSource::custom);
    EXPECT_EQ(saved.packagePattern, game);
    ASSERT_EQ(saved.mappings.size(), 1);
    EXPECT_EQ(saved.mappings[0].windowsKey, 87);
    EXPECT_EQ(selection(game), "com.a.game_自定义方案.kmp");
    // The saved plan leads because saving selected it; the package plans follow by priority.
    EXPECT_EQ(identifiers(load(store, game)),
        (QStringList { "custom|com.a.game_自定义方案.kmp", "packageConfigs|p1.kmp", "packageConfigs|race.kmp" }));

    // The name of a plan of the game is kept; a package plan's name is given the game's prefix.
    ASSERT_EQ(failure(save(planWithKey(65), "com.a.game_自定义方案.kmp")), nullptr);
    // A name that already has the game's prefix and the extension is used as it is, so this save
    // replaces the first file and adds no second one.
    EXPECT_EQ(customFiles(), QStringList { "com.a.game_自定义方案.kmp" });
    EXPECT_EQ(readFile(customFolder() + "/com.a.game_自定义方案.kmp"), planWithKey(65));
    ASSERT_EQ(failure(save(planWithKey(66), "race.kmp")), nullptr);
    // The slash and the colon each become an underscore, then prefix and extension are added:
    // "a/b:c" ends up as com.a.game_a_b_c.kmp.
    ASSERT_EQ(failure(save(planWithKey(67), "a/b:c")), nullptr);
    EXPECT_EQ(
        customFiles(), (QStringList { "com.a.game_a_b_c.kmp", "com.a.game_race.kmp", "com.a.game_自定义方案.kmp" }));
    // Each successful save moves the selection, so the last of the three wins.
    EXPECT_EQ(selection(game), "com.a.game_a_b_c.kmp");
    EXPECT_EQ(identifiers(load(store, game)).first(), "custom|com.a.game_a_b_c.kmp");

    // A package name that is no file name saves under its file-name form and still finds its plans.
    const PlanResult odd = save(planWithKey(68), "x", "com.a:b/c");
    ASSERT_EQ(failure(odd), nullptr);
    EXPECT_EQ(std::get<ImportedKeyMappingPlan>(odd).fileName, "com.a_b_c_x.kmp");
    ASSERT_EQ(failure(save(planWithKey(69), "y", "com.a:b/c")), nullptr);
    // y precedes x because it was saved last and is therefore selected. No package plans appear,
    // since the index names only com.a.game.
    EXPECT_EQ(
        identifiers(load(store, "com.a:b/c")), (QStringList { "custom|com.a_b_c_y.kmp", "custom|com.a_b_c_x.kmp" }));

    // Bytes that are no plan are written, and the save reports the decoder's error.
    const PlanResult broken = save("not json", "broken");
    ASSERT_NE(failure(broken), nullptr);
    EXPECT_EQ(failure(broken)->domain, "DecodingError");
    EXPECT_TRUE(QFileInfo::exists(customFolder() + "/com.a.game_broken.kmp"));
}

TEST_F(KeyMappingUserPlansTest, AFullDiskKeepsTheEarlierPlanAndSaysWhy)
{
    ASSERT_EQ(failure(save(planWithKey(87), "night")), nullptr);
    // Trailing spaces leave the JSON valid, so the save can fail only in writing. The plan alone
    // fits under the 256-byte limit set below; with 4096 more bytes it does not.
    const QByteArray longer = planWithKey(65) + QByteArray(4096, ' ');
    PlanResult failed;
    {
        // The limit object lives only in this block, so the checks that follow run after it is
        // destroyed.
        FileSizeLimit full(256);
        failed = save(longer, "com.a.game_night.kmp");
    }
    ASSERT_NE(failure(failed), nullptr);
    EXPECT_EQ(failure(failed)->localizedDescription(),
        "无法写入文件 " + customFolder() + "/com.a.game_night.kmp：" + FileSizeLimit::reason());
    // The old bytes must survive whole: a write straight into the existing file would have cut it
    // short. The listing below also rules out a leftover partial file.
    EXPECT_EQ(readFile(customFolder() + "/com.a.game_night.kmp"), planWithKey(87));
    EXPECT_EQ(customFiles(), QStringList { "com.a.game_night.kmp" });
}

// Each row renames one plan in a freshly built folder and states the resulting file name or error
// code, plus the selection afterwards. The selection moves only when the selected plan itself is
// renamed: a to night carries it along, b to c leaves it on a.
TEST_F(KeyMappingUserPlansTest, Renaming)
{
    const struct {
        const char* what;
        QString from;
        KeyMappingPlanSource source;
        QString to;
        // The type held decides which branch of the loop checks the row.
        std::variant<QString, int> outcome; // the new file name, or the error code
        QString selectedAfter;
    } cases[] = {
        { "trimmed", "com.a.game_a.kmp", KeyMappingPlanSource::custom, "  night \n", "com.a.game_night.kmp",
            "com.a.game_night.kmp" },
        { "extension dropped", "com.a.game_a.kmp", KeyMappingPlanSource::custom, "night.2", "com.a.game_night.kmp",
            "com.a.game_night.kmp" },
        { "same name", "com.a.game_a.kmp", KeyMappingPlanSource::custom, "a", "com.a.game_a.kmp", "com.a.game_a.kmp" },
        { "not the selected one", "com.a.game_b.kmp", KeyMappingPlanSource::custom, "c", "com.a.game_c.kmp",
            "com.a.game_a.kmp" },
        { "blank", "com.a.game_a.kmp", KeyMappingPlanSource::custom, " \t", 4, "com.a.game_a.kmp" },
        { "package plan", "race.kmp", KeyMappingPlanSource::packageConfigs, "mine", 3, "com.a.game_a.kmp" },
        { "file gone", "com.a.game_gone.kmp", KeyMappingPlanSource::custom, "x", 5, "com.a.game_a.kmp" },
        { "unsafe name", "../secret.kmp", KeyMappingPlanSource::custom, "x", 5, "com.a.game_a.kmp" },
        { "onto another plan", "com.a.game_a.kmp", KeyMappingPlanSource::custom, "b", 6, "com.a.game_a.kmp" },
    };
    const QMap<int, QString> texts { { 3, "内置方案不支持重命名" }, { 4, "方案名称不能为空" },
        { 5, "未找到自定义方案文件" }, { 6, "已存在同名方案" } };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.what);
        // Every row needs the same starting point, since a successful rename changes both the
        // folder and the selection.
        QDir(customFolder()).removeRecursively();
        ASSERT_TRUE(writeFile(customFolder() + "/com.a.game_a.kmp", planWithKey(65)));
        ASSERT_TRUE(writeFile(customFolder() + "/com.a.game_b.kmp", planWithKey(66)));
        // A real file outside the custom folder, so that the "../secret.kmp" row gets its error 5
        // because of the name and not because the file is absent.
        ASSERT_TRUE(writeFile(root() + "/secret.kmp", planWithKey(67)));
        ASSERT_TRUE(writeFile(selectedFile(game), SMPFile { "com.a.game_a.kmp" }.encode()));
        ImportedKeyMappingPlan plan = customPlan(row.from);
        // customPlan marks every plan as custom; the package row needs its own source to reach
        // error 3.
        plan.source = row.source;

        const PlanResult renamed = rename(plan, row.to);
        if (const QString* fileName = std::get_if<QString>(&row.outcome)) {
            // The streamed message is evaluated only when the assertion fails, that is when there
            // is an error to dereference.
            ASSERT_EQ(failure(renamed), nullptr) << failure(renamed)->localizedDescription().toStdString();
            EXPECT_EQ(std::get<ImportedKeyMappingPlan>(renamed).fileName, *fileName);
            EXPECT_EQ(std::get<ImportedKeyMappingPlan>(renamed).source, KeyMappingPlanSource::custom);
            // Ties the returned plan to the file now under the new name: plan a holds key 65 and
            // plan b key 66, so renaming b to c must give 66.
            EXPECT_EQ(std::get<ImportedKeyMappingPlan>(renamed).mappings[0].windowsKey,
                readFile(customFolder() + "/" + *fileName) == planWithKey(65) ? 65 : 66);
            EXPECT_TRUE(QFileInfo::exists(customFolder() + "/" + *fileName));
            // The old name must be gone, except in the "same name" row, where old and new are one
            // file.
            EXPECT_EQ(QFileInfo::exists(customFolder() + "/" + row.from), *fileName == row.from);
        } else {
            ASSERT_NE(failure(renamed), nullptr);
            EXPECT_EQ(failure(renamed)->domain, "KeyMappingConfigManager");
            EXPECT_EQ(failure(renamed)->code, std::get<int>(row.outcome));
            EXPECT_EQ(failure(renamed)->localizedDescription(), texts.value(std::get<int>(row.outcome)));
            // A refused rename leaves both files in place; in "onto another plan" that means b is
            // not overwritten.
            EXPECT_EQ(customFiles(), (QStringList { "com.a.game_a.kmp", "com.a.game_b.kmp" }));
        }
        EXPECT_EQ(selection(game), row.selectedAfter);
    }
}

TEST_F(KeyMappingUserPlansTest, Deleting)
{
    ASSERT_TRUE(writeFile(customFolder() + "/com.a.game_a.kmp", planWithKey(65)));
    ASSERT_TRUE(writeFile(customFolder() + "/com.a.game_b.kmp", planWithKey(66)));
    ASSERT_TRUE(writeFile(selectedFile(game), SMPFile { "com.a.game_b.kmp" }.encode()));

    // Deleting a plan that is not selected leaves the selection alone; deleting the selected one,
    // two lines on, empties it.
    EXPECT_EQ(remove(customPlan("com.a.game_a.kmp")), std::nullopt);
    EXPECT_EQ(selection(game), "com.a.game_b.kmp");
    EXPECT_EQ(remove(customPlan("com.a.game_b.kmp")), std::nullopt);
    EXPECT_EQ(selection(game), "");
    EXPECT_EQ(customFiles(), QStringList {});
    EXPECT_EQ(identifiers(load(store, game)), (QStringList { "packageConfigs|p1.kmp", "packageConfigs|race.kmp" }));
    // A plan whose file is already gone is deleted without an error; package plans are not deleted.
    EXPECT_EQ(remove(customPlan("com.a.game_b.kmp")), std::nullopt);
    ImportedKeyMappingPlan packagePlan = customPlan("race.kmp");
    // The file name stays the same, so the source alone makes the store refuse with code 7.
    packagePlan.source = KeyMappingPlanSource::packageConfigs;
    const std::optional<Error> refused = remove(packagePlan);
    ASSERT_TRUE(refused.has_value());
    EXPECT_EQ(refused->code, 7);
    EXPECT_EQ(refused->localizedDescription(), "内置方案不支持删除");
    EXPECT_TRUE(QFileInfo::exists(packageFolder() + "/race.kmp"));
    // A name that leads out of the folder removes nothing.
    ASSERT_TRUE(writeFile(root() + "/secret.kmp", planWithKey(67)));
    // Reported as success, just like a file that is already gone, so the check that the outside
    // file still exists is the one that matters.
    EXPECT_EQ(remove(customPlan("../secret.kmp")), std::nullopt);
    EXPECT_TRUE(QFileInfo::exists(root() + "/secret.kmp"));
}

TEST_F(KeyMappingUserPlansTest, WhichPlansAreListedAndWhichComesFirst)
{
    // Of these six, a plain load lists two: the bare package name and the one with the upper-case
    // extension. The others are left out for, in turn, a different package (gamex), a wrong
    // extension, being hidden, and content that is no plan.
    for (const char* name : { "com.a.game.kmp", "com.a.game_x.KMP", "com.a.gamex_y.kmp", "com.a.game_z.txt",
             ".com.a.game_hidden.kmp", "com.a.game_broken.kmp" })
        ASSERT_TRUE(
            writeFile(customFolder() + "/" + name, QByteArray(name).contains("broken") ? "{" : planWithKey(65)));
    // Must be in place before the loads, because the lines checked at the end are logged while the
    // table runs.
    Diagnostics::Capture lines;

    // A usable selection is moved to the front and the rest keep their order. It is followed by
    // file name, so even gamex_y is offered once selected. Missing, empty and unsafe names fall
    // back to the default order, whereas a selected broken plan fails the whole load, although an
    // unselected one is merely skipped.
    const struct {
        const char* what;
        std::optional<QString> selected;
        QStringList expected;
    } cases[] = {
        { "no selection", std::nullopt,
            { "custom|com.a.game.kmp", "custom|com.a.game_x.KMP", "packageConfigs|p1.kmp",
                "packageConfigs|race.kmp" } },
        { "a package plan", "race.kmp",
            { "packageConfigs|race.kmp", "custom|com.a.game.kmp", "custom|com.a.game_x.KMP",
                "packageConfigs|p1.kmp" } },
        { "a custom plan", "com.a.game_x.KMP",
            { "custom|com.a.game_x.KMP", "custom|com.a.game.kmp", "packageConfigs|p1.kmp",
                "packageConfigs|race.kmp" } },
        { "empty", "",
            { "custom|com.a.game.kmp", "custom|com.a.game_x.KMP", "packageConfigs|p1.kmp",
                "packageConfigs|race.kmp" } },
        { "a plan that is gone", "gone.kmp",
            { "custom|com.a.game.kmp", "custom|com.a.game_x.KMP", "packageConfigs|p1.kmp",
                "packageConfigs|race.kmp" } },
        { "a plan of another game", "com.a.gamex_y.kmp",
            { "custom|com.a.gamex_y.kmp", "custom|com.a.game.kmp", "custom|com.a.game_x.KMP", "packageConfigs|p1.kmp",
                "packageConfigs|race.kmp" } },
        { "an unsafe name", "../package_configs_1005/race.kmp",
            { "custom|com.a.game.kmp", "custom|com.a.game_x.KMP", "packageConfigs|p1.kmp",
                "packageConfigs|race.kmp" } },
        { "a broken plan", "com.a.game_broken.kmp",
            { "error 0 The data couldn’t be read because it isn’t in the correct format: unterminated object at "
              "offset 1" } },
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.what);
        // Clears the previous row's selection, so that the row without one really runs without a
        // file.
        QFile::remove(selectedFile(game));
        if (row.selected) {
            ASSERT_TRUE(writeFile(selectedFile(game), SMPFile { *row.selected }.encode()));
        }
        EXPECT_EQ(identifiers(load(store, game)), row.expected);
    }
    EXPECT_TRUE(lines.contains(
        "[keymapping] skip invalid custom plan package=com.a.game file=com.a.game_broken.kmp error=The data"));
    EXPECT_TRUE(lines.contains("[keymapping] ignore unsafe selected plan package=com.a.game"));
}

TEST_F(KeyMappingUserPlansTest, SelectedPlanFiles)
{
    // Only the file name is filled in, and it is what ends up as keyboardId in the selection file.
    const ImportedKeyMappingPlan race = [] {
        ImportedKeyMappingPlan plan;
        plan.fileName = "race.kmp";
        return plan;
    }();
    // This call takes no callback, so the load that follows serves as the signal that the write is
    // done.
    store.saveSelectedPlan(race, "com.a:game/hd");
    // Work items run in order: once the load has answered, the selection is on disk.
    EXPECT_EQ(failure(load(store, noGamePackageName)), nullptr);
    const QByteArray written = readFile(root() + "/selected/com.a_game_hd.smp");
    // Compared byte for byte, which fixes the keys, their sorted order and the default values; of
    // all these fields only keyboardId carries the choice.
    EXPECT_EQ(written,
        R"({"joystickFirstGreet":true,"joystickIgnoreVersion":0,"joystickShowGreet":true,"joystickShowHints":true,)"
        R"("keyboardFirstGreet":true,"keyboardIgnoreVersion":0,"keyboardShowGreet":true,"keyboardShowHints":true,)"
        R"("noticeHash":0,"noticeTimes":0,"reduceInertia":true,"resolutionRelatives":{"joystickId":"",)"
        R"("keyboardId":"race.kmp"}})");

    // Every key is required: without one, every load of that game fails until the file is rewritten.
    QJsonObject object = QJsonDocument::fromJson(written).object();
    object.remove("noticeHash");
    ASSERT_TRUE(writeFile(selectedFile(game), QJsonDocument(object).toJson()));
    const Plans failed = load(store, game);
    ASSERT_NE(failure(failed), nullptr);
    EXPECT_EQ(failure(failed)->domain, "DecodingError");
    // Saving replaces the unreadable file without needing to decode it, which is how the game's
    // loads recover.
    store.saveSelectedPlan(race, game);
    EXPECT_EQ(identifiers(load(store, game)).first(), "packageConfigs|race.kmp");

    // A selection that cannot be written is only logged.
    ASSERT_TRUE(QDir(root() + "/selected").removeRecursively());
    // A plain file with the folder's name makes it impossible to create anything beneath it.
    ASSERT_TRUE(writeFile(root() + "/selected", "a file in the folder's place"));
    Diagnostics::Capture lines;
    store.saveSelectedPlan(race, game);
    // Neither a callback nor a file can signal the end here, so the test polls the log.
    EXPECT_TRUE(waitUntil([&] {
        return lines.contains("[keymapping] save selected plan failed package=com.a.game "
                              "file=race.kmp error=");
    }));
}

TEST_F(KeyMappingUserPlansTest, NoGameMeansOnlyUserPlans)
{
    // With neither folder nor archive present, a load that wanted the package would have to fetch
    // it; the two checks after the load confirm that nothing was put in their place.
    ASSERT_TRUE(QDir(packageFolder()).removeRecursively());
    ASSERT_EQ(failure(save(planWithKey(87), std::nullopt, noGamePackageName)), nullptr);
    EXPECT_EQ(identifiers(load(store, noGamePackageName)), QStringList { "custom|daz.ezedeza.ziveze_自定义方案.kmp" });
    EXPECT_FALSE(QFileInfo::exists(storedArchive()));
    EXPECT_FALSE(QFileInfo::exists(packageFolder()));
    // Any other package needs the plan package, which cannot be had here: its plans are missing.
    const Plans offline = load(store, game);
    // identifiers would return an "error" entry for a failed load, so an empty list means the load
    // succeeded without plans and the reason travels in packageError.
    EXPECT_EQ(identifiers(offline), QStringList {});
    ASSERT_TRUE(packageError(offline).has_value());
    EXPECT_EQ(packageError(offline)->code, 1);
}
