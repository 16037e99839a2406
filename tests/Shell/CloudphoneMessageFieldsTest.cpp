/*
 * Checks how JSON from web messages is turned into device options, id text and number lists, and
 * which fields are left out when a message is described as text. Two helpers turn literal JSON
 * into Qt values, and the tests pass those to the parsers, mostly row by row from tables. Input
 * that breaks a rule must give an empty optional instead of a default or a partial result, while
 * an empty list counts as a good result. Redaction is compared as complete output text, so key
 * order matters as well.
 */
#include "qel/Shell/CloudphoneMessageFields.h"
#include "qel/Platform/Json.h"
#include "qel/Shell/RedactedDescription.h"

#include <gtest/gtest.h>

using namespace qel;
using namespace qel::CloudphoneMessageFields;

namespace {
// The parse result is dereferenced without a check, so callers must pass valid JSON. Text that
// parses to something other than an object would come back as an empty object.
QJsonObject object(const char* json)
{
    return Json::parse(QByteArray(json))->toObject();
}
QJsonValue value(const char* json)
{
    return *Json::parse(QByteArray(json));
}
} // namespace

TEST(CloudphoneMessageFields, DeviceOptionsTable)
{
    struct Case {
        const char* entry;
        std::optional<int> port; // none: no options
    };
    // The rows fix the port range at 1 to 65535 and put numbers and text under the same limits. A
    // whole number written as 5555.0 passes and 5555.5 does not; "+80" gives 80, but a leading
    // space is refused.
    const Case cases[] = {
        { R"({"ip":"10.0.0.1","port":5555})", 5555 },
        { R"({"ip":"10.0.0.1","port":"5555"})", 5555 },
        { R"({"ip":"10.0.0.1","port":"+80"})", 80 },
        { R"({"ip":"10.0.0.1","port":1})", 1 },
        { R"({"ip":"10.0.0.1","port":65535})", 65535 },
        { R"({"ip":"10.0.0.1","port":5555.0})", 5555 },
        { R"({"ip":"10.0.0.1","port":0})", std::nullopt },
        { R"({"ip":"10.0.0.1","port":70000})", std::nullopt },
        { R"({"ip":"10.0.0.1","port":"70000"})", std::nullopt },
        { R"({"ip":"10.0.0.1","port":"-1"})", std::nullopt },
        { R"({"ip":"10.0.0.1","port":"abc"})", std::nullopt },
        { R"({"ip":"10.0.0.1","port":" 5555"})", std::nullopt },
        { R"({"ip":"10.0.0.1","port":"55.5"})", std::nullopt },
        { R"({"ip":"10.0.0.1","port":"99999999999999999999"})", std::nullopt },
        { R"({"ip":"10.0.0.1","port":5555.5})", std::nullopt },
        { R"({"ip":"10.0.0.1","port":true})", std::nullopt },
        { R"({"ip":"10.0.0.1"})", std::nullopt },
        { R"({"ip":"","port":5555})", std::nullopt },
        { R"({"ip":7,"port":5555})", std::nullopt },
        { R"({"port":5555})", std::nullopt },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry);
        const auto options = parseDeviceOptions(object(c.entry));
        // ASSERT stops the test on a mismatch, so the dereferences below run only when options are
        // both expected and present.
        ASSERT_EQ(options.has_value(), c.port.has_value());
        if (!options)
            continue;
        EXPECT_EQ(options->hostStr, QStringLiteral("10.0.0.1"));
        EXPECT_EQ(options->port, c.port);
        EXPECT_EQ(options->connectType, CloudPhoneCommunicator::DeviceConnectType::udp);
    }
}

TEST(CloudphoneMessageFields, DeviceIDTextTable)
{
    // Numbers become their own text, so "abc" and 42 are both usable ids. Empty text counts as no
    // id, just like a boolean, null or an object.
    const std::pair<const char*, std::optional<QString>> cases[] = {
        { R"("abc")", QStringLiteral("abc") },
        { R"("")", std::nullopt },
        { "42", QStringLiteral("42") },
        { "-7", QStringLiteral("-7") },
        { "1.5", QStringLiteral("1.5") },
        { "true", std::nullopt },
        { "null", std::nullopt },
        { "{}", std::nullopt },
    };
    for (const auto& [json, expected] : cases) {
        SCOPED_TRACE(json);
        EXPECT_EQ(deviceIDText(value(json)), expected);
    }
    // batch-control reads "deviceid" when "deviceId" gives no text, whatever the reason.
    EXPECT_EQ(entryDeviceIDText(object(R"({"deviceId":"","deviceid":9})")), QStringLiteral("9"));
    EXPECT_EQ(entryDeviceIDText(object(R"({"deviceId":false})")), std::nullopt);
}

TEST(CloudphoneMessageFields, ListsFailOnOneBadElement)
{
    EXPECT_EQ(intList(value("[1,2,3]")), (QList<qint64> { 1, 2, 3 }));
    // An empty array must stay distinguishable from a failure, so it yields an empty list and not
    // an empty optional.
    EXPECT_EQ(intList(value("[]")), QList<qint64> {});
    EXPECT_EQ(intList(value(R"([1,"2"])")), std::nullopt);
    EXPECT_EQ(intList(value("[1,2.5]")), std::nullopt);
    EXPECT_EQ(intList(value(R"({"a":1})")), std::nullopt);
    EXPECT_EQ(listText({ 1, 2, 3 }), QStringLiteral("[1, 2, 3]"));
    EXPECT_EQ(listText({}), QStringLiteral("[]"));
}

TEST(RedactedDescription, LeavesOutSecretsAtAnyDepth)
{
    // "Sign" and "TOKEN" check that key case is ignored, and "sign" sits inside an array inside an
    // object. "tokenCount" must survive, which rules out matching on part of a key.
    const QJsonValue data = value(R"({"userInfo":{"uid":"u1","token":"T0K"},"Sign":"S1",
        "deviceArr":[{"deviceId":1,"auth_params":"AP","nested":{"TOKEN":"T2","list":[{"sign":"S2","keep":1}]}}],
        "tokenCount":3})");
    const QString text = redactedDescription(data);
    // The key names carry their quotes here, since a bare token would also match the tokenCount
    // key that stays.
    for (const char* secret : { "T0K", "S1", "AP", "T2", "S2", "\"token\"", "\"sign\"", "auth_params" })
        EXPECT_FALSE(text.contains(QLatin1String(secret), Qt::CaseInsensitive))
            << secret << " in " << text.toStdString();
    // QJsonObject keeps its keys sorted, so deviceArr comes first although userInfo was written
    // first. Objects that lose a field stay in place with what remains.
    EXPECT_EQ(text,
        QStringLiteral(R"({"deviceArr":[{"deviceId":1,"nested":{"list":[{"keep":1}]}}],"tokenCount":3,)"
                       R"("userInfo":{"uid":"u1"}})"));

    Web2NativeMessage message { QStringLiteral("batch-request-preview"), QStringLiteral("r1"),
        value(R"({"quality":"x","token":"T"})") };
    EXPECT_EQ(redactedDescription(message),
        QStringLiteral(R"({"data":{"quality":"x"},"macrequestid":"r1","type":"batch-request-preview"})"));
}
