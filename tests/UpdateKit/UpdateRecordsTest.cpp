/*
 * Checks the JSON forms of the update offer and of the install task, and the texts of the update
 * errors. Decoding yields a variant holding either the record or a failure, so the tests ask which
 * alternative is held before or while comparing values. Encoded records are parsed again to
 * inspect their keys, then decoded to prove that nothing is lost on the way.
 */
#include "QJUpdateKit/UpdateError.h"
#include "QJUpdateKit/UpdateInfo.h"
#include "QJUpdateKit/UpdateTask.h"
#include "qel/Platform/Json.h"

#include <gtest/gtest.h>

using namespace qel;

namespace {

// Text that does not parse, or whose root is not an object, ends as an empty object, so a broken
// encoding shows up as missing keys in the caller's checks.
QJsonObject object(const QByteArray& json)
{
    return Json::parse(json).value_or(QJsonValue()).toObject();
}

} // namespace

TEST(UpdateInfoJson, DecodesRequiredAndOptionalFieldsAndRejectsTheRest)
{
    // The first two entries are decoded again by index below, so they must keep their places. An
    // optional field may be missing, but one with the wrong type, such as a build number given as
    // a string, rejects the whole document; so does a download address without a scheme.
    struct Case {
        const char* json;
        bool decodes;
    } cases[] = {
        { R"({"version":"1.2.0","downloadURL":"https://h/a.dmg","isMandatory":false})", true },
        { R"({"version":"1.2.0","downloadURL":"https://h/a.dmg","isMandatory":true,"build":7,"sha256":"AB","releaseNotes":"n"})",
            true },
        { R"({"version":"1.2.0","downloadURL":"https://h/a.dmg"})", false },
        { R"({"downloadURL":"https://h/a.dmg","isMandatory":false})", false },
        { R"({"version":"1.2.0","isMandatory":false})", false },
        { R"({"version":"1.2.0","downloadURL":"https://h/a.dmg","isMandatory":"yes"})", false },
        { R"({"version":"1.2.0","downloadURL":"https://h/a.dmg","isMandatory":false,"build":"7"})", false },
        { R"({"version":"1.2.0","downloadURL":"a.dmg","isMandatory":false})", false },
        { R"(["1.2.0"])", false },
        { "not json", false },
    };
    for (const Case& c : cases) {
        const auto decoded = UpdateInfo::decode(c.json);
        EXPECT_EQ(std::holds_alternative<UpdateInfo>(decoded), c.decodes) << c.json;
    }

    // std::get throws when the variant holds the other alternative, so a failed decode ends the
    // test here.
    const auto minimal = std::get<UpdateInfo>(UpdateInfo::decode(cases[0].json));
    EXPECT_EQ(
        minimal, (UpdateInfo { "1.2.0", std::nullopt, QUrl("https://h/a.dmg"), std::nullopt, false, std::nullopt }));
    const auto full = std::get<UpdateInfo>(UpdateInfo::decode(cases[1].json));
    EXPECT_EQ(full, (UpdateInfo { "1.2.0", 7, QUrl("https://h/a.dmg"), "AB", true, "n" }));
}

TEST(UpdateInfoJson, EncodesAbsentOptionalsAsMissingKeysAndRoundTrips)
{
    const UpdateInfo minimal { "2.0", std::nullopt, QUrl("https://cdn.example/qel-2.0.dmg"), std::nullopt, true,
        std::nullopt };
    const QJsonObject encoded = object(minimal.encode());
    // QJsonObject returns its keys sorted, so this list is alphabetical and not in the order of
    // the members.
    EXPECT_EQ(encoded.keys(), (QStringList { "downloadURL", "isMandatory", "version" }));
    EXPECT_EQ(encoded.value("downloadURL").toString(), "https://cdn.example/qel-2.0.dmg");
    EXPECT_EQ(encoded.value("isMandatory").toBool(), true);

    // The empty checksum is present, not absent: it gets its own key and makes the count 6. The
    // space in the address and the line break in the notes must also survive the round trip.
    const UpdateInfo full { "2.0", 12, QUrl("https://cdn.example/qel 2.0.dmg"), "", false, "第一行\n第二行" };
    EXPECT_EQ(object(full.encode()).keys().size(), 6);
    for (const UpdateInfo& info : { minimal, full })
        EXPECT_EQ(std::get<UpdateInfo>(UpdateInfo::decode(info.encode())), info);
}

TEST(UpdateTaskJson, RoundTripsAndRequiresEveryMember)
{
    const UpdateTask task { "/u/mnt-1/qel.app", "/opt/qel.app", "/u/mnt-1", "/u/update-1.dmg", "1.1.0" };
    const QJsonObject encoded = object(task.encode());
    EXPECT_EQ(encoded.size(), 5);
    // The encoded task fits on one line.
    EXPECT_FALSE(task.encode().contains('\n'));
    EXPECT_EQ(std::get<UpdateTask>(UpdateTask::decode(task.encode())), task);
    // Each pass starts from a fresh copy and spoils one key, first by removing it and then by
    // giving it a number where a string belongs. A decoder that skipped the check of a single
    // member would fail for exactly that key.
    for (const QString& key : encoded.keys()) {
        QJsonObject missing = encoded;
        missing.remove(key);
        EXPECT_TRUE(std::holds_alternative<Error>(UpdateTask::decode(Json::compact(missing)))) << key.toStdString();
        QJsonObject mistyped = encoded;
        mistyped.insert(key, 1);
        EXPECT_TRUE(std::holds_alternative<Error>(UpdateTask::decode(Json::compact(mistyped)))) << key.toStdString();
    }
}

TEST(UpdateErrorTexts, DescribeEachCase)
{
    // The first two errors pass their text through unchanged, and the others have fixed wording.
    // In the identifier mismatch either side may be absent and is then written as 未知, which the
    // two rows check one side at a time.
    struct Case {
        UpdateError error;
        QString description;
    } cases[] = {
        { UpdateError::invalidPackage("任意文字"), "任意文字" },
        { UpdateError::commandFailed("bsdtar: Error opening archive"), "bsdtar: Error opening archive" },
        { UpdateError::alreadyRunning(), "已有更新任务正在执行" },
        { UpdateError::checksumMismatch(), "安装包校验失败" },
        { UpdateError::httpsRequired(), "更新地址必须使用 HTTPS" },
        { UpdateError::noMountPoint(), "无法找到 DMG 挂载目录" },
        { UpdateError::noApplication(), "DMG 根目录中未找到 .app 应用" },
        { UpdateError::unreadableApplication(), "无法读取 DMG 内应用的 Info.plist" },
        { UpdateError::bundleIdentifierMismatch(QString("a.b"), std::nullopt),
            "Bundle ID 不匹配：当前 a.b，安装包 未知" },
        { UpdateError::bundleIdentifierMismatch(std::nullopt, QString("c.d")),
            "Bundle ID 不匹配：当前 未知，安装包 c.d" },
        { UpdateError::versionMismatch(), "DMG 版本与服务端版本不一致" },
        { UpdateError::notNewer(), "目标版本不高于当前版本" },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.error.errorDescription(), c.description);
        // The conversion must keep the error identifiable, by domain and numeric code, as well as
        // readable, with the same text as before.
        const Error error = c.error.toError();
        EXPECT_EQ(error.domain, UpdateError::domain);
        EXPECT_EQ(error.code, int(c.error.code()));
        EXPECT_EQ(error.localizedDescription(), c.description);
    }
}
