/*
 * Checks how messages for the web page are turned into scripts, and how failures come back to the
 * caller. A fake page takes the place of the web view. It stores each script it is given and
 * answers in the same call, so a send made on the main thread has its outcome before it returns.
 * The tests decode the stored scripts back into JSON and compare that with what was sent. A
 * diagnostics capture, alive for the whole test, shows which log lines were written.
 */
#include "qel/Platform/Diagnostics.h"
#include "qel/Platform/MainQueue.h"
#include "qel/Web/Native2WebMessageSender.h"
#include "tests/support/TestSupport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QThread>

#include <gtest/gtest.h>

#include <limits>
#include <mutex>
#include <thread>

using namespace qel;
using namespace qel::test;

namespace {
// Stands in for the page: keeps every script and answers as told.
class FakePage : public JavaScriptEvaluator {
public:
    void evaluateJavaScript(const QString& script, std::function<void(const ScriptOutcome&)> completion) override
    {
        // Sends may start on other threads, so this check proves that the sender moved the work to
        // the main thread first.
        EXPECT_TRUE(MainQueue::isMainThread());
        // Stored before the answer is chosen, so a script the page answers with an error still
        // counts in `scripts`.
        scripts.append(script);
        completion(failure ? ScriptOutcome { {}, *failure } : ScriptOutcome { QVariant("ok"), std::nullopt });
    }
    // The JSON the page's function would receive, parsed.
    QJsonObject message(qsizetype i) const
    {
        // The script is a fixed call around a quoted string: 29 characters stand before the JSON
        // and 2 after it, hence `size() - 31`. A change to the call's wording in the sender must
        // change both numbers.
        QString text = scripts.at(i);
        text = text.mid(29, text.size() - 31);
        text.replace("\\'", "'").replace("\\n", "\n").replace("\\r", "\r").replace("\\\\", "\\");
        return QJsonDocument::fromJson(text.toUtf8()).object();
    }
    QStringList scripts;
    // While set, each script is answered with this error; empty means the page answers "ok".
    std::optional<Error> failure;
};

class SenderTest : public ::testing::Test {
protected:
    // `sender` is declared after `page` and so destroyed before it, which keeps the pointer given
    // here valid for the sender's whole life.
    SenderTest() { sender.setWebView(&page); }
    // Returns nullopt when no answer comes within 2000 ms, so callers test the optional itself
    // before they look into it.
    std::optional<ScriptOutcome> sendAndWait(const Native2WebMessage& message)
    {
        std::optional<ScriptOutcome> outcome;
        sender.send(message, [&](const ScriptOutcome& o) { outcome = o; });
        waitUntil([&] { return outcome.has_value(); }, 2000);
        return outcome;
    }
    Diagnostics::Capture capture;
    FakePage page;
    Native2WebMessageSender sender;
};
} // namespace

TEST_F(SenderTest, FailuresCarryTheirCodes)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // JSON has no NaN, so the message fails with -2 while it is being written and no script
    // reaches the page.
    const auto notWritable
        = sendAndWait(Native2WebMessage("upload-progress", std::nullopt, QJsonObject { { "p", nan } }));
    ASSERT_TRUE(notWritable && notWritable->error);
    EXPECT_EQ(notWritable->error->domain, "Native2Web");
    EXPECT_EQ(notWritable->error->code, -2);
    EXPECT_EQ(notWritable->error->localizedDescription(), "消息转换失败");

    // An error from the page has to come through unchanged, with its own domain and code rather
    // than one of the sender's.
    page.failure = Error("WebPageScript", 4, "JavaScript 异常: boom");
    const auto pageFailed = sendAndWait(Native2WebMessage("upload-progress"));
    ASSERT_TRUE(pageFailed && pageFailed->error);
    EXPECT_EQ(*pageFailed->error, *page.failure);
    EXPECT_TRUE(capture.contains("❌ JavaScript 执行失败: JavaScript 异常: boom"));

    std::optional<ScriptOutcome> replyFailed;
    // Infinity cannot be written as JSON either, but a reply's data is turned into text in a step
    // of its own, which has its own code, -3.
    sender.sendResponse("request-has-open-prev", QString("m"), QJsonArray { std::numeric_limits<double>::infinity() },
        [&](const ScriptOutcome& o) { replyFailed = o; });
    ASSERT_TRUE(replyFailed && replyFailed->error);
    EXPECT_EQ(replyFailed->error->code, -3);
    EXPECT_TRUE(capture.contains("❌ 响应 data 转换 JSON 字符串失败"));
    // Of the three sends so far only the one that the page itself refused got as far as a script;
    // the NaN and the infinity stopped earlier.
    EXPECT_EQ(page.scripts.size(), 1);

    // No `setWebView` call here, so the send must answer with -1 instead of dropping the
    // completion.
    Native2WebMessageSender unbound;
    std::optional<ScriptOutcome> noPage;
    unbound.send(Native2WebMessage("upload-progress"), [&](const ScriptOutcome& o) { noPage = o; });
    ASSERT_TRUE(noPage && noPage->error);
    EXPECT_EQ(noPage->error->code, -1);
    EXPECT_EQ(noPage->error->localizedDescription(), "WebView 未设置");
    EXPECT_TRUE(capture.contains("❌ WebView 未设置"));
}

