/*
 * Runs QJNetworkManager against a loopback HTTP server and checks the request on the wire, the
 * retries, body inflation, the mapping of failures to NetworkError, and the debug log. A test
 * first queues replies for the version path, then calls check(), which sends the request, runs the
 * event loop until the completion arrives and returns its outcome. A manager needing special
 * settings has to be built before check(), which otherwise creates a default one. Log tests keep a
 * Diagnostics::Capture alive across the call.
 */
#include "qel/Services/QJNetworkManager.h"
#include "qel/Platform/Diagnostics.h"
#include "qel/Platform/MainQueue.h"
#include "qel/Services/QELGlobalAPI.h"
#include "qel/Services/VersionResponse.h"
#include "tests/support/LoopbackServer.h"
#include "tests/support/TestSupport.h"

#include <QElapsedTimer>

#include <gtest/gtest.h>
#include <zlib.h>

using namespace qel;
using namespace qel::test;

namespace {

// The server looks replies up by path alone; the query "?system=3" shows up only in the request
// target. The "/api" part comes from the base URL that the fixture sets.
const QByteArray versionPath = "/api/rest/sys/version-json";
const QByteArray releaseBody = R"({"forceVer":2,"forceInfo":[{"pcClientVersion":"1.2.0.0","pcClientSHA256":"ab"}]})";

// windowBits selects the container in zlib: 15 + 16 writes a gzip wrapper, 15 a zlib wrapper, and
// -15 raw deflate data with no wrapper.
QByteArray compressed(const QByteArray& bytes, int windowBits)
{
    z_stream stream {};
    deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY);
    // deflateBound gives the worst-case size, so the single deflate() call with Z_FINISH below has
    // room to finish in one pass.
    QByteArray out(static_cast<qsizetype>(deflateBound(&stream, static_cast<uLong>(bytes.size()))), '\0');
    // next_in is declared non-const by default, but deflate() only reads the input, so the cast
    // changes nothing in bytes.
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.constData()));
    stream.avail_in = static_cast<uInt>(bytes.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    deflate(&stream, Z_FINISH);
    // Cuts the buffer down to the bytes produced; otherwise the NUL padding from the worst-case
    // size would be sent as part of the body.
    out.resize(static_cast<qsizetype>(stream.total_out));
    deflateEnd(&stream);
    return out;
}

LoopbackServer::Response json(int status, QByteArray body)
{
    return { status, { { "Content-Type", "application/json" } }, std::move(body), 0 };
}

class QJNetworkManagerTest : public ::testing::Test {
protected:
    // Each call replaces the client, so settings made on an earlier one are lost and earlier
    // references dangle. Adjust the returned manager, then call check(), which reuses it.
    QJNetworkManager& manager(int timeoutMs = 30000)
    {
        client = std::make_unique<QJNetworkManager>(
            QJNetworkManager::Configuration { server.baseUrl() + QStringLiteral("/api"), timeoutMs });
        return *client;
    }

    // Runs the version check with the default strategy; the completion must run exactly once.
    NetworkResult<VersionResponse> check(int waitMs = 8000)
    {
        // Keeps a client prepared by the test, and also the one from a previous check() in the
        // same test.
        if (!client)
            manager();
        int calls = 0;
        std::optional<NetworkResult<VersionResponse>> result;
        // The lambda refers to locals of this function, so waitMs has to outlast the slowest
        // expected call. Three retry pauses of one second fit in the default 8000.
        client->request<VersionResponse>(
            QELGlobalAPI::versionJson(), std::nullopt, [&](NetworkResult<VersionResponse> outcome) {
                EXPECT_TRUE(MainQueue::isMainThread());
                ++calls;
                result = std::move(outcome);
            });
        EXPECT_TRUE(waitUntil([&] { return result.has_value(); }, waitMs));
        // Keeps the event loop running briefly after the first completion, so that a second one
        // would be counted before calls is compared.
        spin(20);
        EXPECT_EQ(calls, 1);
        // After a timed-out wait there is no result; the failure is already recorded, and
        // unknown() gives the caller something to inspect.
        return result.value_or(NetworkError::unknown());
    }

    static QString errorText(const NetworkResult<VersionResponse>& result)
    {
        const auto* error = std::get_if<NetworkError>(&result);
        return error ? error->errorMessage() : QStringLiteral("<success>");
    }

    // Members are destroyed in reverse order, so with the server declared first the client goes
    // away, and drops its connections, before the server does.
    LoopbackServer server;
    std::unique_ptr<QJNetworkManager> client;
};

} // namespace

