/*
 * Pins down the text exchanged between a web page and native code, in both directions. Incoming
 * JSON goes through Web2NativeMessage::fromJsonString, which yields a record or nothing, and
 * deviceId() then reads a number out of that record's data. Outgoing records become JSON through
 * toJSONString, and javaScriptCall wraps that same JSON in a call to window.receiveNativeMessage.
 * Two further lists fix the type strings and their order. The cases are mostly tables of input and
 * expected result, so a new rule usually means a new row.
 */
#include "qel/Web/Native2WebMessage.h"
#include "qel/Web/Native2WebMessageType.h"
#include "qel/Web/Web2NativeMessage.h"
#include "qel/Web/Web2NativeMessageType.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace qel;

namespace {
// Adjacent literals join with nothing between them, so each piece of a list below needs its
// trailing space. Without it the last word of one piece and the first of the next would merge, and
// the count of 69 or 40 would come out one short.
QStringList lines(const char* text)
{
    return QString::fromUtf8(text).split(QLatin1Char(' '), Qt::SkipEmptyParts);
}
} // namespace

TEST(MessageTypeTablesTest, TypeStringsInTheirFixedOrder)
{
    // Position counts as much as spelling: entry i here must equal the raw value of entry i in the
    // table, letter for letter. Some strings, such as window-max and batch-control-status, occur
    // in both directions, so a string alone does not tell which way a message goes.
    const QStringList web2Native = lines(
        "write-local-log batch-request-install query-transfile-task batch-request-preview batch-control-status "
        "batch-control start-update download-update open-browser page-loaded window-min window-max window-normal "
        "window-close updata-token add-cloundphone request-delete-cloundphone cloudphone-open "
        "cloudphone-open-at-exist close-all-cloudphone close-select-cloudphone more-cloudphone-open request-adb set "
        "mac-get debug-inspect debug-change-url request-deivce-application control-deivce-application open-log "
        "open-shoot request-open-dir loginState showWindFrame open-upload start-upload close-upload "
        "request-upload-log request-upload-del-item client-clipboardData request-can-open-prev "
        "request-can-open-max-prev request-has-open-prev arrange-cloundphone local-preview-path open-notice "
        "current-page update-cloudphone-userstatus domain-whitelist encrypt decrypt shield-title-dbclick "
        "keyboard-plan c-tips request-cancel-dev-authorize request-start-macro-record request-start-macro-command "
        "request-stop-macro-command request-open-macro-record-video request-delete-macro-command "
        "request-macro-record-is-exist output-macro-record input-macro-record download-macro-record "
        "upload-macro-record request-open-new-window from-main-to-child from-child-to-main change-wnd-size");
    const QStringList native2Web = lines(
        "response-adb batch-response-install response-query-transfile-task batch-response-preview "
        "batch-control-status open-upload response-deivce-application download-update-progress restart-device "
        "response-updata-token response-token-auth-fail window-max window-normal upload-detail upload-progress "
        "upload-complete obs-upload-fail upload-state press-title release-key upload-log "
        "response-showWindow-shortcut-key response-show-message-box adb-launcher-changeImage notify-power-suspend "
        "notify-power-resumeAutomatic show-keyboard-select-plan notify-open-new-cloudphone "
        "notify-cancel-dev-authorize notify-stop-macro-record notify-stop-macro from-main-to-macro "
        "from-macro-to-main response-input-macro-record response-download-macro-record "
        "upload-macro-record-complete response-macro-record-is-exist response-file-dir response-report-event "
        "response-mac-get");
    // The sizes are asserted, not merely expected, because the loops below index up to 69 and 40
    // and would run past the end of a shorter list.
    ASSERT_EQ(web2Native.size(), 69);
    ASSERT_EQ(native2Web.size(), 40);
    ASSERT_EQ(allWeb2NativeMessageTypes().size(), 69u);
    ASSERT_EQ(allNative2WebMessageTypes().size(), 40u);
    for (int i = 0; i < 69; ++i)
        EXPECT_EQ(rawValue(allWeb2NativeMessageTypes()[static_cast<size_t>(i)]), web2Native[i]) << i;
    for (int i = 0; i < 40; ++i)
        EXPECT_EQ(rawValue(allNative2WebMessageTypes()[static_cast<size_t>(i)]), native2Web[i]) << i;
}

