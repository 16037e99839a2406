/*
 * Checks how the JSON reply about versions becomes a VersionResponse and turns back into JSON. The
 * decoding tests pass literal text through decodeText and then look at the Result, first with
 * failure(), which must be empty on success, and then with std::get, which throws when the other
 * alternative is held. Together the cases fix which members may be missing or null, which value
 * types are refused, and that a missing list differs from an empty one. Encoding is covered by a
 * round trip and by exact compact text.
 */
#include "qel/Services/VersionResponse.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

using namespace qel;

namespace {

Result<VersionResponse> decodeText(const char* text)
{
    return JSONDecoding::decode<VersionResponse>(QByteArray(text));
}

} // namespace

TEST(VersionRecordsTest, DecodesAFullReply)
{
    const Result<VersionResponse> decoded = decodeText(R"({
        "forceVer": 3, "noiceVer": 4, "currentVer": 5, "webCheckUpdate": true, "webForceUpdate": false,
        "mustForce": ["1.0.0.1", "1.0.0.2"], "extra": {"ignored": 1},
        "forceInfo": [
            {"NVERSION": 10200, "webPublishTime": "2026-01-01", "pcClientVersion": "1.2.0.0",
             "pcClientDownload": "https://d/qel.dmg", "pcClientWebVersion": "1.202.0",
             "pcClientPublishTime": "2026-01-02", "pcClientWebDownload": "https://d/web.zip",
             "pcClientUpdateContent": "a<br />b", "pcClientSHA256": "00ff", "pcClientIsMandatory": true},
            {"pcClientVersion": "1.3.0.0"}
        ]})");
    ASSERT_FALSE(failure(decoded)) << failure(decoded)->description.toStdString();
    // r refers into decoded, so decoded has to outlive it. The assertion above must come first
    // because std::get throws on a failure.
    const VersionResponse& r = std::get<VersionResponse>(decoded);
    EXPECT_EQ(r.forceVer, 3);
    EXPECT_EQ(r.noiceVer, 4);
    EXPECT_EQ(r.currentVer, 5);
    EXPECT_EQ(r.webCheckUpdate, true);
    EXPECT_EQ(r.webForceUpdate, false);
    EXPECT_EQ(r.mustForce, QStringList({ "1.0.0.1", "1.0.0.2" }));
    ASSERT_EQ(r.forceInfo->size(), 2u);
    const ForceInfo& first = r.forceInfo->at(0);
    EXPECT_EQ(first.NVERSION, 10200);
    EXPECT_EQ(first.webPublishTime, "2026-01-01");
    EXPECT_EQ(first.pcClientDownload, "https://d/qel.dmg");
    EXPECT_EQ(first.pcClientWebVersion, "1.202.0");
    EXPECT_EQ(first.pcClientPublishTime, "2026-01-02");
    EXPECT_EQ(first.pcClientWebDownload, "https://d/web.zip");
    EXPECT_EQ(first.pcClientUpdateContent, "a<br />b");
    EXPECT_EQ(first.pcClientSHA256, "00ff");
    EXPECT_EQ(first.pcClientIsMandatory, true);
    // Comparing with a record that has a single member set proves that the other members stayed
    // unset and took nothing over from the first array element.
    ForceInfo onlyVersion;
    onlyVersion.pcClientVersion = "1.3.0.0";
    EXPECT_EQ(r.forceInfo->at(1), onlyVersion);

    // Encoding and decoding again gives the same record.
    const Result<VersionResponse> again = VersionResponse::decode(r.toJson());
    ASSERT_FALSE(failure(again));
    EXPECT_EQ(std::get<VersionResponse>(again), r);
}

TEST(VersionRecordsTest, DecodeTable)
{
    // Null counts as absent, and 2.0 passes as an integer while 2.5 does not. Text and numbers are
    // not converted to other types. One bad element fails the whole reply, as the 3 after a valid
    // record does.
    const struct {
        const char* json;
        bool ok;
    } cases[] = {
        { "{}", true },
        { R"({"forceInfo":[]})", true },
        { R"({"forceVer":null,"forceInfo":null,"mustForce":null})", true },
        { R"({"forceVer":2.0})", true },
        { R"({"forceVer":2.5})", false },
        { R"({"forceVer":"2"})", false },
        { R"({"webCheckUpdate":1})", false },
        { R"({"webCheckUpdate":"true"})", false },
        { R"({"forceInfo":[{"pcClientIsMandatory":"true"}]})", false },
        { R"({"forceInfo":[{"pcClientVersion":"1"}, 3]})", false },
        { R"({"forceInfo":{"pcClientVersion":"1"}})", false },
        { R"({"mustForce":["a", 1]})", false },
        { R"({"noiceversion":"x","nversion":"y"})", true }, // keys match exactly
        { R"({"forceInfo":[{"NVERSION":"1"}]})", false },
        { R"({"forceInfo":[{"nversion":"1","pcClientSha256":5}]})", true },
        { "[]", false },
        { "null", false },
    };
    for (const auto& c : cases) {
        const Result<VersionResponse> decoded = decodeText(c.json);
        EXPECT_EQ(!failure(decoded), c.ok)
            << c.json << " " << (failure(decoded) ? failure(decoded)->description.toStdString() : "");
    }

    // The table sees only success or failure, so the values are checked here: [] gives a list that
    // is present and empty, while {} equals a default-constructed response.
    const Result<VersionResponse> empty = decodeText(R"({"forceInfo":[]})");
    ASSERT_FALSE(failure(empty));
    const auto& forceInfo = std::get<VersionResponse>(empty).forceInfo;
    EXPECT_TRUE(forceInfo && forceInfo->empty());
    EXPECT_EQ(std::get<VersionResponse>(decodeText("{}")), VersionResponse());
}

TEST(VersionRecordsTest, EncodingLeavesAbsentMembersOut)
{
    VersionResponse response;
    EXPECT_TRUE(response.toJson().isEmpty());
    response.forceInfo = std::vector<ForceInfo> { ForceInfo() };
    response.forceInfo->front().pcClientSHA256 = "ab";
    response.forceInfo->front().NVERSION = 7;
    response.mustForce = QStringList {};
    // QJsonObject keeps its keys sorted, so the text doesn't depend on the order of the
    // assignments above. The empty mustForce is set and is written as [], whereas unset members
    // leave neither a key nor a null.
    EXPECT_EQ(QJsonDocument(response.toJson()).toJson(QJsonDocument::Compact),
        R"({"forceInfo":[{"NVERSION":7,"pcClientSHA256":"ab"}],"mustForce":[]})");
}
