/*
 * Drives the path from page script to native code: pages post through
 * window.webkit.messageHandlers, or straight at the channel object, and the tests look at what the
 * recorder received and what the diagnostics logged. The first tests cover order, body kinds and a
 * flood of malformed bodies; the last two cover which pages may post at all. Messages and
 * diagnostics pile up over a test, so the checks on them are often counts, and a good message
 * posted last serves as the sign that those before it were handled.
 */
#include "tests/WebEngine/WebEngineFixture.h"

#include "qel/Platform/Json.h"

#include <QJsonArray>

using namespace qel;
using namespace qel::test;

// Posts made while the page loads are queued until the channel is up; later ones go at once.
TEST_F(WebEngineTest, PostsOnEveryChannelAsTextAndObjectArriveInOrder)
{
    // The bodies are numbered 1 to 6 in posting order, four while loading and the rest after 300
    // ms. The object behind number 4 is changed to 99 right after its post, so the body has to be
    // captured when posted, not when the queue is sent.
    const QString page = writePage(QStringLiteral("web/index.html"), R"HTML(<!doctype html><script>
var h = window.webkit.messageHandlers;
h.web2native.postMessage('{"type":"set","macrequestid":"r1","data":{"n":1}}');
h.nativeHandler.postMessage({type: 'set', macrequestid: 'r2', data: {n: 2}});
h.native2web.postMessage('{"type":"set","data":{"n":3}}');
var late = {type: 'set', data: {n: 4}};
h.web2native.postMessage(late);
late.data.n = 99;
setTimeout(function () {
  h.native2web.postMessage({type: 'set', data: {n: 5}});
  h.nativeHandler.postMessage('{"type":"set","data":{"n":6}}');
  h.web2native.postMessage({type: 'set'});
}, 300);
</script>)HTML");
    ASSERT_TRUE(loadPage(*host, page));
    ASSERT_TRUE(waitUntil([&] { return recorder->messages.size() == 7; }, 8000)) << recorder->messages.size();
    // The seventh message carries no data and so no number; it is checked apart below.
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(recorder->messages[i].data.toObject().value("n").toInt(), i + 1) << i;
    EXPECT_EQ(recorder->messages[0].macrequestid, QString("r1"));
    EXPECT_EQ(recorder->messages[1].macrequestid, QString("r2"));
    EXPECT_FALSE(recorder->messages[2].macrequestid.has_value());
    // Data left out arrives as an empty object, while an explicit null stays null, as the next
    // test shows.
    EXPECT_EQ(recorder->messages[6].data, QJsonValue(QJsonObject()));
}

TEST_F(WebEngineTest, BodiesThatAreNeitherTextNorObjectAreOnlyReported)
{
    const QString page = writePage(QStringLiteral("web/kinds.html"), R"HTML(<!doctype html><script>
var h = window.webkit.messageHandlers;
h.web2native.postMessage(5);
h.web2native.postMessage([1, 2]);
h.web2native.postMessage(null);
h.web2native.postMessage({type: 'set', data: null});
</script>)HTML");
    ASSERT_TRUE(loadPage(*host, page));
    // The one valid body is posted last, so once it is here the three before it have been handled
    // and their diagnostics can be checked without waiting.
    ASSERT_TRUE(waitUntil([&] { return recorder->messages.size() == 1; }, 8000));
    EXPECT_TRUE(recorder->messages[0].data.isNull());
    EXPECT_TRUE(diagnostics.contains("⚠️ 无效消息类型: number"));
    EXPECT_TRUE(diagnostics.contains("⚠️ 无效消息类型: array"));
    EXPECT_TRUE(diagnostics.contains("⚠️ 无效消息类型: null"));
}

