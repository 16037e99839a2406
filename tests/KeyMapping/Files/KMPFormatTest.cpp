/*
 * Checks how key mapping plans are read from and written to their JSON form. parsePlan turns the
 * entries of "keyboardMappings" into mappings and one mouse configuration; exportKMPData goes the
 * other way and also reports the keys it could not write. Positions are whole numbers from 0 to
 * 10000 in the document and fractions from 0 to 1 in memory. Several tests write a document and
 * read it back, so a change to one side must be matched on the other. Both calls return either a
 * value or an Error, which failure() picks out as a pointer, null on success.
 */
#include "qel/KeyMapping/Files/KeyMappingConfigManager.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>

#include <cmath>
#include <limits>

using namespace qel;
using Manager = KeyMappingConfigManager;
using MappingType = ImportedKeyMapping::MappingType;

namespace {

// A plan of the given entries, each "class" and "data".
QByteArray plan(const char* entries)
{
    return QByteArray("{\"keyboardMappings\": [") + entries + "]}";
}

// Reads a document that is expected to be valid. A failure is recorded and an empty plan returned,
// so the caller runs on; tests therefore assert the number of mappings before they index into
// them.
ImportedKeyMappingPlan parsed(const QByteArray& data)
{
    auto result = Manager::parsePlan(data, "a.kmp", "com.a.game", KeyMappingPlanSource::packageConfigs);
    if (const Error* error = failure(result)) {
        ADD_FAILURE() << error->description.toStdString();
        return {};
    }
    return std::get<ImportedKeyMappingPlan>(result);
}

// A missing entry or field gives an empty object instead of an error, so a wrong index shows up as
// a failed comparison.
QJsonObject entryData(const QByteArray& document, int index)
{
    return QJsonDocument::fromJson(document)
        .object()
        .value("keyboardMappings")
        .toArray()
        .at(index)
        .toObject()
        .value("data")
        .toObject();
}

} // namespace

