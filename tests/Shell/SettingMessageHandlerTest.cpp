/*
 * Exercises how set and mac-get messages store and return settings, with special treatment for two
 * login keys, whose text is sealed before it is stored and whose values also sign a user in or
 * out. Requests go straight to the handler, and results are read from the settings, the user
 * storage, the SDK control's device records, the captured lines and the page. The effects of set
 * can be checked at once, whereas a mac-get reply comes later, so macGet waits for it. The last
 * test decodes user records without the fixture.
 */
#include "qel/Shell/SettingMessageHandler.h"
#include "qel/Shell/LenientUserDecoding.h"
#include "qel/Shell/LoginSettingCipher.h"
#include "tests/Shell/ShellFixture.h"

#include "qel/Platform/NotificationCenter.h"
#include "qel/Platform/NotificationName.h"

#include <QFile>
#include <QJsonArray>

using namespace qel;
using namespace qel::test;

namespace {

class SettingMessageHandlerTest : public ShellFixture {
protected:
    // An empty optional leaves the member out, which is not the same as JSON null: in the table
    // below, absent values store empty text while a null stores nothing.
    void set(const QString& key, const std::optional<QJsonValue>& value)
    {
        QJsonObject data { { "key", key } };
        if (value)
            data.insert("value", *value);
        handler.handle(message("set", data));
    }
    // The value of "response-mac-get", or none when no reply came.
    std::optional<QString> macGet(const QString& key)
    {
        // The count taken before the request tells a new reply from older ones, so a test can call
        // this repeatedly. The requestid is built from the key and must come back unchanged, which
        // ties the reply to this request.
        const auto before = page.messages.size();
        handler.handle(message("mac-get", QJsonObject { { "key", key }, { "requestid", "r-" + key } }));
        waitUntil([&] { return page.messages.size() > before; }, 2000);
        if (page.messages.size() == before)
            return std::nullopt;
        const QJsonObject reply = page.messages.last();
        EXPECT_EQ(reply.value("type").toString(), "response-mac-get");
        EXPECT_FALSE(reply.contains("macrequestid"));
        EXPECT_EQ(reply.value("data").toObject().value("requestid").toString(), "r-" + key);
        return reply.value("data").toObject().value("value").toString();
    }
    std::optional<QJDomesticUser> storedUser() const { return storage.loadEncrypted(WUVUserTool::userDataFile()); }

    // The base fixture is built before this member and torn down after it, so the objects passed
    // here outlive the handler.
    SettingMessageHandler handler { settings, userTool, *communicator, sender };
};

// Token and sign contain the word SECRET so that a test can search the settings file and the
// captured lines for it.
const QJsonObject userRecord { { "uid", "u-42" }, { "token", "tok-SECRET-1" }, { "sign", "sign-SECRET-1" } };

// stored is what the settings must hold afterwards; none means the value was refused and the key
// stays unset.
struct SetCase {
    const char* key;
    std::optional<QJsonValue> value;
    std::optional<QString> stored;
};

TEST_F(SettingMessageHandlerTest, SetStoresWhatTheKeyAccepts)
{
    // What is accepted depends on the key. close-panel takes a list and sync-time an object, both
    // kept as compact JSON with members sorted by name, so b, a is stored as a, b.
    // cloudphone-muted, cloudphone-size and the page's own keys refuse such values, and the
    // numbers tried are refused too.
    const std::vector<SetCase> cases {
        { "close-panel", QJsonValue("min"), QString("min") },
        { "close-panel", QJsonArray { 1, "a" }, QString("[1,\"a\"]") },
        { "close-panel", QJsonValue(3), std::nullopt },
        { "close-panel", QJsonValue(QJsonValue::Null), std::nullopt },
        { "sync-time", QJsonObject { { "b", 2 }, { "a", "x" } }, QString("{\"a\":\"x\",\"b\":2}") },
        { "frontend-arrange-cloundphone", std::nullopt, QString("") },
        { "cloudphone-muted", QJsonValue("1"), QString("1") },
        { "cloudphone-muted", QJsonObject { { "a", 1 } }, std::nullopt },
        { "summarized-mode", QJsonValue("on"), QString("on") },
        { "cloudphone-size", QJsonArray { 1 }, std::nullopt },
        { "page/own key", QJsonValue("v"), QString("v") },
        { "page/own key 2", QJsonValue(7), std::nullopt },
        { "page/own key 3", QJsonObject { { "a", 1 } }, std::nullopt },
        { "page/own key 4", std::nullopt, QString("") },
    };
    for (const SetCase& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " " + (c.value ? Json::compact(*c.value).toStdString() : "absent"));
        // Keys repeat in the table, so the previous value is cleared first; otherwise the list
        // stored by the second case could still be there when the third expects nothing.
        settings.set(std::nullopt, QString(c.key));
        set(c.key, c.value);
        EXPECT_EQ(settings.string(QString(c.key)), c.stored);
        // The line is due for refused values as well, as for page/own key 2 with 7.
        EXPECT_TRUE(capture.contains(QString("⚙️ 设置: ") + c.key + " = "));
    }
    EXPECT_TRUE(capture.contains("  静音设置: 1"));
    EXPECT_TRUE(capture.contains("🔍 获取: "));
}