// A rejected text needs only the first two members. The defaults also serve accepted texts: a
// message without data is expected to carry an empty object, and one without a usable macrequestid
// to carry none.
struct ParseCase {
    const char* json;
    bool parses;
    const char* type = "";
    std::optional<QString> macrequestid = std::nullopt;
    const char* data = "{}"; // compact JSON of the expected data
};

TEST(Web2NativeMessageTest, ParsesThePagesText)
{
    // The type must be a string but is otherwise kept as sent, so "SET" and " set " both parse,
    // with case and spaces intact. A macrequestid counts only as a string: "7" is kept, while 7
    // and null leave it unset and the message still parses. Explicit null data stays null and does
    // not turn into the empty object used for absent data.
    const QList<ParseCase> cases = {
        { R"({"type":"set"})", true, "set" },
        { R"({"type":"set","data":null})", true, "set", std::nullopt, "null" },
        { R"({"type":"mac-get","macrequestid":7,"data":{"k":"v"}})", true, "mac-get", std::nullopt, R"({"k":"v"})" },
        { R"({"type":"mac-get","macrequestid":"7","data":[1,"2"]})", true, "mac-get", QString("7"), R"([1,"2"])" },
        { R"({"type":"SET","data":"x","other":1})", true, "SET", std::nullopt, R"("x")" },
        { R"({"type":" set ","data":false})", true, " set ", std::nullopt, "false" },
        { R"({"type":"set","macrequestid":null,"data":3.5})", true, "set", std::nullopt, "3.5" },
        { R"({"type":5})", false },
        { R"({"type":null})", false },
        { R"({"data":{}})", false },
        { R"([{"type":"set"}])", false },
        { R"("set")", false },
        { R"({"type":"set")", false },
        { R"({"type":"set"} trailing)", false },
        { "not json", false },
        { "", false },
    };
    for (const ParseCase& c : cases) {
        const auto message = Web2NativeMessage::fromJsonString(QString::fromUtf8(c.json));
        ASSERT_EQ(message.has_value(), c.parses) << c.json;
        if (!message)
            continue;
        EXPECT_EQ(message->type, QString::fromUtf8(c.type)) << c.json;
        EXPECT_EQ(message->macrequestid, c.macrequestid) << c.json;
        // A QJsonDocument has an array or an object at its root, so the expected value is wrapped
        // in brackets and taken out again. That lets scalars share the path: 3.5 is parsed as
        // [3.5] and read from index 0.
        const QJsonValue expected = QJsonDocument::fromJson(QByteArray("[") + c.data + "]").array().at(0);
        EXPECT_EQ(message->data, expected) << c.json;
    }
}

TEST(Web2NativeMessageTest, DeviceIdIsAnIntegerOfTheData)
{
    // Both spellings of the key are tried, deviceId first, and a value that is not an integer
    // falls through to the other: "12" beside 7 gives 7. JSON numbers are judged by value, so 12.0
    // passes and 12.5 does not, and 1e300 is refused as it lies outside qint64. 9007199254740992
    // is 2^53, up to which a double holds each integer exactly.
    const QList<std::pair<const char*, std::optional<qint64>>> cases = {
        { R"({"deviceId":12})", 12 },
        { R"({"deviceid":12})", 12 },
        { R"({"deviceId":"12","deviceid":7})", 7 },
        { R"({"deviceId":12.5})", std::nullopt },
        { R"({"deviceId":12.0})", 12 },
        { R"({"deviceId":-3})", -3 },
        { R"({"deviceId":true})", std::nullopt },
        { R"({"deviceId":true,"deviceid":false})", std::nullopt },
        { R"({"deviceId":null,"deviceid":4})", 4 },
        { R"({"deviceId":1e300})", std::nullopt },
        { R"({"deviceId":9007199254740992})", 9007199254740992 },
        { R"({"deviceId":"12"})", std::nullopt },
        { R"([12])", std::nullopt },
        { R"("12")", std::nullopt },
        { R"({})", std::nullopt },
    };
    for (const auto& [data, expected] : cases) {
        const auto message
            = Web2NativeMessage::fromJsonString(QString(R"({"type":"cloudphone-open","data":%1})").arg(data));
        ASSERT_TRUE(message) << data;
        EXPECT_EQ(message->deviceId(), expected) << data;
    }
}

