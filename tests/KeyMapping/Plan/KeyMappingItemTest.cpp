/*
 * Pins down how key-mapping items are created, written to JSON, read back, titled and reduced to
 * key identities, and how plans and slots are turned into text. Reading gives either an item or a
 * failure, and failure() returns null when there is an item, so the tests check that before taking
 * the item out. Each test builds its own values and shares nothing but the JSON helper and the
 * fixed id.
 */
#include "qel/KeyMapping/Plan/KeyMappingItem.h"
#include "qel/KeyMapping/Editor/PendingKeyCapture.h"
#include "qel/KeyMapping/Input/KeyIdentity.h"
#include "qel/KeyMapping/Plan/ImportedKeyMappingPlan.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>

using namespace qel;

namespace {

QJsonObject object(const char* json)
{
    // Text that does not parse gives an empty object here, not an error, so a typo in a literal
    // shows up only as missing members.
    return QJsonDocument::fromJson(json).object();
}

// A whole JSON member, ready to be spliced in after an opening brace. Its upper-case digits
// compare equal to lower-case ones once parsed as a QUuid.
const char* const anId = "\"id\": \"6F1C2B9E-3A41-4D0B-9B7E-0C5D2E8A1F34\"";

} // namespace

TEST(KeyMappingItemTest, NewItems)
{
    const KeyMappingItem move(KeyMappingType::move, QPointF(0.5, 0.5));
    EXPECT_EQ(move.directionBindings, defaultDirectionBindings());
    // The braces fill keyCode, windowsKey, secondKeyCode, secondWindowsKey and displayName, in
    // that order: W is Mac key 13 and Windows key 87.
    EXPECT_EQ(move.directionBindings.at(KeyMappingDirection::up),
        (KeyMappingKeyBinding { 13, 87, std::nullopt, std::nullopt, "W" }));
    EXPECT_EQ(move.directionBindings.at(KeyMappingDirection::right).keyCode, 2);
    EXPECT_EQ(move.moveRadius, 0.12);
    EXPECT_EQ(move.displayTitle(), "WASD");
    // A move item keeps its keys in the direction bindings, so its own key fields stay empty.
    EXPECT_EQ(move.keyCode, std::nullopt);
    EXPECT_EQ(move.windowsKey, std::nullopt);

    const KeyMappingItem tap(KeyMappingType::tap, QPointF(0.2, 0.3));
    EXPECT_EQ(tap.displayTitle(), "未设置");
    EXPECT_TRUE(tap.directionBindings.empty());
    EXPECT_EQ(tap.moveRadius, std::nullopt);
    EXPECT_TRUE(tap.keyIdentities().isEmpty());
    // Items of the same type at the same point still get different ids.
    EXPECT_NE(tap.id(), KeyMappingItem(KeyMappingType::tap, QPointF(0.2, 0.3)).id());
}

TEST(KeyMappingItemTest, WrittenAndReadBack)
{
    KeyMappingItem tap(KeyMappingType::tap, QPointF(0.125, 0.75));
    tap.keyCode = 56;
    tap.windowsKey = 16;
    tap.secondWindowsKey = 87;
    tap.keyDisplayName = "Shift";
    tap.actionDescription = "开火";
    KeyMappingItem move(KeyMappingType::move, QPointF(0.3, 0.6));
    move.moveRadius = 0.2;
    // With left removed, the round trip shows that a direction missing from written bindings stays
    // missing; the defaults are not merged in.
    move.directionBindings.erase(KeyMappingDirection::left);
    move.directionBindings[KeyMappingDirection::up] = { 13, 87, 56, 16, "W+Shift" };

    for (const KeyMappingItem& item : { tap, move }) {
        const QJsonObject json = item.toJson();
        const auto read = KeyMappingItem::fromJson(json);
        // The assertion ends the test before std::get, which would throw if the result held a
        // failure.
        ASSERT_EQ(failure(read), nullptr) << failure(read)->description.toStdString();
        EXPECT_EQ(std::get<KeyMappingItem>(read), item);
    }

    // Optional fields are left out when absent; bindings alternate direction and binding.
    const QJsonObject moveJson = move.toJson();
    EXPECT_FALSE(moveJson.contains("keyCode"));
    EXPECT_FALSE(moveJson.contains("actionDescription"));
    EXPECT_EQ(moveJson.value("type"), "move");
    EXPECT_EQ(moveJson.value("normalizedPoint").toArray(), (QJsonArray { 0.3, 0.6 }));
    const QJsonArray bindings = moveJson.value("directionBindings").toArray();
    // Three remaining directions take two elements each: up at 0, down at 2 and right at 4, so the
    // binding at 5 is the one for D.
    ASSERT_EQ(bindings.size(), 6);
    EXPECT_EQ(bindings.at(0), "up");
    EXPECT_EQ(bindings.at(1).toObject(),
        object(R"({"keyCode": 13, "windowsKey": 87, "secondKeyCode": 56, "secondWindowsKey": 16,
                   "displayName": "W+Shift"})"));
    EXPECT_EQ(bindings.at(2), "down");
    EXPECT_EQ(bindings.at(5).toObject(), object(R"({"keyCode": 2, "windowsKey": 68, "displayName": "D"})"));
    const QJsonObject tapJson = tap.toJson();
    // A tap still writes its bindings, as an empty array, while an absent radius is left out
    // altogether.
    EXPECT_EQ(tapJson.value("directionBindings"), QJsonValue(QJsonArray {}));
    EXPECT_EQ(tapJson.value("secondWindowsKey"), 87);
    EXPECT_FALSE(tapJson.contains("moveRadius"));
}