TEST_F(SettingMessageHandlerTest, IncompleteRequestsOnlyWriteTheirLine)
{
    handler.handle(message("set", QJsonObject { { "key", 5 }, { "value", "v" } }));
    handler.handle(message("set", QJsonArray { "key", "value" }));
    EXPECT_EQ(capture.lines().count("❌ 设置参数不完整"), 2);

    handler.handle(message("mac-get", QJsonObject { { "key", "close-panel" } }));
    handler.handle(message("mac-get", QJsonObject { { "requestid", "r" } }));
    handler.handle(message("mac-get", QJsonObject { { "key", "close-panel" }, { "requestid", 1 } }));
    // A missing requestid, a missing key and a numeric requestid each count as incomplete.
    EXPECT_EQ(capture.lines().count("❌ 获取参数不完整"), 3);
    // Replies are delivered later, so some time must pass before an empty page shows that none was
    // sent.
    spin(50);
    EXPECT_TRUE(page.messages.isEmpty());
}

TEST_F(SettingMessageHandlerTest, MacGetAnswersTheStoredTextOrEmpty)
{
    // An unknown key is still answered, with empty text; no reply at all would make macGet return
    // none and fail here.
    EXPECT_EQ(macGet("never-set"), QString(""));
    EXPECT_TRUE(capture.contains("🔍 获取不到设置信息: "));
    set("close-panel", QJsonValue("min"));
    EXPECT_EQ(macGet("close-panel"), QString("min"));
}

TEST_F(SettingMessageHandlerTest, LoginRecordSignsInWithoutClosingAPlayingDevice)
{
    // The device is streaming when the record arrives, unlike the merely registered one in the
    // next test, which is released.
    addDevice("7");
    startPlaying("7");
    int logins = 0;
    const auto observer
        = NotificationCenter::shared().addObserver(NotificationName::userLogin, [&](const Notification&) { ++logins; });

    set("frontend-qjSdkLoginInfo", userRecord);

    const auto user = storedUser();
    ASSERT_TRUE(user);
    EXPECT_EQ(user->uid(), "u-42");
    EXPECT_EQ(user->sign(), QString("sign-SECRET-1"));
    EXPECT_EQ(logins, 1);
    // A record sent as an object is the user, not a setting.
    EXPECT_EQ(settings.string(QString("frontend-qjSdkLoginInfo")), std::nullopt);
    // The device stays registered and open, and its refreshed token is the record's sign, not the
    // member called token.
    EXPECT_TRUE(communicator->hasDevice("7"));
    const auto record = VUDevodiTestControl::record("7");
    ASSERT_TRUE(record);
    EXPECT_FALSE(record->closed);
    EXPECT_EQ(record->refreshedTokens, QStringList { "sign-SECRET-1" });
}

TEST_F(SettingMessageHandlerTest, SigningInReleasesIdleDevicesFirst)
{
    // Added but never played. The record comes as JSON text this time and signs the user in just
    // as the object form does.
    addDevice("8");
    set("frontend-new-login-info", QString::fromUtf8(Json::compact(userRecord)));
    EXPECT_TRUE(storedUser());
    EXPECT_FALSE(communicator->hasDevice("8"));
    EXPECT_TRUE(VUDevodiTestControl::record("8")->closed);
}