TEST_F(QJNetworkManagerTest, SendsTheVersionRequestWithTheFixedHeadersAndLogsBothWays)
{
    server.enqueue(versionPath, json(200, releaseBody));
    // Must exist before the request is sent, since the request block is logged first.
    Diagnostics::Capture capture;
    const NetworkResult<VersionResponse> result = check();

    ASSERT_TRUE(std::holds_alternative<VersionResponse>(result)) << errorText(result).toStdString();
    const VersionResponse& response = std::get<VersionResponse>(result);
    EXPECT_EQ(response.forceVer, 2);
    ASSERT_TRUE(response.forceInfo && response.forceInfo->size() == 1);
    EXPECT_EQ(response.forceInfo->front().pcClientSHA256, "ab");

    ASSERT_EQ(server.requestCount(), 1);
    const LoopbackServer::Request request = server.requests().first();
    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(request.target, "/api/rest/sys/version-json?system=3");
    EXPECT_TRUE(request.body.isEmpty());
    EXPECT_EQ(request.header("content-type"), "application/x-www-form-urlencoded");
    EXPECT_EQ(request.header("accept-encoding"), "gzip,deflate");
    EXPECT_EQ(request.header("x-client-type"), "MAC");
    // Beyond the three, only what the network stack adds by itself (and the server's own notes).
    const QList<QByteArray> allowed = { "content-type", "accept-encoding", "x-client-type", "host", "connection",
        "user-agent", "accept-language", "remote_addr", "remote_port", "local_addr", "local_port" };
    // Names are compared in lower case, the form in which the server reports them.
    for (const auto& [name, value] : request.headers)
        EXPECT_TRUE(allowed.contains(name)) << name.toStdString();

    const QString url = server.baseUrl() + "/api/rest/sys/version-json?system=3";
    // The whole log is compared, so an additional or reordered line fails too. The headers print
    // sorted by name, and the parsing line comes after the response block.
    const QStringList expected = {
        "🌐 ============ 网络请求 ============",
        "📍 URL: " + url,
        "🔧 Method: GET",
        R"(📋 Headers: ["Accept-Encoding": "gzip,deflate", "Content-Type": "application/x-www-form-urlencoded", "X-Client-Type": "MAC"])",
        "====================================",
        "📥 ============ 网络响应 ============",
        "📍 URL: " + url,
        "📊 Status Code: 200",
        "📄 Response Body: " + QString::fromUtf8(releaseBody),
        "====================================",
        "🔍 ✅ 直接解析成功",
    };
    EXPECT_EQ(capture.lines(), expected);
}

TEST_F(QJNetworkManagerTest, RetriesServerErrorsThreeTimesOneSecondApart)
{
    // Three failures use up the three retries, and the fourth request gets the good reply.
    for (int i = 0; i < 3; ++i)
        server.enqueue(versionPath, json(503, "busy"));
    server.enqueue(versionPath, json(200, releaseBody));
    QElapsedTimer clock;
    clock.start();
    const NetworkResult<VersionResponse> result = check();
    ASSERT_TRUE(std::holds_alternative<VersionResponse>(result)) << errorText(result).toStdString();
    EXPECT_EQ(std::get<VersionResponse>(result).forceVer, 2);
    EXPECT_EQ(server.requestCount(versionPath), 4);
    // Three pauses of one second give at least 3000 ms. The upper bound excludes growing pauses: 1
    // + 2 + 4 seconds would exceed it.
    EXPECT_GE(clock.elapsed(), 3000);
    EXPECT_LT(clock.elapsed(), 5000);
}

TEST_F(QJNetworkManagerTest, GivesUpAfterTheFourthServerError)
{
    // The default reply answers every request that finds nothing queued. Its body is a valid error
    // envelope, which shows that for a 5xx status neither the code 7 nor its message is used.
    server.setDefault(versionPath, json(503, R"({"code":7,"msg":"ignored for server errors"})"));
    Diagnostics::Capture capture;
    const NetworkResult<VersionResponse> result = check();
    EXPECT_EQ(errorText(result), "服务器错误 (503): 服务器错误");
    EXPECT_EQ(std::get<NetworkError>(result).kind, NetworkError::Case::serverError);
    // One first attempt plus three retries.
    EXPECT_EQ(server.requestCount(versionPath), 4);
    // One response log, for the final attempt.
    EXPECT_EQ(capture.lines().count("📥 ============ 网络响应 ============"), 1);
    EXPECT_TRUE(capture.lines().contains("❌ Error: Response status code was unacceptable: 503."));
}