TEST(KMPFormatTest, ReadingEntries)
{
    // A document without "keyboardMappings" is a valid, empty plan.
    EXPECT_EQ(parsed("{}").mappings.size(), 0);
    EXPECT_TRUE(parsed(R"({"other": 1})").mouseConfiguration.isEmpty());

    // Four of the ten entries survive. A point needs a numeric key and a point, a curve at least
    // one point, and a disc an origin and at least one direction key; entries that lack these, or
    // have an unknown class, are skipped without failing the document. Unknown fields such as
    // "extra" are ignored.
    const ImportedKeyMappingPlan read = parsed(plan(R"(
        {"class": "ClassKeyboardPoint", "ucid": "x",
         "data": {"key": 87, "secondKey": 16, "point": {"x": -300, "y": 12000}, "description": "开火", "extra": 1}},
        {"class": "ClassKeyboardPoint", "data": {"key": "87", "point": {"x": 1, "y": 1}}},
        {"class": "ClassKeyboardPoint", "data": {"key": 87}},
        {"class": "ClassKeyboardCurve",
         "data": {"key": 300, "curve": [{"x": 2500, "y": 5000}, {"x": 9000, "y": 9000, "timing": 40}]}},
        {"class": "ClassKeyboardCurve", "data": {"key": 65, "curve": []}},
        {"class": "ClassKeyboardDisc", "data": {"origin": {"x": 5000, "y": 5000}, "radius": 1500, "downKey": 83}},
        {"class": "ClassKeyboardDisc", "data": {"origin": {"x": 5000, "y": 5000}, "leftKey": 0, "upKey": 87}},
        {"class": "ClassKeyboardDisc", "data": {"origin": {"x": 5000, "y": 5000}}},
        {"class": "ClassKeyboardDisc", "data": {"upKey": 87}},
        {"class": "ClassSomethingElse", "data": {"key": 87, "point": {"x": 1, "y": 1}}}
    )"));
    ASSERT_EQ(read.mappings.size(), 4);

    const ImportedKeyMapping& tap = read.mappings[0];
    EXPECT_EQ(tap.type, MappingType::tap);
    EXPECT_EQ(tap.windowsKey, 87);
    EXPECT_EQ(tap.secondWindowsKey, 16);
    // Positions are clamped after scaling: -300 becomes 0 and 12000 becomes 1.
    EXPECT_EQ(tap.normalizedPoint, QPointF(0, 1));
    EXPECT_EQ(tap.displayName, "W");
    EXPECT_EQ(tap.macKeyCode, 13);
    EXPECT_EQ(tap.actionDescription, "开火");
    EXPECT_TRUE(tap.directionBindings.empty());
    EXPECT_EQ(tap.moveRadius, std::nullopt);

    const ImportedKeyMapping& curve = read.mappings[1];
    EXPECT_EQ(curve.type, MappingType::tap);
    // A curve is reduced to a tap on its first point: 2500 / 10000 = 0.25 and 5000 / 10000 = 0.5.
    EXPECT_EQ(curve.normalizedPoint, QPointF(0.25, 0.5));
    // A key that is not in the table is kept under its number but has no Mac key code.
    EXPECT_EQ(curve.displayName, "VK300");
    EXPECT_EQ(curve.macKeyCode, std::nullopt);
    // An absent second key reads as 0, not as nullopt.
    EXPECT_EQ(curve.secondWindowsKey, 0);
    EXPECT_EQ(curve.actionDescription, std::nullopt);

    const ImportedKeyMapping& down = read.mappings[2];
    EXPECT_EQ(down.type, MappingType::move);
    // A move has no key field of its own; it takes the key of one of its directions, here the sole
    // one.
    EXPECT_EQ(down.windowsKey, 83);
    // The radius uses the same scale as the positions: 1500 / 10000.
    EXPECT_EQ(down.moveRadius, 0.15);
    ASSERT_EQ(down.directionBindings.size(), 1u);
    // The binding holds the Mac code and the Windows key, then the same pair for a second key,
    // then the name. The format has one key per direction, so the second pair stays empty.
    EXPECT_EQ(down.directionBindings.at(KeyMappingDirection::down),
        (KeyMappingKeyBinding { 1, 83, std::nullopt, std::nullopt, "S" }));

    // 0 counts as a key that is present: it makes a left binding and even becomes the mapping's
    // own key, although up has 87. The missing radius stays absent here.
    const ImportedKeyMapping& leftZero = read.mappings[3];
    EXPECT_EQ(leftZero.windowsKey, 0);
    EXPECT_EQ(leftZero.displayName, "VK0");
    EXPECT_EQ(leftZero.moveRadius, std::nullopt);
    EXPECT_EQ(leftZero.directionBindings.at(KeyMappingDirection::left).displayName, "VK0");
    EXPECT_EQ(leftZero.directionBindings.at(KeyMappingDirection::up).keyCode, 13);
}

TEST(KMPFormatTest, MouseConfiguration)
{
    // A sensitivity step s becomes the factor 1.1 to the power of s - 6: 6 gives 1, 7 gives 1.1, 8
    // gives 1.21 and 4 gives 1 / 1.21. A missing y step takes the x step, and a missing x step
    // counts as 6. The two "sensitivityex" factors replace this result if both are present and
    // above 0; otherwise both are ignored, as in the rows with a 0 and with x alone.
    const struct {
        const char* drag;
        double x, y;
    } factors[] = {
        { R"("sensitivity": 6)", 1.0, 1.0 },
        { R"("sensitivity": 8, "sensitivity_y": 4)", 1.21, 1 / 1.21 },
        { R"("sensitivity": 8, "sensitivity_y": 4, "sensitivityex_x": 2.5, "sensitivityex_y": 0)", 1.21, 1 / 1.21 },
        { R"("sensitivity": 8, "sensitivity_y": 4, "sensitivityex_x": 2.5, "sensitivityex_y": 3)", 2.5, 3 },
        { R"("sensitivity": 7)", 1.1, 1.1 },
        { R"("sensitivityex_x": 0.5)", 1.0, 1.0 },
    };
    for (const auto& row : factors) {
        // The fixed part ends in a comma and leaves two braces open; the row supplies the last
        // fields and the braces are closed after it.
        const QByteArray entries = QByteArray(R"({"class": "ClassMouseDrag",
            "data": {"key": 192, "mode": 1, "origin": {"x": 6000, "y": 4000}, )")
            + row.drag + "}}";
        const auto drag = parsed(plan(entries)).mouseConfiguration.drag;
        ASSERT_TRUE(drag.has_value()) << row.drag;
        EXPECT_NEAR(drag->sensitivityX, row.x, 1e-12) << row.drag;
        EXPECT_NEAR(drag->sensitivityY, row.y, 1e-12) << row.drag;
        EXPECT_EQ(drag->mode, ImportedMouseConfiguration::DragMode::view);
        EXPECT_EQ(drag->windowsKey, 192);
        EXPECT_EQ(drag->normalizedPoint, QPointF(0.6, 0.4));
    }

    // The last qualifying entry wins; a mode other than 0 or 1 or a missing field does not qualify.
    const ImportedMouseConfiguration mouse = parsed(plan(R"(
        {"class": "ClassMouseTrigger", "data": {"point": {"x": 1000, "y": 1000}}},
        {"class": "ClassMouseDrag", "data": {"key": 1, "mode": 0, "origin": {"x": 5000, "y": 5000}}},
        {"class": "ClassMouseDrag", "data": {"key": 2, "mode": 1, "origin": {"x": 2000, "y": 2000}}},
        {"class": "ClassMouseDrag", "data": {"key": 3, "mode": 2, "origin": {"x": 3000, "y": 3000}}},
        {"class": "ClassMouseDrag", "data": {"key": 4, "origin": {"x": 3000, "y": 3000}}},
        {"class": "ClassMouseTrigger", "data": {"point": {"x": 8000, "y": 9000}}},
        {"class": "ClassMouseTrigger", "data": {}}
    )"))
                                                 .mouseConfiguration;
    // The final trigger has no point and does not erase the one read before it.
    EXPECT_EQ(mouse.triggerPoint, QPointF(0.8, 0.9));
    ASSERT_TRUE(mouse.drag.has_value());
    // Keys 3 and 4 come later but do not qualify, so key 2 stays.
    EXPECT_EQ(mouse.drag->windowsKey, 2);
    EXPECT_EQ(mouse.drag->mode, ImportedMouseConfiguration::DragMode::view);
}

// A field of the wrong type fails the whole document, even in an entry of unknown class, because
// fields are checked before the class is looked at. This is stricter than for "key", where a
// string just drops its entry. Integer fields refuse fractions such as 8.5, and points need both
// coordinates as numbers.
TEST(KMPFormatTest, UnreadableDocuments)
{
    const char* const documents[] = {
        "{", // syntax
        "[]",
        R"({"keyboardMappings": {}})",
        R"({"keyboardMappings": [1]})",
        R"({"keyboardMappings": [{"data": {}}]})", // no class
        R"({"keyboardMappings": [{"class": "ClassKeyboardPoint"}]})", // no data
        R"({"keyboardMappings": [{"class": 5, "data": {}}]})",
        R"({"keyboardMappings": [{"class": "X", "data": {"point": {"x": 1}}}]})",
        R"({"keyboardMappings": [{"class": "X", "data": {"origin": {"x": 1, "y": "2"}}}]})",
        R"({"keyboardMappings": [{"class": "X", "data": {"curve": [{"y": 1}]}}]})",
        R"({"keyboardMappings": [{"class": "X", "data": {"secondKey": "16"}}]})",
        R"({"keyboardMappings": [{"class": "X", "data": {"upKey": 8.5}}]})",
        R"({"keyboardMappings": [{"class": "X", "data": {"description": 3}}]})",
        R"({"keyboardMappings": [{"class": "X", "data": {"moreDescription": false}}]})",
        R"({"keyboardMappings": [{"class": "X", "data": {"radius": "1"}}]})",
        R"({"keyboardMappings": [{"class": "X", "data": {"sensitivityex_y": []}}]})",
    };
    for (const char* document : documents) {
        const auto result = Manager::parsePlan(document, "a.kmp", "p", KeyMappingPlanSource::custom);
        // Asserted before the next line dereferences the pointer.
        ASSERT_NE(failure(result), nullptr) << document;
        EXPECT_EQ(failure(result)->domain, "DecodingError");
    }
    // Null reads as absent.
    EXPECT_EQ(parsed(plan(R"({"class": "ClassKeyboardPoint", "data": {"key": 1, "point": {"x": 1, "y": 1},
        "description": null, "secondKey": null}})"))
                  .mappings.size(),
        1);
}

TEST(KMPFormatTest, Writing)
{
    KeyMappingItem tap(KeyMappingType::tap, QPointF(0.5, 0.25));
    tap.windowsKey = 16;
    tap.keyCode = 56;
    tap.secondWindowsKey = 87;
    tap.actionDescription = "跳";
    // Both values are exact in binary and land on a half when scaled: 312.5 and 9687.5. This pins
    // down the rounding, 313 and 9688, without noise from the conversion.
    KeyMappingItem move(KeyMappingType::move, QPointF(0.03125, 0.96875));
    // A direction without a binding is still written, as key 0.
    move.directionBindings.erase(KeyMappingDirection::right);
    KeyMappingItem noRadius(KeyMappingType::move, QPointF(0.1, 0.1));
    noRadius.moveRadius.reset();
    ImportedMouseConfiguration mouse;
    mouse.triggerPoint = QPointF(0.8, 0.7);
    mouse.drag = ImportedMouseConfiguration::Drag { 192, ImportedMouseConfiguration::DragMode::view, QPointF(0.6, 0.4),
        2.5, 0.75 };

    const auto written = Manager::exportKMPData({ tap, move, noRadius }, mouse);
    ASSERT_EQ(failure(written), nullptr);
    const QByteArray data = std::get<KMPExport>(written).data;
    const QJsonArray entries = QJsonDocument::fromJson(data).object().value("keyboardMappings").toArray();
    // Three items, then the trigger, then the drag; the checks below rely on this order.
    ASSERT_EQ(entries.size(), 5);
    EXPECT_EQ(entries[0].toObject().value("class"), "ClassKeyboardPoint");
    // The item's id is written in lower case without braces or hyphens. Mouse entries have no item
    // behind them and carry no such field.
    EXPECT_EQ(entries[0].toObject().value("ucid"), tap.id().toString(QUuid::WithoutBraces).remove('-').toLower());
    // The object is compared as a whole, so a field that is added, dropped or given another
    // default fails here.
    EXPECT_EQ(entryData(data, 0),
        QJsonDocument::fromJson(R"({"key": 16, "secondKey": 87, "point": {"x": 5000, "y": 2500}, "type": 0,
            "downDuration": 0, "upDuration": 0, "downDurationEx": 0, "upDurationEx": 0, "description": "跳",
            "moreDescription": "", "extraData": "", "hintVisible": true, "hintOffset": {"x": 0, "y": 0}})")
            .object());
    const QJsonObject disc = entryData(data, 1);
    EXPECT_EQ(entries[1].toObject().value("class"), "ClassKeyboardDisc");
    EXPECT_EQ(disc.value("origin").toObject(), (QJsonObject { { "x", 313 }, { "y", 9688 } })); // halves away from 0
    EXPECT_EQ(disc.value("radius"), 1200);
    EXPECT_EQ(disc.value("upKey"), 87);
    EXPECT_EQ(disc.value("rightKey"), 0);
    EXPECT_EQ(disc.value("description"), "");
    // An item without a radius is written with the same 1200 as the default one, so reading it
    // back gives 0.12 and not an absent radius.
    EXPECT_EQ(entryData(data, 2).value("radius"), 1200);
    EXPECT_EQ(entries[3].toObject().value("class"), "ClassMouseTrigger");
    EXPECT_FALSE(entries[3].toObject().contains("ucid"));
    EXPECT_EQ(entryData(data, 3).value("point").toObject(), (QJsonObject { { "x", 8000 }, { "y", 7000 } }));
    const QJsonObject drag = entryData(data, 4);
    EXPECT_EQ(drag.value("key"), 192);
    EXPECT_EQ(drag.value("mode"), 1);
    EXPECT_EQ(drag.value("sensitivityex_x"), 2.5);

    // Read back: what the writer holds comes back as it was.
    const ImportedKeyMappingPlan back = parsed(data);
    // The two mouse entries go into the mouse configuration and do not count as mappings.
    ASSERT_EQ(back.mappings.size(), 3);
    EXPECT_EQ(back.mappings[0].windowsKey, 16);
    EXPECT_EQ(back.mappings[0].secondWindowsKey, 87);
    EXPECT_EQ(back.mappings[0].normalizedPoint, QPointF(0.5, 0.25));
    EXPECT_EQ(back.mappings[0].actionDescription, "跳");
    // The erased direction comes back as a binding to key 0, not as a missing one.
    EXPECT_EQ(back.mappings[1].directionBindings.at(KeyMappingDirection::right).windowsKey, 0);
    EXPECT_EQ(back.mappings[1].directionBindings.at(KeyMappingDirection::up),
        defaultDirectionBindings().at(KeyMappingDirection::up));
    EXPECT_EQ(back.mappings[1].moveRadius, 0.12);
    EXPECT_EQ(back.mouseConfiguration, mouse);

    // A factor of 0 or less falls back to the step factors when read.
    mouse.drag->sensitivityY = 0;
    const auto zero = Manager::exportKMPData({}, mouse);
    EXPECT_EQ(parsed(std::get<KMPExport>(zero).data).mouseConfiguration.drag->sensitivityX, 1.0);
    EXPECT_EQ(parsed(std::get<KMPExport>(Manager::exportKMPData({}, {})).data).mappings.size(), 0);
    EXPECT_EQ(QJsonDocument::fromJson(std::get<KMPExport>(Manager::exportKMPData({}, {})).data).object(),
        (QJsonObject { { "keyboardMappings", QJsonArray {} } }));
}

// There are two kinds of loss. A tap without a Windows key is left out altogether, while a move is
// written in any case, with 0 for a direction that has no Windows key and the first key alone for
// a combination.
TEST(KMPFormatTest, WriterReportsTheKeysItLeavesOut)
{
    KeyMappingItem unset(KeyMappingType::tap, QPointF(0.5, 0.5));
    KeyMappingItem macOnly(KeyMappingType::joystick, QPointF(0.5, 0.5));
    macOnly.keyCode = 105; // F13: no Windows key
    macOnly.keyDisplayName = "F13";
    KeyMappingItem move(KeyMappingType::move, QPointF(0.5, 0.5));
    move.directionBindings[KeyMappingDirection::up] = { 56, 16, 13, 87, "Shift+W" };
    move.directionBindings[KeyMappingDirection::down] = { 105, std::nullopt, std::nullopt, std::nullopt, "F13" };
    KeyMappingItem kept(KeyMappingType::tap, QPointF(0.5, 0.5));
    // 0 is a key that was set, unlike the absent one in unset, so this item is written and not
    // reported.
    kept.windowsKey = 0;

    const auto written = Manager::exportKMPData({ unset, macOnly, move, kept }, {});
    ASSERT_EQ(failure(written), nullptr);
    const KMPExport& result = std::get<KMPExport>(written);
    using Reason = KMPOmission::Reason;
    // Omissions follow the order of the items and, within the move, up comes before down. The
    // direction is empty for items that are not moves.
    EXPECT_EQ(result.omissions,
        (QList<KMPOmission> {
            { unset.id(), std::nullopt, Reason::noKey, "未设置" },
            { macOnly.id(), std::nullopt, Reason::noWindowsKey, "F13" },
            { move.id(), KeyMappingDirection::up, Reason::secondDirectionKey, "Shift+W" },
            { move.id(), KeyMappingDirection::down, Reason::noWindowsKey, "F13" },
        }));
    // What the editor tells the user before it saves.
    QStringList told;
    for (const KMPOmission& omission : result.omissions)
        told.append(omission.description());
    EXPECT_EQ(told,
        QStringList({ "一个点击未设置按键，不会保存", "点击按键 F13 无法写入方案文件，不会保存",
            "上方向的组合键 Shift+W 只能保存第一个键", "下方向的按键 F13 无法写入方案文件，不会保存" }));

    // The read-back shows exactly those losses.
    const ImportedKeyMappingPlan back = parsed(result.data);
    // unset and macOnly are gone, so the move is now first and kept second.
    ASSERT_EQ(back.mappings.size(), 2);
    EXPECT_EQ(back.mappings[0].directionBindings.at(KeyMappingDirection::up).windowsKey, 16);
    EXPECT_EQ(back.mappings[0].directionBindings.at(KeyMappingDirection::up).secondWindowsKey, std::nullopt);
    EXPECT_EQ(back.mappings[0].directionBindings.at(KeyMappingDirection::down).windowsKey, 0);
    EXPECT_EQ(back.mappings[1].windowsKey, 0);
    // The losses of a single item can be asked for without writing a document.
    EXPECT_TRUE(Manager::exportOmissions(kept).isEmpty());
}

// Positions and radii are written as whole numbers, so 1e300 fails along with NaN and infinity
// although it is finite. The export must report this instead of writing some other position.
TEST(KMPFormatTest, UnwritableValuesFailTheExport)
{
    const double bad[] = { std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(), 1e300 };
    for (const double value : bad) {
        KeyMappingItem tap(KeyMappingType::tap, QPointF(value, 0.5));
        tap.windowsKey = 87;
        EXPECT_NE(failure(Manager::exportKMPData({ tap }, {})), nullptr) << value;
        KeyMappingItem move(KeyMappingType::move, QPointF(0.5, 0.5));
        move.moveRadius = value;
        EXPECT_NE(failure(Manager::exportKMPData({ move }, {})), nullptr) << value;
        ImportedMouseConfiguration mouse;
        mouse.triggerPoint = QPointF(0.5, value);
        EXPECT_NE(failure(Manager::exportKMPData({}, mouse)), nullptr) << value;
        // A drag factor is written as a plain JSON number: 1e300 would fit, but JSON has no form
        // for NaN or infinity.
        if (!std::isfinite(value)) {
            // The bad trigger point must go first, or it would make the export fail whatever the
            // drag holds.
            mouse.triggerPoint.reset();
            mouse.drag = ImportedMouseConfiguration::Drag { 1, ImportedMouseConfiguration::DragMode::sight,
                QPointF(0.5, 0.5), value, 1 };
            EXPECT_NE(failure(Manager::exportKMPData({}, mouse)), nullptr) << value;
        }
    }
}