// Every bad body is logged and dropped; the message after them still arrives.
TEST_F(WebEngineTest, TenThousandBadBodiesNeverStopTheChannel)
{
    // The generator starts from a fixed seed, so each run floods the channel with the same bodies.
    // Case 1 cuts the valid text to at most one character short of its length, so it never comes
    // out whole; case 6 nests up to 2000 arrays deep; case 7 is well formed but names an unknown
    // type.
    const QString page = writePage(QStringLiteral("web/flood.html"), R"HTML(<!doctype html><script>
var seed = 12345;
function next() { seed = (seed * 1103515245 + 12345) % 2147483648; return seed; }
function randomText(n) {
  var s = '';
  for (var i = 0; i < n; ++i) s += String.fromCharCode(next() % 0x3000);
  return s;
}
var valid = JSON.stringify({type: 'unknown-type-x', macrequestid: 'q', data: {a: [1, 2, {b: 'c'}]}});
function body(i) {
  switch (i % 8) {
  case 0: return randomText(next() % 40);
  case 1: return valid.substring(0, next() % valid.length);
  case 2: return '{"type":' + (next() % 1000) + '}';
  case 3: return {data: {type: 'set'}};
  case 4: return {type: next() % 7 ? null : ['set']};
  case 5: return next() % 2 ? [randomText(5)] : next();
  case 6: return '[' + '['.repeat(next() % 2000) + ']';
  case 7: return {type: 'zz' + randomText(4), macrequestid: next(), data: randomText(3)};
  }
}
var h = window.webkit.messageHandlers;
setTimeout(function () {
  for (var i = 0; i < 10000; ++i) h.web2native.postMessage(body(i));
  h.web2native.postMessage('{"type":"set","data":{"after":true}}');
}, 50);
</script>)HTML");
    ASSERT_TRUE(loadPage(*host, page));
    ASSERT_TRUE(waitUntil([&] { return !recorder->messages.isEmpty(); }, 9000));
    // Had any of the malformed bodies been taken for a message, it would be counted here too.
    EXPECT_EQ(recorder->messages.size(), 1);
    EXPECT_TRUE(recorder->messages[0].data.toObject().value("after").toBool());
    // Each bad body must leave exactly one line with one of these three prefixes: a lower count
    // means silent drops, a higher one double reports.
    int reported = 0;
    for (const QString& line : diagnostics.lines()) {
        if (line.startsWith("❌ 消息解析失败: ") || line.startsWith("⚠️ 无效消息类型: ")
            || line.startsWith("⚠️ 未找到类型 "))
            ++reported;
    }
    EXPECT_EQ(reported, 10000);
}

TEST_F(WebEngineTest, PagesOutsideThePackageCannotPost)
{
    const QByteArray posting = R"HTML(<!doctype html><script>
window.webkit.messageHandlers.web2native.postMessage('{"type":"set"}');
</script>)HTML";
    const QString outside = writePage(home.filePath("elsewhere/index.html"), posting);
    // The link and the dot-dot path both begin with the package root as text while the file they
    // lead to lies outside it, so comparing prefixes of unresolved paths would let them post.
    ASSERT_TRUE(QFile::link(home.filePath("elsewhere"), packageRoot + "/linked"));
    const QString throughLink = packageRoot + "/linked/index.html";
    const QString dotDot = packageRoot + "/../../elsewhere/index.html";
    for (const QString& path : { outside, throughLink, dotDot }) {
        // Refusals from earlier rounds stay in the log, so each path has to add a new line rather
        // than merely find one.
        const int refusedBefore
            = static_cast<int>(diagnostics.lines().filter("⚠️ 已拒绝非受信页面的消息").size());
        ASSERT_TRUE(loadPage(*host, path)) << path.toStdString();
        EXPECT_TRUE(waitUntil(
            [&] {
                return diagnostics.lines().filter("⚠️ 已拒绝非受信页面的消息").size() > refusedBefore;
            },
            8000))
            << path.toStdString();
    }
    // A page inside the package still may: the refusals were not a broken channel.
    ASSERT_TRUE(loadPage(*host, writePage("web/index.html", posting)));
    // A count of one also proves that none of the three refused posts was recorded.
    ASSERT_TRUE(waitUntil([&] { return recorder->messages.size() == 1; }, 8000));
}

// An outside page reaching the channel object directly neither posts nor breaks it for later pages.
TEST_F(WebEngineTest, AnOutsidePageCannotUseOrBreakTheChannelObject)
{
    // This page skips the messageHandlers wrapper and talks to the bridge itself. deleteLater is a
    // slot of every QObject, so a page can try to call it; window.done is set only if neither call
    // throws.
    const QString outside = writePage(home.filePath("elsewhere/direct.html"), R"HTML(<!doctype html><script>
new QWebChannel(qt.webChannelTransport, function (channel) {
  var bridge = channel.objects.qelMessageHandlers;
  bridge.postMessage('web2native', '{"type":"set"}');
  bridge.deleteLater();
  window.done = true;
});
</script>)HTML");
    ASSERT_TRUE(loadPage(*host, outside));
    ASSERT_TRUE(waitUntil([&] { return diagnostics.contains("⚠️ 已拒绝非受信页面的消息"); }));
    ASSERT_TRUE(waitUntil([&] { return evaluate(*host, "window.done === true").toBool(); }));
    // deleteLater takes effect in the event loop, so the loop runs for a while before the next
    // page tests whether the bridge is still there.
    spin(100);
    ASSERT_TRUE(loadPage(*host, writePage("web/index.html", R"HTML(<!doctype html><script>
window.webkit.messageHandlers.web2native.postMessage('{"type":"set"}');
</script>)HTML")));
    EXPECT_TRUE(waitUntil([&] { return recorder->messages.size() == 1; }, 5000));
}
