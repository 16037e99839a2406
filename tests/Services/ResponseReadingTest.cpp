/*
 * Exercises the reading of replies without any network: the texts of NetworkError, the mapping of
 * failed calls, the parsing strategies and the snake-case key conversion. Bodies go through
 * readSuccessfulReply with a chosen strategy, and the outcome is reduced to one string so that
 * successes and errors fit in the same table. The automatic strategy tries the direct form first
 * and the envelope second, and logs one line naming how that ended.
 */
#include "qel/Platform/Diagnostics.h"
#include "qel/Services/ResponseParsingStrategy.h"
#include "qel/Services/VersionResponse.h"

#include <gtest/gtest.h>

using namespace qel;

namespace {

// Success prints forceVer, with -99 standing for an absent value, so a decoded but empty record
// differs from one that holds a number.
QString outcome(const NetworkResult<VersionResponse>& result)
{
    if (const auto* error = std::get_if<NetworkError>(&result))
        return error->errorMessage();
    return QStringLiteral("ok forceVer=%1").arg(std::get<VersionResponse>(result).forceVer.value_or(-99));
}

// Passes true for the debug log flag, which the tests that capture lines depend on.
NetworkResult<VersionResponse> read(const QByteArray& body, const ResponseParsingStrategy& strategy)
{
    return readSuccessfulReply<VersionResponse>(body, strategy, true);
}

} // namespace

TEST(NetworkErrorTest, TextsOfEveryCase)
{
    // An absent message is replaced by a default text, but an empty one is kept, so api(7, "")
    // ends after the colon. For decoding errors the raw data is appended only when it is present
    // and valid UTF-8; the lone 0xff is left out.
    const std::pair<NetworkError, QString> cases[] = {
        { NetworkError::network(Error("QJNetworkManager", 1, "Connection refused")), "网络错误: Connection refused" },
        { NetworkError::server(503, QStringLiteral("服务器错误")), "服务器错误 (503): 服务器错误" },
        { NetworkError::server(500, std::nullopt), "服务器错误 (500): 未知服务器错误" },
        { NetworkError::api(1, QStringLiteral("M")), "请求错误 (1): M" },
        { NetworkError::api(-1, std::nullopt), "请求错误 (-1): 未知错误" },
        { NetworkError::api(7, QString()), "请求错误 (7): " },
        { NetworkError::decoding("bad", QByteArray("x\ny")), "数据解析错误: bad\n原始数据: x\ny" },
        { NetworkError::decoding("bad", QByteArray("\xff", 1)), "数据解析错误: bad" },
        { NetworkError::decoding("bad", std::nullopt), "数据解析错误: bad" },
        { NetworkError::invalidResponse(), "无效的响应" },
        { NetworkError::noData(), "没有数据" },
        { NetworkError::unknown(), "未知错误" },
    };
    for (const auto& [error, text] : cases)
        EXPECT_EQ(error.errorMessage(), text);
}

TEST(NetworkErrorTest, MappingOfFailedCalls)
{
    const Error refused("QJNetworkManager", 1, "Connection refused");
    // The status decides first: none means networkError whatever the body holds, and 500 or above
    // means serverError even with a valid envelope. Below that, a body that reads as an envelope
    // gives apiError. A code of the wrong type, as in "12", makes the envelope unreadable, so the
    // result falls back to serverError with the status.
    const struct {
        std::optional<int> status;
        QByteArray body;
        NetworkError::Case kind;
        QString text;
    } cases[] = {
        { std::nullopt, "", NetworkError::Case::networkError, "网络错误: Connection refused" },
        { std::nullopt, R"({"code":5})", NetworkError::Case::networkError, "网络错误: Connection refused" },
        { 502, "<html>bad gateway</html>", NetworkError::Case::serverError, "服务器错误 (502): 服务器错误" },
        { 500, R"({"code":9,"msg":"m"})", NetworkError::Case::serverError, "服务器错误 (500): 服务器错误" },
        { 404, R"({"code":12,"msg":"M"})", NetworkError::Case::apiError, "请求错误 (12): M" },
        { 404, "{}", NetworkError::Case::apiError, "请求错误 (404): 未知错误" },
        { 404, R"({"msg":"gone"})", NetworkError::Case::apiError, "请求错误 (404): gone" },
        { 404, "<html></html>", NetworkError::Case::serverError, "服务器错误 (404): 请求失败" },
        { 404, R"({"code":"12"})", NetworkError::Case::serverError, "服务器错误 (404): 请求失败" },
        { 404, "[1]", NetworkError::Case::serverError, "服务器错误 (404): 请求失败" },
        { 401, "", NetworkError::Case::serverError, "服务器错误 (401): 请求失败" },
        { 200, "", NetworkError::Case::serverError, "服务器错误 (200): 请求失败" },
        { 499, R"({"data":[1,2],"code":3})", NetworkError::Case::apiError, "请求错误 (3): 未知错误" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body.toStdString());
        // The same underlying error goes into each case, but its text surfaces only where there is
        // no status.
        const NetworkError error = NetworkError::fromFailedCall(c.status, c.body, refused);
        EXPECT_EQ(error.kind, c.kind);
        EXPECT_EQ(error.errorMessage(), c.text);
    }
}