TEST_F(QJNetworkManagerTest, ClientStatusesAndEmptyBodiesFailAtOnce)
{
    struct Case {
        LoopbackServer::Response response;
        NetworkError::Case kind;
        QString text;
    };
    // With a 4xx status, a JSON object gives an apiError: its own code wins (40401), and the
    // status fills in when there is none (404). A body that is not JSON, or is empty, gives a
    // serverError with the status. An empty body fails even with status 200.
    const Case cases[] = {
        { json(404, R"({"code":40401,"msg":"没有这个版本"})"), NetworkError::Case::apiError,
            "请求错误 (40401): 没有这个版本" },
        { json(404, "{}"), NetworkError::Case::apiError, "请求错误 (404): 未知错误" },
        { { 404, { { "Content-Type", "text/html" } }, "<html>missing</html>", 0 }, NetworkError::Case::serverError,
            "服务器错误 (404): 请求失败" },
        { json(401, R"({"msg":"token expired"})"), NetworkError::Case::apiError, "请求错误 (401): token expired" },
        { { 401, { { "WWW-Authenticate", "Basic realm=\"x\"" } }, "", 0 }, NetworkError::Case::serverError,
            "服务器错误 (401): 请求失败" },
        { json(200, ""), NetworkError::Case::serverError, "服务器错误 (200): 请求失败" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        // A server of its own for each case keeps the request count at one and stops the unused
        // default reply from reaching the next case.
        LoopbackServer fresh;
        // Set directly because manager() would point at the fixture's server, and check() keeps a
        // client that already exists.
        client = std::make_unique<QJNetworkManager>(QJNetworkManager::Configuration { fresh.baseUrl() + "/api" });
        fresh.enqueue(versionPath, c.response);
        fresh.setDefault(versionPath, json(200, releaseBody)); // a retry would succeed
        const NetworkResult<VersionResponse> result = check();
        EXPECT_EQ(errorText(result), c.text);
        // get_if avoids the exception std::get would throw if the call had wrongly succeeded; the
        // text comparison has then already failed.
        if (const auto* error = std::get_if<NetworkError>(&result)) {
            EXPECT_EQ(error->kind, c.kind);
        }
        EXPECT_EQ(fresh.requestCount(versionPath), 1);
        client.reset(); // closes the kept-alive connection before the server stops
    }
}

TEST_F(QJNetworkManagerTest, InflatesGzipZlibAndRawDeflateBodies)
{
    // "deflate" appears twice because servers send that encoding both with and without the zlib
    // wrapper, and both forms must be accepted.
    const struct {
        const char* encoding;
        int windowBits;
    } cases[] = { { "gzip", 15 + 16 }, { "deflate", 15 }, { "deflate", -15 } };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.encoding) + " " + std::to_string(c.windowBits));
        server.enqueue(versionPath,
            { 200, { { "Content-Type", "application/json" }, { "Content-Encoding", c.encoding } },
                compressed(releaseBody, c.windowBits), 0 });
        Diagnostics::Capture capture;
        const NetworkResult<VersionResponse> result = check();
        ASSERT_TRUE(std::holds_alternative<VersionResponse>(result)) << errorText(result).toStdString();
        EXPECT_EQ(std::get<VersionResponse>(result).forceInfo->front().pcClientVersion, "1.2.0.0");
        // The log shows the body after inflation, not the compressed bytes.
        EXPECT_TRUE(capture.lines().contains("📄 Response Body: " + QString::fromUtf8(releaseBody)));
    }
}

TEST_F(QJNetworkManagerTest, ABodyThatDoesNotInflateFailsTheCall)
{
    // The header promises gzip but the bytes have no gzip header. The status stays 200 in the
    // error, and the call is not retried.
    server.enqueue(versionPath, { 200, { { "Content-Encoding", "gzip" } }, "not gzip at all", 0 });
    const NetworkResult<VersionResponse> result = check();
    EXPECT_EQ(errorText(result), "服务器错误 (200): 请求失败");
    EXPECT_EQ(server.requestCount(versionPath), 1);
}