TEST_F(SenderTest, ARepliesDataIsThePayloadWrappedAsJsonText)
{
    bool called = false;
    // Without a request id there is nothing the page could match the reply to: no script is made
    // and the completion is not called either.
    sender.sendResponse(
        "request-has-open-prev", std::nullopt, QJsonArray { "12" }, [&](const ScriptOutcome&) { called = true; });
    // Lets queued work run, so that the two checks below would notice a late script or callback.
    spin(20);
    EXPECT_FALSE(called);
    EXPECT_TRUE(page.scripts.isEmpty());

    std::optional<ScriptOutcome> outcome;
    sender.sendResponse("request-has-open-prev", QString("r9"), QJsonArray { "12", "15" },
        [&](const ScriptOutcome& o) { outcome = o; });
    ASSERT_TRUE(outcome && outcome->succeeded());
    const QJsonObject message = page.message(0);
    EXPECT_EQ(message.value("type").toString(), "request-has-open-prev");
    EXPECT_EQ(message.value("macrequestid").toString(), "r9");
    // `data` is a string holding JSON, not a nested object. The array ["12","15"] is first wrapped
    // as {"data":[...]}, then written as compact text, and that text becomes the value.
    ASSERT_TRUE(message.value("data").isString());
    EXPECT_EQ(message.value("data").toString(), R"({"data":["12","15"]})");
    // A key without a value is left out, not written as null.
    EXPECT_FALSE(message.contains("deviceId"));
}

TEST_F(SenderTest, ConvenienceSendersWriteTheirMessages)
{
    struct Case {
        std::function<void()> send;
        const char* expected; // the whole message as compact JSON
    };
    // The upload rows show that progress is written only with the uploading state: 0.5 with ready
    // and 1 with complete both vanish. The token rows show a device id given as text but sent as a
    // number, down to the lowest signed 64-bit value, while the download progress "42" stays text.
    const QList<Case> cases = {
        { [&] { sender.sendBatchControlStatus(2); }, R"({"data":{"status":2},"type":"batch-control-status"})" },
        { [&] { sender.sendBatchResponsePreview(12, 90); },
            R"({"data":{"deviceId":12,"rotation":90},"type":"batch-response-preview"})" },
        { [&] { sender.sendUploadLog(UploadLogState::uploading, 0.5); },
            R"({"data":{"progress":0.5,"state":"uploading"},"type":"upload-log"})" },
        { [&] { sender.sendUploadLog(UploadLogState::uploading); },
            R"({"data":{"state":"uploading"},"type":"upload-log"})" },
        { [&] { sender.sendUploadLog(UploadLogState::ready, 0.5); },
            R"({"data":{"state":"ready"},"type":"upload-log"})" },
        { [&] { sender.sendUploadLog(UploadLogState::complete, 1); },
            R"({"data":{"state":"complete"},"type":"upload-log"})" },
        { [&] { sender.sendTokenAuthFail("123"); }, R"({"data":[123],"type":"response-token-auth-fail"})" },
        { [&] { sender.sendTokenAuthFail("-9223372036854775808"); },
            R"({"data":[-9223372036854775808],"type":"response-token-auth-fail"})" },
        { [&] { sender.sendDownloadUpdateProgress("42"); },
            R"({"data":{"progress":"42"},"type":"download-update-progress"})" },
        { [&] { sender.sendMacGetResponse("q1", QJsonValue::Null); },
            R"({"data":{"requestid":"q1","value":null},"type":"response-mac-get"})" },
    };
    for (qsizetype i = 0; i < cases.size(); ++i) {
        cases[i].send();
        // Each call must add exactly one script. The test stops here otherwise, because
        // `message(i)` reads the script at that index.
        ASSERT_EQ(page.scripts.size(), i + 1) << cases[i].expected;
        // Both sides are parsed first, so the order of keys in the text does not matter.
        EXPECT_EQ(page.message(i), QJsonDocument::fromJson(cases[i].expected).object()) << cases[i].expected;
    }
}

