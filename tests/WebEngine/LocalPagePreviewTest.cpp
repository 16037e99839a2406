#include "tests/WebEngine/WebEngineFixture.h"
#include "tests/support/LoopbackServer.h"

#include <QBuffer>
#include <QImage>

using namespace qel;
using namespace qel::test;

// The installed page lives in a local folder and shows device previews from the loopback
// image server; the engine must let that file page load them.
TEST_F(WebEngineTest, ALocalPageLoadsPreviewImagesFromTheLoopbackServer)
{
    QImage image(12, 20, QImage::Format_RGB32);
    image.fill(Qt::darkBlue);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    LoopbackServer server;
    server.setDefault("/screenshot", { 200, { { "Content-Type", "image/png" } }, png });

    const QByteArray html
        = "<!doctype html><img id=\"preview\" src=\"" + server.baseUrl().toUtf8() + "/screenshot?deviceId=101&t=1\">";
    ASSERT_TRUE(loadPage(*host, writePage("web/preview.html", html)));
    EXPECT_TRUE(waitUntil(
        [&] {
            return evaluate(*host, "document.getElementById('preview').complete").toBool()
                && evaluate(*host, "document.getElementById('preview').naturalWidth").toInt() > 0;
        },
        5000));
    EXPECT_EQ(server.requestCount("/screenshot"), 1);
    EXPECT_EQ(evaluate(*host, "document.getElementById('preview').naturalHeight").toInt(), 20);
}