TEST(KeyMappingItemTest, ReadingDefaults)
{
    // The type "joystick" is accepted and read as a tap, whereas an unknown type such as "swipe"
    // fails in the next test.
    const auto joystick = KeyMappingItem::fromJson(
        object((std::string("{") + anId + R"(, "type": "joystick", "normalizedPoint": [0.2, 0.3]})").c_str()));
    ASSERT_EQ(failure(joystick), nullptr);
    const auto& tap = std::get<KeyMappingItem>(joystick);
    EXPECT_EQ(tap.type, KeyMappingType::tap);
    EXPECT_EQ(tap.displayTitle(), "未设置");
    EXPECT_TRUE(tap.directionBindings.empty());
    EXPECT_EQ(tap.moveRadius, std::nullopt);
    EXPECT_EQ(tap.id(), QUuid::fromString(QStringLiteral("6f1c2b9e-3a41-4d0b-9b7e-0c5d2e8a1f34")));
    EXPECT_EQ(tap.normalizedPoint, QPointF(0.2, 0.3));

    const auto moved = KeyMappingItem::fromJson(
        object((std::string("{") + anId + R"(, "type": "move", "normalizedPoint": [0.2, 0.3]})").c_str()));
    ASSERT_EQ(failure(moved), nullptr);
    // The defaults come in only because the whole directionBindings member is absent; the same
    // goes for the radius of 0.12.
    EXPECT_EQ(std::get<KeyMappingItem>(moved).directionBindings, defaultDirectionBindings());
    EXPECT_EQ(std::get<KeyMappingItem>(moved).moveRadius, 0.12);
}

TEST(KeyMappingItemTest, UnreadableItems)
{
    // Each body has one flaw, and @ marks where the valid id goes; the first two bodies have no @
    // because the id is what they test. 70000 does not fit the 16 bits of a Mac key code, ["up"]
    // has a direction with no binding after it, and the last binding lacks its displayName.
    const char* const bodies[] = {
        R"("type": "tap", "normalizedPoint": [0.2, 0.3])", // no id
        R"("id": "not a uuid", "type": "tap", "normalizedPoint": [0.2, 0.3])",
        R"(@, "normalizedPoint": [0.2, 0.3])", // no type
        R"(@, "type": "swipe", "normalizedPoint": [0.2, 0.3])",
        R"(@, "type": "tap")", // no point
        R"(@, "type": "tap", "normalizedPoint": [0.2])",
        R"(@, "type": "tap", "normalizedPoint": {"x": 0.2, "y": 0.3})",
        R"(@, "type": "tap", "normalizedPoint": [0.2, 0.3], "keyCode": "13")",
        R"(@, "type": "tap", "normalizedPoint": [0.2, 0.3], "keyCode": 70000)",
        R"(@, "type": "tap", "normalizedPoint": [0.2, 0.3], "windowsKey": 8.5)",
        R"(@, "type": "tap", "normalizedPoint": [0.2, 0.3], "keyDisplayName": 7)",
        R"(@, "type": "move", "normalizedPoint": [0.2, 0.3], "moveRadius": "big")",
        R"(@, "type": "move", "normalizedPoint": [0.2, 0.3], "directionBindings": ["up"])",
        R"(@, "type": "move", "normalizedPoint": [0.2, 0.3], "directionBindings": ["north", {"displayName": "W"}])",
        R"(@, "type": "move", "normalizedPoint": [0.2, 0.3], "directionBindings": ["up", {"windowsKey": 87}])",
    };
    for (const char* body : bodies) {
        std::string json = std::string("{") + body + "}";
        // A body without @ must skip the replacement, since std::string::replace throws at npos.
        // One replacement is enough, as no body has a second @.
        if (const auto at = json.find('@'); at != std::string::npos)
            json.replace(at, 1, anId);
        EXPECT_NE(failure(KeyMappingItem::fromJson(object(json.c_str()))), nullptr) << json;
    }
    // A value that is not an object fails as well, instead of reading as an item with nothing set.
    EXPECT_NE(failure(KeyMappingItem::fromJson(QJsonArray {})), nullptr);
}