TEST_F(SenderTest, AnUnreadableDeviceIdSendsNothing)
{
    // The id must be a whole decimal number and nothing else: spaces or line breaks around it are
    // not trimmed, a sign alone is not enough, and 9223372036854775808 is one more than a signed
    // 64-bit integer holds.
    for (const char* id : { "12a", "", "+", "-", " 12", "12 ", "12\n", "\n12", "9223372036854775808", "1.0", "0x10" }) {
        sender.sendTokenAuthFail(QString::fromUtf8(id));
        // Diagnostic lines show a line break escaped.
        const QString shown = QString::fromUtf8(id).replace(QLatin1Char('\n'), QLatin1String("\\n"));
        EXPECT_TRUE(capture.contains(QString("❌ SDK token 鉴权失败消息的 deviceId 无效: ") + shown)) << id;
    }
    EXPECT_TRUE(page.scripts.isEmpty());
    // A leading plus is accepted and disappears in the number: "+7" is sent as 7.
    sender.sendTokenAuthFail("+7");
    ASSERT_EQ(page.scripts.size(), 1);
    EXPECT_EQ(page.message(0).value("data").toArray(), QJsonArray { 7 });
}

// Sends from other threads reach the page on the main thread, each thread's in its order,
// after the main queue's earlier work.
TEST_F(SenderTest, SendsFromSeveralThreadsKeepEachThreadsOrder)
{
    constexpr int threads = 4;
    constexpr int perThread = 200;
    bool earlierWorkRan = false;
    // Queued before a worker exists, so it must run while the page has no scripts yet.
    MainQueue::async([&] {
        earlierWorkRan = true;
        EXPECT_TRUE(page.scripts.isEmpty());
    });
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        // `t` is captured by value because the loop variable changes while the threads run.
        workers.emplace_back([this, t] {
            for (int i = 0; i < perThread; ++i)
                sender.send(Native2WebMessage("upload-progress", std::nullopt, QJsonObject { { "t", t }, { "i", i } }));
        });
    }
    // The main thread is blocked here and runs nothing from its queue. A send that waited for the
    // page would therefore hang the test; it has to queue its work and return.
    for (auto& worker : workers)
        worker.join();
    ASSERT_TRUE(waitUntil([&] { return page.scripts.size() == threads * perThread; }));
    EXPECT_TRUE(earlierWorkRan);
    // `next[t]` is the `i` expected from thread t's next message. Threads may interleave freely,
    // but thread 2's messages must still read 0, 1, 2 and so on up to 199.
    std::vector<int> next(threads, 0);
    for (qsizetype i = 0; i < page.scripts.size(); ++i) {
        const QJsonObject data = page.message(i).value("data").toObject();
        const int t = data.value("t").toInt();
        EXPECT_EQ(data.value("i").toInt(), next[static_cast<size_t>(t)]++);
    }
}

TEST_F(SenderTest, DiagnosticsShowTypeAndSizeButNeverTheData)
{
    sendAndWait(
        Native2WebMessage("response-updata-token", std::nullopt, QJsonObject { { "token", "secret-token-3" } }));
    std::optional<ScriptOutcome> replied;
    sender.sendResponse("request-has-open-prev", QString("r"), QJsonObject { { "sign", "secret-token-4" } },
        [&](const ScriptOutcome& o) { replied = o; });
    ASSERT_TRUE(replied);
    EXPECT_TRUE(capture.contains("📤 发送消息到 Web: response-updata-token"));
    // 66 is the length of the compact JSON
    // {"data":{"token":"secret-token-3"},"type":"response-updata-token"}, so the size can be
    // logged without the content.
    EXPECT_TRUE(capture.contains("✅ 消息发送成功: response-updata-token (66 bytes)"));
    // The common beginning covers both secrets, the one sent as a message and the one sent as a
    // reply.
    EXPECT_FALSE(capture.contains("secret-token"));
}
