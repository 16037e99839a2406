/*
 * Fixes how QJDomesticUser is read from JSON, held and written back. Reading is all or nothing:
 * uid and token must be present as strings, and a wrong value anywhere, even inside a linked
 * account, rejects the record with an error text. Writing follows a fixed key order and leaves out
 * absent members, except for the account list. Several tests feed toJson() back into fromJson() to
 * show that nothing is lost on the way.
 */
#include "qel/Services/QJDomesticUser.h"

#include <gtest/gtest.h>

using namespace qel;

namespace {

// For input that has to decode. EXPECT_TRUE does not stop the function, so on a failure the
// message is recorded first and value() then throws, which ends the test.
QJDomesticUser decoded(const QByteArray& json)
{
    QString error;
    auto user = QJDomesticUser::fromJson(json, &error);
    EXPECT_TRUE(user.has_value()) << json.constData() << " " << error.toStdString();
    return user.value();
}

} // namespace

TEST(QJDomesticUserTest, DecodeFailsAsAWholeOnAnyWrongValue)
{
    // Covers required keys missing or null, wrong types, bind types outside 0 to 3, bad entries
    // inside thirdAccountList, and text after the closing brace. In the list with two accounts the
    // first is valid, so one bad entry is enough to fail the user.
    const char* failing[] = {
        R"({"uid":"u"})",
        R"({"uid":"u","token":null})",
        R"({"uid":7,"token":"t"})",
        R"({"token":"t"})",
        R"(["uid","token"])",
        R"({"uid":"u","token":"t","isbindwxqq":4})",
        R"({"uid":"u","token":"t","isbindwxqq":-1})",
        R"({"uid":"u","token":"t","isbindwxqq":1.5})",
        R"({"uid":"u","token":"t","isadult":"1"})",
        R"({"uid":"u","token":"t","unsetPassword":1})",
        R"({"uid":"u","token":"t","sign":5})",
        R"({"uid":"u","token":"t","phone":13800000000})",
        R"({"uid":"u","token":"t","thirdAccountList":{}})",
        R"({"uid":"u","token":"t","thirdAccountList":[{"thirdAccountType":"wx"}]})",
        R"({"uid":"u","token":"t","thirdAccountList":[{"thirdAccountType":"QQ"},{"thirdAccountNickName":3}]})",
        R"({"uid":"u","token":"t","thirdAccountList":[7]})",
        R"({"uid":"u","token":"t"} trailing)",
    };
    for (const char* json : failing) {
        // Declared inside the loop so that a text left by an earlier case cannot satisfy the
        // isEmpty() check.
        QString error;
        EXPECT_FALSE(QJDomesticUser::fromJson(json, &error).has_value()) << json;
        EXPECT_FALSE(error.isEmpty()) << json;
    }
}

TEST(QJDomesticUserTest, MinimalRecordDecodesWithEverythingAbsentAndWritesThreeKeys)
{
    const QJDomesticUser user = decoded(R"({"uid":"42","token":"tok"})");
    EXPECT_EQ(user.uid(), "42");
    EXPECT_EQ(user.token(), "tok");
    // The operands are optionals, so this tests presence and not value: an isadult of 0 would
    // still count as present.
    EXPECT_FALSE(user.sign() || user.username() || user.isadult() || user.isbindwxqq() || user.unsetPassword()
        || user.createTime());
    EXPECT_TRUE(user.thirdAccountList().empty());
    // The account list is written even when empty, unlike the other absent members, so the minimal
    // output has three keys although the input had two.
    EXPECT_EQ(user.toJson(), R"({"uid":"42","token":"tok","thirdAccountList":[]})");
}

TEST(QJDomesticUserTest, NullMeansAbsentAndUnknownKeysAreDropped)
{
    // "Sign" differs from "sign" only in case and is dropped like "extra", so sign stays absent.
    const QJDomesticUser user = decoded(
        R"({"uid":"u","token":"t","sign":null,"isbindwxqq":null,"thirdAccountList":null,"unsetPassword":null,)"
        R"("extra":{"x":1},"Sign":"case-matters"})");
    EXPECT_FALSE(user.sign().has_value());
    EXPECT_FALSE(user.isbindwxqq().has_value());
    EXPECT_TRUE(user.thirdAccountList().empty());
    EXPECT_EQ(user.toJson(), R"({"uid":"u","token":"t","thirdAccountList":[]})");
}