TEST(KeyMappingItemTest, Titles)
{
    KeyMappingItem shift(KeyMappingType::tap, QPointF(0.5, 0.5));
    shift.keyDisplayName = "Shift";
    shift.secondWindowsKey = 87;
    // The item stores no name for the second key, so its title comes from the key number: 87 gives
    // W.
    EXPECT_EQ(shift.displayTitle(), "Shift+W");
    // A second key of 0 counts as no second key, so no "+VK0" is appended.
    shift.secondWindowsKey = 0;
    EXPECT_EQ(shift.displayTitle(), "Shift");
    // 300 is outside the table and gets its fallback name, and the cleared first name reads as not
    // set, yet both parts are still joined.
    shift.secondWindowsKey = 300;
    shift.keyDisplayName.clear();
    EXPECT_EQ(shift.tapKeyTitle(), "未设置+VK300");

    KeyMappingItem move(KeyMappingType::move, QPointF(0.5, 0.5));
    move.directionBindings.erase(KeyMappingDirection::left);
    move.directionBindings[KeyMappingDirection::down].displayName = "↓";
    // A direction without a binding is still titled with its default key, though the binding
    // itself stays absent.
    EXPECT_EQ(move.moveKeyTitles().at(KeyMappingDirection::left), "A");
    // Titles run up, left, down, right, giving W, A, ↓, D; the order differs from that of the
    // written bindings, where down follows up.
    EXPECT_EQ(move.displayTitle(), "WA↓D");
    move.keyDisplayName = "ignored";
    EXPECT_EQ(move.displayTitle(), "WA↓D");
}

TEST(KeyMappingItemTest, KeyIdentities)
{
    KeyMappingItem tap(KeyMappingType::tap, QPointF(0.5, 0.5));
    // Windows key 0 does not identify a key here, so the identity falls back to Mac key code 50
    // and becomes "m50". Once windowsKey is 16, "w16" takes its place and the Mac code is no
    // longer used.
    tap.windowsKey = 0;
    tap.keyCode = 50;
    EXPECT_EQ(tap.keyIdentities(), (QSet<QString> { "m50" }));
    tap.windowsKey = 16;
    tap.secondWindowsKey = 87;
    EXPECT_EQ(tap.keyIdentities(), (QSet<QString> { "w16", "w87" }));
    tap.secondWindowsKey = 0;
    EXPECT_EQ(tap.keyIdentities(), (QSet<QString> { "w16" }));

    // Each key of a binding falls back by itself: the first has no Windows key and the second has
    // 0, so both are named by their Mac codes.
    const KeyMappingKeyBinding binding { 13, std::nullopt, 56, 0, "W+Shift" };
    EXPECT_EQ(binding.keyIdentities(), (QSet<QString> { "m13", "m56" }));
    EXPECT_EQ(KeyMappingKeyBinding {}.keyIdentities(), QSet<QString> {});

    const CapturedKey w { 13, 87, "W" };
    const CapturedKey shiftKey { 56, 16, "Shift" };
    const CapturedKey f1WithoutWindowsKey { 122, std::nullopt, "F1" };
    // A captured key treats 0 differently from an item or a binding: its identity is "w0", not
    // "m50". Only a Windows key that is absent, as for F1 above, falls back to the Mac code.
    const CapturedKey zeroWindowsKey { 50, 0, "`" };
    EXPECT_EQ(keySignature({ w, shiftKey }), "w16+w87");
    // The signature does not depend on the order of the keys, so W then Shift equals Shift then W.
    // The display text below keeps the order given.
    EXPECT_EQ(keySignature({ shiftKey, w }), "w16+w87");
    EXPECT_EQ(keyIdentity(f1WithoutWindowsKey), "m122");
    EXPECT_EQ(keyIdentity(zeroWindowsKey), "w0");
    EXPECT_EQ(keyIdentitySet({ w, f1WithoutWindowsKey }), (QSet<QString> { "w87", "m122" }));
    EXPECT_EQ(keyDisplayText({ w, shiftKey }), "W+Shift");
}