TEST(ResponseParsingTest, StrategiesOverVersionReplies)
{
    using S = ResponseParsingStrategy;
    // In an envelope, codes 0 and 200 mean success and a missing code reads as -1. Under auto_,
    // {"forceVer":"1"} fails the direct form for its type, is then read as an envelope without a
    // code, and so ends as error -1. When both forms fail, the error of the envelope attempt is
    // reported, which is why "[]" names the envelope here but the version reply under direct().
    const struct {
        S strategy;
        QByteArray body;
        QString expected;
    } cases[] = {
        { S::direct(), R"({"forceVer":3})", "ok forceVer=3" },
        { S::direct(), "[]", "数据解析错误: The version reply is not an object.\n原始数据: []" },
        { S::wrapped(), R"({"code":0,"msg":"x","data":{"forceVer":1}})", "ok forceVer=1" },
        { S::wrapped(), R"({"code":200,"data":{"forceVer":4}})", "ok forceVer=4" },
        { S::wrapped(), R"({"code":200})", "没有数据" },
        { S::wrapped(), R"({"code":0,"data":null})", "没有数据" },
        { S::wrapped(), R"({"code":1,"msg":"M","data":{"forceVer":1}})", "请求错误 (1): M" },
        { S::wrapped(), R"({"msg":"M"})", "请求错误 (-1): M" },
        { S::wrapped(), "{}", "请求错误 (-1): 未知错误" },
        { S::wrapped(), R"({"code":0,"data":{"forceVer":"1"}})",
            "数据解析错误: \"data\": \"forceVer\" is not an integer\n原始数据: "
            "{\"code\":0,\"data\":{\"forceVer\":\"1\"}}" },
        { S::auto_(), R"({"forceVer":5,"unknown":true})", "ok forceVer=5" },
        { S::auto_(), R"({"code":0,"msg":"ok","data":{"forceVer":1}})", "ok forceVer=-99" },
        { S::auto_(), R"({"forceVer":"1"})", "请求错误 (-1): 未知错误" },
        { S::auto_(), R"({"forceInfo":[{"pcClientIsMandatory":"true"}]})", "请求错误 (-1): 未知错误" },
        { S::auto_(), R"({"forceVer":"1","code":200})", "没有数据" },
        { S::auto_(), "hello", "数据解析错误: The data is not valid JSON.\n原始数据: hello" },
        { S::auto_(), "[]", "数据解析错误: The envelope is not an object.\n原始数据: []" },
        { S::auto_(), R"({"force_ver":6})", "ok forceVer=6" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body.toStdString());
        EXPECT_EQ(outcome(read(c.body, c.strategy)), c.expected);
    }
}