TEST(QJDomesticUserTest, BindTypeAndAccountTypeTables)
{
    using Bind = QJDomesticUser::ThirdBindType;
    const std::pair<qint64, std::optional<Bind>> binds[] = {
        { 0, Bind::none },
        { 1, Bind::wx },
        { 2, Bind::qq },
        { 3, Bind::wxqq },
        { 4, std::nullopt },
        { -1, std::nullopt },
    };
    for (const auto& [raw, expected] : binds)
        EXPECT_EQ(QJDomesticUser::thirdBindTypeFromInt(raw), expected) << raw;
    EXPECT_EQ(decoded(R"({"uid":"u","token":"t","isbindwxqq":3})").isbindwxqq(), Bind::wxqq);

    using Type = QJDomesticUserThirdAccount::QJDomesticUserThirdAccountType;
    // Matching is case-sensitive, so "wx" and "Qq" give nullopt; in a record such a text fails the
    // decode.
    const std::pair<const char*, std::optional<Type>> types[] = {
        { "WX", Type::WX },
        { "QQ", Type::QQ },
        { "wx", std::nullopt },
        { "Qq", std::nullopt },
        { "", std::nullopt },
    };
    for (const auto& [text, expected] : types)
        EXPECT_EQ(QJDomesticUserThirdAccount::typeFromText(text), expected) << text;
}

TEST(QJDomesticUserTest, FullRecordRoundTripsInCodingKeyOrder)
{
    // Keys given out of order: the encoding puts them in coding-key order ("sign" after "isbindwxqq").
    const QByteArray input
        = R"({"createTime":"2024-01-02 03:04:05","sign":"s1","uid":"9","token":"t","username":"name",)"
          R"("nickname":"昵称","portraiturl":"https://p/x.png","isbindphone":1,"isadult":0,"phone":"138",)"
          R"("firstlogin":1,"isreg":0,"realname":"R","cardID":"C","isbindwxqq":2,"qjYunVerify":1,)"
          R"("thirdAccountList":[{"thirdAccountPortrait":"p","thirdAccountType":"QQ","thirdAccountNickName":"n"},)"
          R"({"thirdAccountNickName":"only"}],"unsetPassword":false})";
    const QJDomesticUser user = decoded(input);
    ASSERT_EQ(user.thirdAccountList().size(), 2u);
    EXPECT_FALSE(user.thirdAccountList()[1].thirdAccountType().has_value());
    // Comparing the optional with false requires it to be present, so an explicit false is kept
    // apart from an absent value.
    EXPECT_EQ(user.unsetPassword(), false);

    const QByteArray expected
        = R"({"uid":"9","token":"t","username":"name","nickname":"昵称","portraiturl":"https://p/x.png",)"
          R"("isbindphone":1,"isadult":0,"phone":"138","firstlogin":1,"isreg":0,"realname":"R","cardID":"C",)"
          R"("isbindwxqq":2,"sign":"s1","qjYunVerify":1,"thirdAccountList":[{"thirdAccountType":"QQ",)"
          R"("thirdAccountNickName":"n","thirdAccountPortrait":"p"},{"thirdAccountNickName":"only"}],)"
          R"("unsetPassword":false,"createTime":"2024-01-02 03:04:05"})";
    EXPECT_EQ(user.toJson(), expected);
    // Equality after a second decode also covers members that the text comparison would not name
    // clearly when they differ.
    EXPECT_EQ(decoded(user.toJson()), user);
}

TEST(QJDomesticUserTest, IntegerMembersOfAnySizeAreWrittenBackExactly)
{
    // 9007199254740993 is 2^53 + 1, which a double cannot hold: going through one would write back
    // ...992. The other two are the limits of qint64. The input is already in coding-key order and
    // includes the empty list, so it can serve as the expected output.
    const QByteArray input = R"({"uid":"9","token":"t","isbindphone":9007199254740993,"isadult":-9223372036854775808,)"
                             R"("qjYunVerify":9223372036854775807,"thirdAccountList":[]})";
    const QJDomesticUser user = decoded(input);
    EXPECT_EQ(user.qjYunVerify(), std::numeric_limits<qint64>::max());
    EXPECT_EQ(user.toJson(), input);
}

TEST(QJDomesticUserTest, ChangingSignKeepsToken)
{
    QJDomesticUser user = decoded(R"({"uid":"u","token":"account","sign":"old"})");
    user.setSign(QStringLiteral("new"));
    // Goes through JSON again so that the check covers the written keys and not just the object in
    // memory.
    const QJDomesticUser again = decoded(user.toJson());
    EXPECT_EQ(again.sign(), "new");
    EXPECT_EQ(again.token(), "account");
}