TEST(KeyMappingItemTest, PlanIdentifiersAndSlots)
{
    ImportedKeyMappingPlan plan;
    plan.fileName = "com.a.game_night.kmp";
    plan.source = KeyMappingPlanSource::custom;
    // The identifier puts the source before the unchanged file name, so the same file under two
    // sources gives two identifiers.
    EXPECT_EQ(plan.identifier(), "custom|com.a.game_night.kmp");
    plan.source = KeyMappingPlanSource::packageConfigs;
    EXPECT_EQ(plan.identifier(), "packageConfigs|com.a.game_night.kmp");
    EXPECT_EQ(keyMappingPlanSourceFromRawValue("custom"), KeyMappingPlanSource::custom);
    // Raw values match by exact case.
    EXPECT_EQ(keyMappingPlanSourceFromRawValue("Custom"), std::nullopt);

    const QUuid id = QUuid::createUuid();
    // Without a direction the capture belongs to the item's tap slot; with one, as below, it
    // belongs to that direction's binding.
    const PendingKeyCapture tapCapture { id, std::nullopt, {} };
    const PendingKeyCapture upCapture { id, KeyMappingDirection::up, {} };
    EXPECT_EQ(tapCapture.slot(), KeyMappingSlot::tap(id));
    EXPECT_TRUE(tapCapture.slot().isTap());
    EXPECT_EQ(upCapture.slot(), KeyMappingSlot::directionBinding(id, KeyMappingDirection::up));
    EXPECT_NE(upCapture.slot(), KeyMappingSlot::directionBinding(id, KeyMappingDirection::down));
    EXPECT_NE(tapCapture.slot(), upCapture.slot());
}

// The edit popover names each direction button by its slot; the capture action reads it back.
TEST(KeyMappingItemTest, SlotsNamedByControls)
{
    const QUuid id = QUuid::fromString(QStringLiteral("6F1C2B9E-3A41-4D0B-9B7E-0C5D2E8A1F34"));
    // The id is written in upper case without braces, unlike QUuid's own default text, which is
    // lower case with braces.
    EXPECT_EQ(KeyMappingSlot::directionBinding(id, KeyMappingDirection::left).controlIdentifier(),
        "6F1C2B9E-3A41-4D0B-9B7E-0C5D2E8A1F34|left");
    EXPECT_EQ(KeyMappingSlot::tap(id).controlIdentifier(), "6F1C2B9E-3A41-4D0B-9B7E-0C5D2E8A1F34");

    struct Case {
        const char* identifier;
        std::optional<KeyMappingSlot> slot;
    };
    // The id decides whether there is a slot at all, and the rest only which one. After a readable
    // id, a suffix that is empty, in the wrong case or more than one direction gives the tap slot;
    // "up|down" is not split further. Without a readable id the result is empty, even when "up"
    // follows.
    const Case cases[] = {
        { "6F1C2B9E-3A41-4D0B-9B7E-0C5D2E8A1F34|up", KeyMappingSlot::directionBinding(id, KeyMappingDirection::up) },
        { "6f1c2b9e-3a41-4d0b-9b7e-0c5d2e8a1f34|right",
            KeyMappingSlot::directionBinding(id, KeyMappingDirection::right) },
        { "6F1C2B9E-3A41-4D0B-9B7E-0C5D2E8A1F34", KeyMappingSlot::tap(id) },
        { "6F1C2B9E-3A41-4D0B-9B7E-0C5D2E8A1F34|", KeyMappingSlot::tap(id) },
        { "6F1C2B9E-3A41-4D0B-9B7E-0C5D2E8A1F34|Up", KeyMappingSlot::tap(id) },
        { "6F1C2B9E-3A41-4D0B-9B7E-0C5D2E8A1F34|up|down", KeyMappingSlot::tap(id) },
        { "not-a-uuid|up", std::nullopt },
        { "|up", std::nullopt },
        { "", std::nullopt },
    };
    for (const Case& c : cases)
        EXPECT_EQ(KeyMappingSlot::fromControlIdentifier(QString::fromUtf8(c.identifier)), c.slot) << c.identifier;
}