TEST_F(SettingMessageHandlerTest, ValuesThatAreNoUserRecordSignOut)
{
    struct Case {
        const char* name;
        QJsonValue value;
        bool formatLine;
    };
    const std::vector<Case> cases {
        { "empty text", QJsonValue(""), false },
        { "text that is not JSON", QJsonValue("not json"), false },
        { "a JSON list", QJsonArray { 1 }, false },
        { "a number", QJsonValue(4), true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A user is signed in anew for each case, so finding none afterwards shows that this value
        // signed them out.
        ASSERT_TRUE(userTool.saveUser(*QJDomesticUser::decode(userRecord)));
        const auto before = capture.lines().size();
        set("frontend-new-login-info", c.value);
        EXPECT_FALSE(storedUser());
        const QStringList lines = capture.lines().mid(before);
        EXPECT_TRUE(lines.contains("用户登出成功"));
        // Only the number is reported as badly formed; the list, the empty text and the text that
        // is not JSON sign out without that line.
        EXPECT_EQ(lines.contains("⚠️ SDK 登录信息设置值格式错误: "), c.formatLine);
    }
    // The empty text is stored (sealed) and read back as it was written.
    set("frontend-new-login-info", QJsonValue(""));
    EXPECT_EQ(macGet("frontend-new-login-info"), QString(""));
}

TEST_F(SettingMessageHandlerTest, LoginValuesAreSealedAtRestAndReadBackInTheClear)
{
    const QString text = QString::fromUtf8(Json::compact(userRecord));
    set("frontend-new-login-info", text);
    set("frontend-qjSdkLoginInfo", text);

    // The file is read directly below, so both values must have reached the disk by then.
    settings.flush();
    QFile file(settings.filePath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray onDisk = file.readAll();
    EXPECT_FALSE(onDisk.contains("SECRET"));
    EXPECT_TRUE(onDisk.contains(LoginSettingCipher::sealedPrefix.toUtf8()));
    for (const char* key : { "frontend-new-login-info", "frontend-qjSdkLoginInfo" })
        EXPECT_TRUE(settings.string(QString(key))->startsWith(LoginSettingCipher::sealedPrefix));

    // Another process of the same build reads the file back.
    SettingsManager reopened(settings.filePath());
    // The second manager loads from disk, so the text must survive outside memory. The user tool
    // is shared with the first handler, so the value can still be opened.
    SettingMessageHandler later(reopened, userTool, *communicator, sender);
    later.handle(message("mac-get", QJsonObject { { "key", "frontend-qjSdkLoginInfo" }, { "requestid", "r" } }));
    ASSERT_TRUE(waitUntil([&] { return !page.messages.isEmpty(); }, 2000));
    EXPECT_EQ(page.messages.last().value("data").toObject().value("value").toString(), text);

    // A sealed value this build cannot open is not handed out.
    SecureStorageManager otherKey(QStringLiteral("another.service"), [this] { return home.filePath("other"); });
    WUVUserTool otherTool(otherKey, {});
    SettingMessageHandler foreign(settings, otherTool, *communicator, sender);
    foreign.handle(message("mac-get", QJsonObject { { "key", "frontend-new-login-info" }, { "requestid", "r2" } }));
    // Two messages, because the page is shared and already holds the reply to the reopened
    // handler.
    ASSERT_TRUE(waitUntil([&] { return page.messages.size() == 2; }, 2000));
    EXPECT_EQ(page.messages.last().value("data").toObject().value("value").toString(), "");

    EXPECT_TRUE(capture.contains("⚙️ 设置: frontend-qjSdkLoginInfo"));
    EXPECT_FALSE(capture.joined().contains("SECRET"));
    EXPECT_FALSE(capture.joined().contains(LoginSettingCipher::sealedPrefix));
}

// A value sealed by an earlier build (no check mark inside) still opens.
TEST_F(SettingMessageHandlerTest, ALoginValueSealedByAnEarlierBuildReadsBack)
{
    const QString text = QString::fromUtf8(Json::compact(userRecord));
    // Builds the older form by hand, its prefix followed by the base64 of the encrypted text, and
    // writes it straight to the settings. The handler's own sealing is bypassed, so only the
    // opening in mac-get is tested.
    settings.set(
        LoginSettingCipher::firstSealedPrefix + QString::fromLatin1(storage.encryptData(text.toUtf8())->toBase64()),
        QStringLiteral("frontend-qjSdkLoginInfo"));
    EXPECT_EQ(macGet("frontend-qjSdkLoginInfo"), text);
}

TEST_F(SettingMessageHandlerTest, ALoginValueThatLooksSealedReadsBackAsWritten)
{
    set("frontend-qjSdkLoginInfo", QString::fromUtf8(Json::compact(userRecord)));
    const QString otherSealed = *settings.string(QString("frontend-qjSdkLoginInfo"));
    // A page replaying another key's sealed text, or plain text behind the marker, gets back its own words.
    for (const QString& written :
        { otherSealed, LoginSettingCipher::sealedPrefix + "not base64!", LoginSettingCipher::sealedPrefix }) {
        set("frontend-new-login-info", written);
        // A value that already starts with the marker is sealed like other text, so the stored
        // form differs from what was sent, and mac-get takes off just that one layer.
        EXPECT_NE(settings.string(QString("frontend-new-login-info")), written);
        EXPECT_EQ(macGet("frontend-new-login-info"), written);
    }
}

TEST(LenientUserDecoding, MistypedMembersTakeDefaults)
{
    // A wrongly typed member does not reject the record: the number in token gives empty text, as
    // the absent uid does, and the text "1" in isbindphone gives none instead of being converted.
    const auto user = decodeUserLeniently(
        R"({"token":7,"sign":"s","isbindphone":"1","isbindwxqq":9,"thirdAccountList":[{"thirdAccountType":"XX"},
            {"thirdAccountType":"QQ"}],"unsetPassword":1,"nickname":"n"})");
    ASSERT_TRUE(user);
    EXPECT_EQ(user->uid(), "");
    EXPECT_EQ(user->token(), "");
    EXPECT_EQ(user->sign(), QString("s"));
    EXPECT_EQ(user->nickname(), QString("n"));
    EXPECT_EQ(user->isbindphone(), std::nullopt);
    EXPECT_EQ(user->isbindwxqq(), std::nullopt);
    EXPECT_EQ(user->unsetPassword(), std::nullopt);
    // Two entries go in and one comes out, so an unusable entry is dropped without losing the
    // list.
    EXPECT_EQ(user->thirdAccountList().size(), 1u);
    // Leniency ends at the outer shape: text that does not parse to a JSON object yields no user.
    for (const char* text : { "", "not json", "[1]", "\"text\"" })
        EXPECT_FALSE(decodeUserLeniently(text)) << text;
}

} // namespace