TEST_F(QJNetworkManagerTest, ABodyThatIsNotUtf8IsADecodingErrorWithoutTheBody)
{
    // The explicit length of 5 covers 0xff, 0xfe, the brace, 0x80 and the closing brace. 0xff can
    // never occur in UTF-8, so the body cannot be shown: the error omits its raw-data part and the
    // log its body line, while the status is still logged.
    server.enqueue(versionPath, { 200, {}, QByteArray("\xff\xfe{\x80}", 5), 0 });
    Diagnostics::Capture capture;
    const NetworkResult<VersionResponse> result = check();
    ASSERT_TRUE(std::holds_alternative<NetworkError>(result));
    EXPECT_EQ(std::get<NetworkError>(result).kind, NetworkError::Case::decodingError);
    EXPECT_TRUE(errorText(result).startsWith("数据解析错误: "));
    EXPECT_FALSE(errorText(result).contains("原始数据"));
    EXPECT_TRUE(capture.lines().contains("📊 Status Code: 200"));
    EXPECT_FALSE(capture.contains("📄 Response Body"));
    EXPECT_TRUE(capture.lines().contains("🔍 ❌ 所有解析尝试都失败"));
}

TEST_F(QJNetworkManagerTest, AnEnvelopeReadsAsAnEmptyVersionResponse)
{
    // The default strategy tries the direct form first. None of the envelope's keys belong to
    // VersionResponse and none of its members are required, so that attempt succeeds with
    // everything absent and the inner forceVer of 1 is not read.
    server.enqueue(versionPath, json(200, R"({"code":0,"msg":"ok","data":{"forceVer":1}})"));
    const NetworkResult<VersionResponse> result = check();
    ASSERT_TRUE(std::holds_alternative<VersionResponse>(result)) << errorText(result).toStdString();
    EXPECT_EQ(std::get<VersionResponse>(result), VersionResponse());
}

TEST_F(QJNetworkManagerTest, ARefusedPortIsANetworkErrorWithoutRetry)
{
    const quint16 port = refusedPort();
    // Port 0 would mean that no refused port was found, which makes the rest of the test
    // meaningless.
    ASSERT_NE(port, 0);
    client = std::make_unique<QJNetworkManager>(
        QJNetworkManager::Configuration { QStringLiteral("http://127.0.0.1:%1/api").arg(port) });
    Diagnostics::Capture capture;
    QElapsedTimer clock;
    clock.start();
    const NetworkResult<VersionResponse> result = check();
    // Stays below the one-second retry pause, so a single retry would already break the limit.
    EXPECT_LT(clock.elapsed(), 900); // no retry delay
    ASSERT_TRUE(std::holds_alternative<NetworkError>(result));
    EXPECT_EQ(std::get<NetworkError>(result).kind, NetworkError::Case::networkError);
    EXPECT_EQ(errorText(result), "网络错误: Connection refused");
    // Without an HTTP reply there is no status, and the log prints 0 in its place.
    EXPECT_TRUE(capture.lines().contains("📊 Status Code: 0"));
}

TEST_F(QJNetworkManagerTest, ATimeOutIsANetworkErrorWithoutRetry)
{
    // The reply is held back for 1500 while the manager gives up after 200 ms, so the time-out
    // comes first.
    server.setDefault(versionPath, { 200, {}, releaseBody, 1500 });
    manager(200);
    const NetworkResult<VersionResponse> result = check();
    EXPECT_EQ(errorText(result), "网络错误: The request timed out.");
    EXPECT_EQ(std::get<NetworkError>(result).kind, NetworkError::Case::networkError);
    // A retry would start one second after the failure, so the count is only conclusive after
    // waiting longer than that.
    spin(1200); // past the retry delay
    EXPECT_EQ(server.requestCount(versionPath), 1);
}

TEST_F(QJNetworkManagerTest, NothingIsPrintedWithTheDebugLogOff)
{
    server.enqueue(versionPath, json(200, R"({"code":0})"));
    // check() reuses this manager, so the switch is still off when the request goes out.
    manager().setEnableDebugLog(false);
    Diagnostics::Capture capture;
    check();
    EXPECT_TRUE(capture.lines().isEmpty()) << capture.joined().toStdString();
}

TEST_F(QJNetworkManagerTest, TheDefaultStrategyCanBeChanged)
{
    server.enqueue(versionPath, json(200, R"({"code":0,"msg":"ok","data":{"forceVer":1}})"));
    // The same body as in the envelope test above, but the wrapped strategy opens "data", so
    // forceVer is now 1.
    manager().setDefaultParsingStrategy(ResponseParsingStrategy::wrapped());
    const NetworkResult<VersionResponse> result = check();
    ASSERT_TRUE(std::holds_alternative<VersionResponse>(result)) << errorText(result).toStdString();
    EXPECT_EQ(std::get<VersionResponse>(result).forceVer, 1);
}