TEST(ResponseParsingTest, AutoStrategyNamesTheFormItRead)
{
    // Apart from the first, the JSON cases carry forceVer as a string, which spoils the direct
    // form and forces the envelope attempt.
    const std::pair<QByteArray, QString> cases[] = {
        { R"({"forceVer":1})", "🔍 ✅ 直接解析成功" },
        { R"({"forceVer":"1","code":0,"data":{"forceVer":1}})", "🔍 ✅ 包装格式解析成功" },
        { R"({"forceVer":"1","code":0})", "🔍 ⚠️ 包装格式解析成功但数据为空" },
        { R"({"forceVer":"1","code":3})", "🔍 ❌ API返回错误" },
        { "nope", "🔍 ❌ 所有解析尝试都失败" },
    };
    for (const auto& [body, line] : cases) {
        // A new capture for each case, so the exact comparison sees only the lines of one read.
        Diagnostics::Capture capture;
        read(body, ResponseParsingStrategy::auto_());
        EXPECT_EQ(capture.lines(), QStringList { line });
    }
    // The first call has logging switched off. The second has it on but uses wrapped(), which
    // prints no parsing line; only auto_() does.
    Diagnostics::Capture quiet;
    readSuccessfulReply<VersionResponse>(R"({"forceVer":1})", ResponseParsingStrategy::auto_(), false);
    readSuccessfulReply<VersionResponse>(R"({"forceVer":1})", ResponseParsingStrategy::wrapped(), true);
    EXPECT_TRUE(quiet.lines().isEmpty());
}

TEST(ResponseParsingTest, CustomStrategyDecidesAndTheTypeIsChecked)
{
    using S = ResponseParsingStrategy;
    VersionResponse made;
    made.currentVer = 9;
    // Captures the record by value, so the strategy holds its own copy. The function returns a
    // std::any, and the reader has to check that it contains the requested type.
    const S returnsRecord = S::custom([made](const QByteArray&) { return Result<std::any>(made); });
    const S returnsOtherType = S::custom([](const QByteArray&) { return Result<std::any>(QString("x")); });
    const S fails
        = S::custom([](const QByteArray&) { return Result<std::any>(Json::decodingError("custom says no")); });
    ASSERT_TRUE(std::holds_alternative<VersionResponse>(read("anything", returnsRecord)));
    EXPECT_EQ(std::get<VersionResponse>(read("anything", returnsRecord)), made);
    // A QString is a successful result of the wrong type, so it becomes invalidResponse and not a
    // decoding error.
    EXPECT_EQ(outcome(read("anything", returnsOtherType)), "无效的响应");
    // A failure from the custom function is reported as a decoding error, with the original body
    // attached.
    EXPECT_EQ(outcome(read("body", fails)), "数据解析错误: custom says no\n原始数据: body");
}

TEST(JSONDecodingTest, SnakeCaseKeyConversion)
{
    // Underscores at either end are kept and empty parts between words vanish: "__a__b__" becomes
    // "__aB__". The first word is lowered and later ones are capitalized with the rest lowered, so
    // "SHA256" turns into "Sha256". A key without inner underscores stays as it is, which keeps
    // "NVERSION" in capitals.
    const std::pair<const char*, const char*> cases[] = {
        { "force_ver", "forceVer" },
        { "pc_client_SHA256", "pcClientSha256" },
        { "PC_CLIENT", "pcClient" },
        { "NVERSION", "NVERSION" },
        { "forceVer", "forceVer" },
        { "_private_key_", "_privateKey_" },
        { "__a__b__", "__aB__" },
        { "_leading", "_leading" },
        { "___", "___" },
        { "", "" },
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(JSONDecoding::convertKeyFromSnakeCase(in), QString(out)) << in;

    // Converts keys at both levels, the outer object and the objects inside the array.
    const Result<VersionResponse> nested = JSONDecoding::decode<VersionResponse>(
        R"({"force_info":[{"pc_client_version":"2.0","pc_client_web_download":"w.zip"}]})");
    ASSERT_FALSE(failure(nested)) << failure(nested)->description.toStdString();
    // Refers into nested, which must outlive it.
    const ForceInfo& first = std::get<VersionResponse>(nested).forceInfo->front();
    EXPECT_EQ(first.pcClientVersion, "2.0");
    EXPECT_EQ(first.pcClientWebDownload, "w.zip");
}
