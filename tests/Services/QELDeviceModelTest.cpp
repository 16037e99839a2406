/*
 * Pins the JSON form of QELDeviceModel in both directions, along with the raw-value lookup of
 * FileType. Decoding goes through one helper that returns a Result, which a test either probes
 * with failure() or opens with std::get. Encoding is compared as exact text, so key order, key
 * spelling and the omission of absent members are all fixed here.
 */
#include "qel/Services/QELDeviceModel.h"
#include "qel/Services/FileType.h"

#include <gtest/gtest.h>

using namespace qel;

namespace {

// Hands the Result back unopened so that callers can test for failure; std::get for the model
// throws if decoding failed.
Result<QELDeviceModel> decodeText(const char* text)
{
    return JSONDecoding::decode<QELDeviceModel>(QByteArray(text));
}

} // namespace

TEST(QELDeviceModelTest, DecodeTable)
{
    const struct {
        const char* json;
        bool ok;
    } cases[] = {
        { "{}", true },
        { R"({"lock":true})", true },
        { R"({"lock":null})", true },
        { R"({"lock":1})", false },
        { R"({"deviceId":"12"})", false },
        { R"({"remainTime":1.5})", false },
        { R"({"alias":3})", false },
        { R"({"pushStatus":"x","isSelected":"y"})", true }, // local members are not decoded
        { "[]", false },
    };
    // failure() is falsy on success, hence the negation. Null counts as absent, but a wrong type
    // fails the whole record: 1 is not taken as true, and 1.5 is not cut to 1.
    for (const auto& c : cases)
        EXPECT_EQ(!failure(decodeText(c.json)), c.ok) << c.json;

    EXPECT_EQ(std::get<QELDeviceModel>(decodeText(R"({"deviceId":12})")).deviceID, 12);
    // A key spelled like the C++ member is ignored as unknown, not rejected, so decoding succeeds
    // and the member stays empty.
    EXPECT_EQ(std::get<QELDeviceModel>(decodeText(R"({"deviceID":12})")).deviceID, std::nullopt);
    EXPECT_EQ(std::get<QELDeviceModel>(decodeText(R"({"groupId":4})")).groupID, 4);
    EXPECT_EQ(std::get<QELDeviceModel>(decodeText(R"({"groupID":4})")).groupID, std::nullopt);
    EXPECT_EQ(std::get<QELDeviceModel>(decodeText(R"({"lock":null})")).lock, std::nullopt);
}

TEST(QELDeviceModelTest, EncodesPresentCodedMembersInKeyOrder)
{
    // Keys come in exactly the reverse of the encoding order, and the values carry their encoded
    // position (note is n1, msgId is 26), so a swapped pair would show in the text.
    const Result<QELDeviceModel> decoded = decodeText(R"({
        "msgId": 26, "lendRemainTime": 25, "borrowRemainTime": 24, "borrowEndTime": "t23", "lendEndTime": "t22",
        "root": 21, "autopay": 20, "maintainRenew": 19, "maintainStatus": 18, "maintainInfo": "m17",
        "useStatus": 16, "lenderUid": "u15", "groupName": "g14", "uid": "u13", "startTime": "t12",
        "remainTime": 11, "alias": "a10", "groupId": 9, "expireTime": "t8", "endTime": "t7",
        "deviceStatusDesc": "d6", "deviceStatus": 5, "deviceId": 4, "cardType": 3, "lock": false, "note": "n1"})");
    ASSERT_FALSE(failure(decoded)) << failure(decoded)->description.toStdString();
    QELDeviceModel model = std::get<QELDeviceModel>(decoded);
    EXPECT_EQ(model.pushStatus, 0);
    EXPECT_FALSE(model.isSelected || model.beAuthorized || model.delayLoadSnapshot);
    // The local members get non-default values so that any of them leaking into the JSON would
    // break the comparison.
    model.pushStatus = 3;
    model.isSelected = model.beAuthorized = model.delayLoadSnapshot = true;
    EXPECT_EQ(model.toJson(),
        R"({"note":"n1","lock":false,"cardType":3,"deviceId":4,"deviceStatus":5,"deviceStatusDesc":"d6",)"
        R"("endTime":"t7","expireTime":"t8","groupId":9,"alias":"a10","remainTime":11,"startTime":"t12",)"
        R"("uid":"u13","groupName":"g14","lenderUid":"u15","useStatus":16,"maintainInfo":"m17",)"
        R"("maintainStatus":18,"maintainRenew":19,"autopay":20,"root":21,"lendEndTime":"t22",)"
        R"("borrowEndTime":"t23","borrowRemainTime":24,"lendRemainTime":25,"msgId":26})");

    QELDeviceModel sparse;
    sparse.groupID = 2;
    sparse.pushStatus = 9;
    EXPECT_EQ(sparse.toJson(), R"({"groupId":2})");
    EXPECT_EQ(QELDeviceModel().toJson(), "{}");
}

TEST(QELDeviceModelTest, FileTypeFromRawValue)
{
    EXPECT_EQ(fileTypeFromRawValue(0), FileType::all);
    EXPECT_EQ(fileTypeFromRawValue(1), FileType::app);
    EXPECT_EQ(fileTypeFromRawValue(2), FileType::picture);
    EXPECT_EQ(fileTypeFromRawValue(3), FileType::document);
    // Only 0 to 3 map to a type; neighbours on both sides give nullopt instead of being clamped.
    EXPECT_EQ(fileTypeFromRawValue(4), std::nullopt);
    EXPECT_EQ(fileTypeFromRawValue(-1), std::nullopt);
}