TEST(Native2WebMessageTest, UnsetMembersAreLeftOut)
{
    // Parsing the text back makes the comparison independent of key order. value() throws if no
    // text was produced, which fails the test.
    const auto json = [](const Native2WebMessage& m) {
        return QJsonDocument::fromJson(m.toJSONString().value().toUtf8()).object();
    };
    const QJsonObject bare = json(Native2WebMessage("upload-log"));
    EXPECT_EQ(bare, (QJsonObject { { "type", "upload-log" }, { "data", QJsonObject() } }));
    EXPECT_FALSE(bare.contains("macrequestid"));
    EXPECT_FALSE(bare.contains("deviceId"));

    // A deviceId of 0 is still written: what counts is whether the member was set, not whether its
    // value is zero.
    const QJsonObject full = json(Native2WebMessage("response-adb", QString("r"), QJsonArray { 1 }, 0));
    EXPECT_EQ(full,
        (QJsonObject {
            { "type", "response-adb" }, { "macrequestid", "r" }, { "data", QJsonArray { 1 } }, { "deviceId", 0 } }));
    // The exact text can be compared here because QJsonObject keeps its keys sorted, which puts
    // data before type.
    EXPECT_EQ(
        Native2WebMessage("t", std::nullopt, QJsonValue::Null).toJSONString(), QString(R"({"data":null,"type":"t"})"));
    // Compact text: no white space the writer could leave out.
    EXPECT_FALSE(Native2WebMessage("a b", std::nullopt, QJsonObject { { "k", "v w" } }).toJSONString()->contains(": "));
}

TEST(Native2WebMessageTest, ValuesJsonCannotCarryGiveNoText)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // Bad numbers also sit inside an array and two objects deep, so checking only the top-level
    // value would not be enough. Qt's own writer would turn NaN and infinity into null, and the
    // page would then receive a value nobody sent.
    const QList<QJsonValue> invalid
        = { QJsonValue(nan), QJsonValue(inf), QJsonValue(-inf), QJsonArray { 1, QJsonValue(nan) },
              QJsonObject { { "a", QJsonObject { { "b", inf } } } }, QJsonValue(QJsonValue::Undefined) };
    for (const QJsonValue& data : invalid) {
        const Native2WebMessage message("upload-progress", std::nullopt, data);
        EXPECT_FALSE(message.toJSONString().has_value());
        EXPECT_FALSE(message.javaScriptCall().has_value());
    }
    // Large but finite: 1e308 is still below the largest double, about 1.8e308, so size alone must
    // not cause a refusal.
    EXPECT_TRUE(Native2WebMessage("upload-progress", std::nullopt, QJsonValue(1e308)).toJSONString().has_value());
}

TEST(Native2WebMessageTest, TheScriptHandsOverTheJsonTextUnchanged)
{
    // The name mixes characters that matter to JSON, to the single-quoted literal or to both. JSON
    // already writes the line break as a backslash and an n, so the script must double that
    // backslash; otherwise JavaScript would turn it back into a raw line break inside a JSON
    // string.
    const Native2WebMessage message(
        "response-adb", std::nullopt, QJsonObject { { "name", QString::fromUtf8("it's a \\ \"test\"\n\r设备") } });
    const QString json = message.toJSONString().value();
    const QString script = message.javaScriptCall().value();
    ASSERT_TRUE(script.startsWith("window.receiveNativeMessage('"));
    ASSERT_TRUE(script.endsWith("')"));
    // Undo the single-quoted literal's escapes: \\ \' \n \r, nothing else.
    const QString literal = script.mid(29, script.size() - 31);
    QString decoded;
    // Walks the literal as a JavaScript engine would. An escaped character is consumed together
    // with its backslash, so a quote that reaches the check at the top of the loop is an unescaped
    // one that would end the literal early.
    for (qsizetype i = 0; i < literal.size(); ++i) {
        const QChar c = literal[i];
        ASSERT_NE(c, QChar('\'')) << "unescaped quote at " << i;
        ASSERT_NE(c, QChar('\n'));
        if (c != QChar('\\')) {
            decoded += c;
            continue;
        }
        const QChar n = literal[++i];
        decoded += n == 'n' ? QChar('\n') : n == 'r' ? QChar('\r') : n;
    }
    EXPECT_EQ(decoded, json);
}
