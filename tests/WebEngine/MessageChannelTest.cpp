#include "tests/WebEngine/WebEngineFixture.h"

#include "qel/Platform/Json.h"

#include <QJsonArray>

using namespace qel;
using namespace qel::test;

// Posts made while the page loads are queued until the channel is up; later ones go at once.
TEST_F(WebEngineTest, PostsOnEveryChannelAsTextAndObjectArriveInOrder)
{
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
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(recorder->messages[i].data.toObject().value("n").toInt(), i + 1) << i;
    EXPECT_EQ(recorder->messages[0].macrequestid, QString("r1"));
    EXPECT_EQ(recorder->messages[1].macrequestid, QString("r2"));
    EXPECT_FALSE(recorder->messages[2].macrequestid.has_value());
    EXPECT_EQ(recorder->messages[6].data, QJsonValue(QJsonObject()));
}
