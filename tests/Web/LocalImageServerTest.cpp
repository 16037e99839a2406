/*
 * Tests the local image server with raw requests over loopback sockets, and its HTTP helpers by
 * direct calls. The main fixture starts a server on a free port; its tests store images under
 * device IDs, send bytes with exchange() and compare what comes back up to the close, with
 * errorText() building the expected refusals. Those reads block the test's thread, so the server
 * has to do its work on another one. Further groups cover the choice of port, where the order
 * counts: the saved port, then the default ones. The port in use is known once the start callback
 * has run, so tests wait for it first.
 */
#include "qel/Web/LocalImageServer.h"
#include "qel/Platform/Diagnostics.h"
#include "qel/Services/SettingsManager.h"
#include "qel/Web/ImageServerHttp.h"
#include "tests/support/TestSupport.h"

#include <QElapsedTimer>
#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <thread>

using namespace qel;
using namespace qel::test;

namespace {

// 116 bytes: the 16 with which a PNG file begins, then filler. It cannot be decoded as a picture,
// but the server needs just the first bytes to name the content type.
const QByteArray png = QByteArray::fromHex("89504e470d0a1a0a0000000d49484452") + QByteArray(100, 'p');

// One raw exchange over a POSIX socket: send the bytes, optionally half-close, read to the end.
struct Exchange {
    QByteArray response;
    // Set when the read reports the end of the stream. A time-out or a reset leaves it false, so
    // it tells a finished answer from one that merely stopped.
    bool closedByServer = false;
};

// The request goes out in the given pieces, each its own write with a pause between.
// A POSIX socket connected to the port whose reads give up after the time-out; -1 when it
// cannot connect.
int connectTo(quint16 port, int timeoutMs)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Splits milliseconds into seconds and microseconds: 1500 becomes 1 s and 500000 µs.
    timeval timeout { timeoutMs / 1000, (timeoutMs % 1000) * 1000 };
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    // The descriptor now belongs to the caller, who has to close it.
    return fd;
}

// Reads until the server closes instead of trusting Content-Length, so surplus bytes after the
// body show up too. If the connection fails, the result is empty and closedByServer stays false.
Exchange exchange(quint16 port, const QList<QByteArray>& pieces, bool halfClose = false, int timeoutMs = 3000)
{
    Exchange result;
    const int fd = connectTo(port, timeoutMs);
    if (fd < 0)
        return result;
    // The first piece is told by its address, so an equal piece later in the list still gets its
    // pause. MSG_NOSIGNAL turns a write to a closed connection into a plain error; otherwise
    // SIGPIPE could end the whole test run.
    for (const QByteArray& piece : pieces) {
        if (&piece != &pieces.first())
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        ::send(fd, piece.constData(), static_cast<size_t>(piece.size()), MSG_NOSIGNAL);
    }
    // Ends just the sending side: the server sees the end of the request while the answer can
    // still be read.
    if (halfClose)
        ::shutdown(fd, SHUT_WR);
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
        if (got == 0) {
            result.closedByServer = true;
            break;
        }
        // Time-out or error: what has been received so far is returned.
        if (got < 0)
            break;
        result.response.append(buffer, static_cast<qsizetype>(got));
    }
    ::close(fd);
    return result;
}

// An empty request becomes an empty list, which connects and sends nothing at all.
Exchange exchange(quint16 port, const QByteArray& request, bool halfClose = false, int timeoutMs = 3000)
{
    return exchange(
        port, request.isEmpty() ? QList<QByteArray>() : QList<QByteArray> { request }, halfClose, timeoutMs);
}

// The headers must each end with their own line break, as the empty line that ends the head is
// added directly after them.
QByteArray get(quint16 port, const QByteArray& target, const QByteArray& headers = {})
{
    return exchange(port, "GET " + target + " HTTP/1.1\r\n" + headers + "\r\n").response;
}

// Builds the whole answer, header order included, since tests compare it byte for byte.
QByteArray errorText(int status, const QByteArray& reason, const QByteArray& body)
{
    return "HTTP/1.1 " + QByteArray::number(status) + " " + reason
        + "\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: " + QByteArray::number(body.size())
        + "\r\nConnection: close\r\nAccess-Control-Allow-Origin: *\r\n\r\n" + body;
}

class ImageServer : public ::testing::Test {
protected:
    void SetUp() override
    {
        settings = std::make_unique<SettingsManager>(home.filePath(QStringLiteral("settings")));
        // The server gets a bare pointer to the settings, so they have to outlive it.
        LocalImageServer::Configuration config;
        config.settings = settings.get();
        config.defaultPorts = { 0 }; // any free port
        config.idleTimeoutMs = 400;
        server = std::make_unique<LocalImageServer>(config);
        std::atomic<bool> started { false };
        server->start([&] { started = true; });
        ASSERT_TRUE(waitUntil([&] { return started.load(); }));
        // Port 0 asked the system for a free port; the real number is known from here on.
        port = server->port();
        ASSERT_NE(port, 0);
    }

    // Members are destroyed in reverse order, so the server goes before the settings it points to,
    // and those before the directory they are stored in.
    TemporaryHome home;
    std::unique_ptr<SettingsManager> settings;
    std::unique_ptr<LocalImageServer> server;
    quint16 port = 0;
};

TEST_F(ImageServer, AnswersEveryRoute)
{
    server->storeImage(png, QStringLiteral("12"));
    // An ID with a space, to be found through its escaped form "a%20b" in the third row.
    server->storeImage(png, QStringLiteral("a b"));
    const QByteArray image
        = "HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nContent-Length: " + QByteArray::number(png.size())
        + "\r\nCache-Control: public, max-age=31536000\r\nConnection: close\r\nAccess-Control-Allow-Origin: *\r\n\r\n"
        + png;
    struct Row {
        QByteArray request;
        QByteArray expected;
    };
    // Near misses show where the lines run. A path that merely begins with "/screenshot" is
    // served. An empty ID counts as an unknown image (404), but a missing one, one without "=",
    // one in other letter case or a broken percent escape is a bad request (400). The method must
    // be GET in capitals (405), and a target that is not UTF-8 is refused. None of these requests
    // has a Host line, so its absence alone is accepted.
    const Row rows[] = {
        { "GET /screenshot?deviceId=12 HTTP/1.1\r\n\r\n", image },
        { "GET /screenshotX?deviceId=12 HTTP/1.1\r\n\r\n", image },
        { "GET /screenshot?x=1&deviceId=a%20b HTTP/1.1\r\n\r\n", image },
        { "GET /screenshot?deviceId= HTTP/1.1\r\n\r\n", errorText(404, "Not Found", "Image not found") },
        { "GET /screenshot?deviceId=13 HTTP/1.1\r\n\r\n", errorText(404, "Not Found", "Image not found") },
        { "GET /screenshot HTTP/1.1\r\n\r\n", errorText(400, "Bad Request", "Missing image ID") },
        { "GET /screenshot?deviceId HTTP/1.1\r\n\r\n", errorText(400, "Bad Request", "Missing image ID") },
        { "GET /screenshot?deviceid=12 HTTP/1.1\r\n\r\n", errorText(400, "Bad Request", "Missing image ID") },
        { "GET /screenshot?deviceId=%zz HTTP/1.1\r\n\r\n", errorText(400, "Bad Request", "Missing image ID") },
        { "GET /screenshot?deviceId=12%4 HTTP/1.1\r\n\r\n", errorText(400, "Bad Request", "Missing image ID") },
        { "GET /screenshot%g1?deviceId=12 HTTP/1.1\r\n\r\n", errorText(400, "Bad Request", "Missing image ID") },
        { "GET /screensh HTTP/1.1\r\n\r\n", errorText(404, "Not Found", "Not Found") },
        { "GET /other HTTP/1.1\r\n\r\n", errorText(404, "Not Found", "Not Found") },
        { "POST /status HTTP/1.1\r\n\r\n", errorText(405, "Method Not Allowed", "Method Not Allowed") },
        { "get /status HTTP/1.1\r\n\r\n", errorText(405, "Method Not Allowed", "Method Not Allowed") },
        { "GET\r\n\r\n", errorText(400, "Bad Request", "Bad Request") },
        { "\r\n\r\n", errorText(400, "Bad Request", "Bad Request") },
        { "GET /\xff\xfe HTTP/1.1\r\n\r\n", errorText(400, "Bad Request", "Bad Request") },
    };
    for (const Row& row : rows) {
        const Exchange answer = exchange(port, row.request);
        EXPECT_EQ(answer.response, row.expected) << row.request.toStdString();
        EXPECT_TRUE(answer.closedByServer) << row.request.toStdString();
    }
}

TEST_F(ImageServer, StatusIsByteExact)
{
    // The body is written out in full because spacing and key order count, and its length goes
    // into the header below. An empty cache has to read "0.0", not "0".
    const QByteArray empty = "{\n    \"status\": \"running\",\n    \"port\": " + QByteArray::number(port)
        + ",\n    \"cached_images\": 0,\n    \"total_size_mb\": 0.0\n}";
    const QByteArray expected = "HTTP/1.1 200 OK\r\nContent-Type: application/json; charset=utf-8\r\nContent-Length: "
        + QByteArray::number(empty.size()) + "\r\nConnection: close\r\nAccess-Control-Allow-Origin: *\r\n\r\n" + empty;
    EXPECT_EQ(get(port, "/"), expected);
    EXPECT_EQ(get(port, "/status"), expected);

    // Two images of 524288 bytes make 1048576, which is 1.0 MB. Had the 100 bytes first stored
    // under "2" still been counted, the sum would be slightly more.
    server->storeImage(QByteArray(524288, 'x'), QStringLiteral("1"));
    server->storeImage(QByteArray(100, 'y'), QStringLiteral("2"));
    server->storeImage(QByteArray(524288, 'z'), QStringLiteral("2")); // replaces
    EXPECT_TRUE(get(port, "/status").endsWith("\"cached_images\": 2,\n    \"total_size_mb\": 1.0\n}"));
}

TEST_F(ImageServer, StoreReturnsTheLoopbackLink)
{
    EXPECT_EQ(server->storeImage(png, QStringLiteral("7")),
        QStringLiteral("http://127.0.0.1:%1/screenshot?deviceId=7").arg(port));
}

TEST_F(ImageServer, HalfClosingClientStillGetsItsAnswer)
{
    // Large enough that the answer cannot leave in one write, so the end of the request is
    // seen while the answer is still going out.
    const QByteArray large = png + QByteArray(8 * 1024 * 1024, 'l');
    server->storeImage(png, QStringLiteral("12"));
    server->storeImage(large, QStringLiteral("13"));
    struct Row {
        const char* name;
        QByteArray request;
        QByteArray tail;
    };
    const Row rows[] = {
        { "complete head", "GET /screenshot?deviceId=12 HTTP/1.1\r\n\r\n", png },
        { "complete head, large answer", "GET /screenshot?deviceId=13 HTTP/1.1\r\n\r\n", large },
        { "incomplete head", "GET /screenshot?deviceId=12 HTTP/1.1\r\nHost: 127",
            errorText(400, "Bad Request", "Bad Request") },
    };
    // A client that has finished sending is not one that has gone away. If its head is complete it
    // gets the full answer; if not, the rest can no longer come and it gets a 400.
    for (const Row& row : rows) {
        const Exchange answer = exchange(port, row.request, true);
        EXPECT_TRUE(answer.response.endsWith(row.tail)) << row.name << ": " << answer.response.size() << " bytes";
        EXPECT_TRUE(answer.closedByServer) << row.name;
    }
}

TEST_F(ImageServer, OnlyASilentClientIsClosed)
{
    {
        QElapsedTimer clock;
        clock.start();
        // The read time-out of 5000 ms lies far above the server's 400 ms, so a close seen here is
        // the server's doing. A client that sent nothing gets no error text either.
        const Exchange answer = exchange(port, QList<QByteArray>(), false, 5000);
        EXPECT_TRUE(answer.closedByServer);
        EXPECT_TRUE(answer.response.isEmpty());
        // Elapsed time has to be near the 400 ms set in the fixture, with room below for timer
        // precision and above for a busy machine.
        EXPECT_GE(clock.elapsed(), 300);
        EXPECT_LT(clock.elapsed(), 3000);
    }
    // A head that trickles in, a few bytes every 50 ms, for well over the time-out of 400 ms.
    server->storeImage(png, QStringLiteral("12"));
    const QByteArray request = "GET /screenshot?deviceId=12 HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(port)
        + "\r\nUser-Agent: a-slow-but-busy-client\r\n\r\n";
    QList<QByteArray> pieces;
    // With a five-digit port the request has 99 bytes, which makes 25 pieces and 24 pauses of 50
    // ms, about 1200 ms in total. That is three times the idle limit, so the server has to measure
    // from the latest bytes and not from the connection's start.
    for (qsizetype at = 0; at < request.size(); at += 4)
        pieces.append(request.mid(at, 4));
    ASSERT_GE(pieces.size() * 50, 1000);
    const Exchange answer = exchange(port, pieces, false, 5000);
    EXPECT_TRUE(answer.response.endsWith(png)) << answer.response.size() << " bytes";
    EXPECT_TRUE(answer.closedByServer);
}

TEST_F(ImageServer, RefusesForeignHostsAndOrigins)
{
    server->storeImage(png, QStringLiteral("12"));
    const QByteArray p = QByteArray::number(port);
    struct Row {
        QByteArray headers;
        bool allowed;
    };
    const Row rows[] = {
        { "Host: 127.0.0.1:" + p + "\r\n", true },
        { "Host: localhost:" + p + "\r\n", true },
        { "Host: [::1]:" + p + "\r\n", true },
        { "Host: 127.0.0.1:" + p + "\r\nOrigin: null\r\n", true },
        { "Host: 127.0.0.1:" + p + "\r\nOrigin: file://\r\n", true },
        { "Host: 127.0.0.1:" + p + "\r\nOrigin: http://localhost:3000\r\n", true },
        { "host: evil.example:" + p + "\r\n", false },
        { "Host: 127.0.0.1\r\n", false },
        { "Host: 127.0.0.1:1" + p + "\r\n", false },
        { "Host: 127.0.0.1:" + p + "\r\nOrigin: https://evil.example\r\n", false },
        { "Host: 127.0.0.1:" + p + "\r\nOrigin: http://127.0.0.1.evil.example\r\n", false },
    };
    for (const Row& row : rows) {
        const QByteArray answer = get(port, "/screenshot?deviceId=12", row.headers);
        // An allowed request is checked by its status line, a refused one by the complete answer,
        // which must hold nothing of the image.
        if (row.allowed)
            EXPECT_TRUE(answer.startsWith("HTTP/1.1 200 OK\r\n")) << row.headers.toStdString();
        else
            EXPECT_EQ(answer, errorText(403, "Forbidden", "Forbidden")) << row.headers.toStdString();
    }
}

TEST_F(ImageServer, JudgesTheWholeHeadHoweverItArrives)
{
    server->storeImage(png, QStringLiteral("12"));
    const QByteArray p = QByteArray::number(port);
    const QByteArray line = "GET /screenshot?deviceId=12 HTTP/1.1\r\n";
    const QByteArray forbidden = errorText(403, "Forbidden", "Forbidden");
    struct Row {
        const char* name;
        QList<QByteArray> pieces;
        // Empty means that the image is expected.
        QByteArray expected;
    };
    // In the rows with a later write, the first piece already holds the full request line. A
    // server answering on that alone would miss the Host or Origin that follows 50 ms later. In
    // the last row the first head decides: the second request's foreign host changes nothing, and
    // the image has to be the end of the response, so no second answer follows.
    const Row rows[] = {
        { "foreign origin in a later write",
            { line, "Host: 127.0.0.1:" + p + "\r\nOrigin: https://evil.example\r\n\r\n" }, forbidden },
        { "rebound host in a later write", { line + "Origin: null\r\n", "Host: evil.example:" + p + "\r\n\r\n" },
            forbidden },
        { "own host in a later write", { line, "Host: 127.0.0.1:" + p + "\r\n\r\n" }, QByteArray() },
        { "second request in the same write",
            { line + "Host: 127.0.0.1:" + p + "\r\n\r\nGET /status HTTP/1.1\r\nHost: evil.example\r\n\r\n" },
            QByteArray() },
    };
    for (const Row& row : rows) {
        const Exchange answer = exchange(port, row.pieces);
        if (row.expected.isEmpty())
            EXPECT_TRUE(answer.response.endsWith(png)) << row.name;
        else
            EXPECT_EQ(answer.response, row.expected) << row.name;
        EXPECT_TRUE(answer.closedByServer) << row.name;
    }
}

TEST_F(ImageServer, StartWhileListeningChangesNothing)
{
    // A plain flag checked without waiting: when the server is already listening, the callback has
    // to run before start() returns.
    bool called = false;
    server->start([&] { called = true; });
    EXPECT_TRUE(called);
    EXPECT_EQ(server->port(), port);
    // The port is stored as text, even when the system chose it.
    EXPECT_EQ(settings->string(SettingKey::screenshotHttpPort), QString::number(port));
}

TEST_F(ImageServer, StopEmptiesTheCache)
{
    server->storeImage(png, QStringLiteral("12"));
    server->stop();
    // Nothing listens on the old port any more, so the connection fails and the exchange comes
    // back empty.
    EXPECT_TRUE(exchange(port, "GET / HTTP/1.1\r\n\r\n").response.isEmpty());
    std::atomic<bool> started { false };
    server->start([&] { started = true; });
    ASSERT_TRUE(waitUntil([&] { return started.load(); }));
    // Asks for the port again, as a restart may end up on another one. The 404 shows that the
    // route works but the image is gone.
    EXPECT_TRUE(get(server->port(), "/screenshot?deviceId=12").startsWith("HTTP/1.1 404 Not Found\r\n"));
}

// A connection accepted before the stop, still waiting for the rest of its head, goes with it.
TEST_F(ImageServer, StopEndsTheConnectionsItAccepted)
{
    server->storeImage(png, QStringLiteral("12"));
    const int fd = connectTo(port, 2000);
    ASSERT_GE(fd, 0);
    // A complete request line without the empty line that ends the head, so the server has to go
    // on waiting.
    const QByteArray head = "GET /screenshot?deviceId=12 HTTP/1.1\r\n";
    ::send(fd, head.constData(), size_t(head.size()), MSG_NOSIGNAL);
    // Long enough for the server to accept the connection and read the line, yet well below the
    // idle limit of 400 ms, so that the stop ends the connection and not the time-out.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));

    // The line break sent after this would complete the head, so a connection that had survived
    // the stop would now answer with the image.
    server->stop();
    ::send(fd, "\r\n", 2, MSG_NOSIGNAL);
    char buffer[1024];
    const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
    // Saved before close(), which may change errno. A read that timed out gives another error than
    // ECONNRESET and fails the check, as it means that the connection was left open.
    const int error = got < 0 ? errno : 0;
    ::close(fd);
    // Closed (or reset over the unread bytes), neither answered nor left open.
    EXPECT_TRUE(got == 0 || error == ECONNRESET)
        << got << " " << QByteArray(buffer, std::max<ssize_t>(got, 0)).toStdString();
}

TEST_F(ImageServer, KeepsServingUnderLoad)
{
    // 200 clients at once for 3 s, each asking for the preview again as soon as it has its answer.
    server->storeImage(QByteArray(100 * 1024, 'i'), QStringLiteral("5"));
    const QByteArray expectedTail = QByteArray(100 * 1024, 'i');
    std::atomic<int> answered { 0 };
    std::atomic<int> failed { 0 };
    std::atomic<bool> stopping { false };
    std::vector<std::thread> clients;
    for (int i = 0; i < 200; ++i) {
        clients.emplace_back([&] {
            // The flag is looked at between requests, so one under way when the time is up is
            // still finished and counted; a failure among the last ones is not lost.
            while (!stopping) {
                const Exchange answer = exchange(port, "GET /screenshot?deviceId=5 HTTP/1.1\r\n\r\n", false, 5000);
                if (answer.closedByServer && answer.response.startsWith("HTTP/1.1 200 OK\r\n")
                    && answer.response.endsWith(expectedTail))
                    ++answered;
                else
                    ++failed;
            }
        });
    }
    std::this_thread::sleep_for(std::chrono::seconds(3));
    stopping = true;
    // Joined before the counters are read, and before the locals that the threads use by reference
    // go out of scope.
    for (auto& client : clients)
        client.join();
    EXPECT_EQ(failed.load(), 0);
    // With 200 clients, more than 200 answers mean that at least one client was served again after
    // its first answer.
    EXPECT_GT(answered.load(), 200);
}

TEST(ImageServerHttp, AHeadWithoutItsEndIsRefused)
{
    // Stands in for the server's store: the first function finds the same picture under whatever
    // ID is asked, the second reports one image and its size.
    const imageserver::Cache cache { [](const QString&) { return std::optional(imageserver::imageResponse(png)); },
        [] { return std::pair<int, qint64>(1, png.size()); } };
    // Calls the responder without a socket. The port passed is 80, which is why the Host lines
    // below end in ":80".
    const auto respond = [&](const QByteArray& request) {
        const imageserver::Answer answer = imageserver::respond(request, 80, cache);
        return answer.head + answer.body;
    };
    // What the server holds of a head longer than its cap: the Origin line is past the cut.
    const QByteArray padded = "GET /screenshot?deviceId=12&pad=" + QByteArray(70000, 'a')
        + " HTTP/1.1\r\nHost: 127.0.0.1:80\r\nOrigin: https://evil.example\r\n\r\n";
    const QByteArray badRequest = errorText(400, "Bad Request", "Bad Request");
    EXPECT_EQ(respond(padded.left(65536)), badRequest);
    EXPECT_EQ(respond("GET /status HTTP/1.1\r\nHost: 127.0.0.1:80\r\n"), badRequest);
    EXPECT_EQ(respond(padded), errorText(403, "Forbidden", "Forbidden"));
}

TEST(ImageServerHttp, ContentTypeFromTheFirstBytes)
{
    // Brings the short signatures to 12 bytes or more; "BM", for example, becomes 14.
    const QByteArray pad(12, '\0');
    struct Row {
        QByteArray bytes;
        const char* type;
    };
    // The WebP row states its length of 16 because the text contains zero bytes, at which a plain
    // literal would end. The 11-byte row starts like a PNG but is too short to be judged, while
    // "hello world!" has 12 bytes and simply matches nothing.
    const Row rows[] = {
        { QByteArray("GIF89a") + pad, "image/gif" },
        { QByteArray::fromHex("ffd8ffe0") + pad, "image/jpeg" },
        { QByteArray::fromHex("89504e47") + pad, "image/png" },
        { QByteArray("RIFF\x10\0\0\0WEBPVP8 ", 16), "image/webp" },
        { QByteArray("BM") + pad, "image/bmp" },
        { QByteArray::fromHex("89504e470d0a1a0a000000"), "application/octet-stream" }, // 11 bytes
        { QByteArray("hello world!"), "application/octet-stream" },
        { QByteArray(), "application/octet-stream" },
    };
    for (const Row& row : rows)
        EXPECT_EQ(imageserver::mimeType(row.bytes), QLatin1String(row.type)) << row.bytes.toHex().toStdString();
}

TEST(ImageServerHttp, SavedPortAndCandidates)
{
    EXPECT_EQ(imageserver::parseSavedPort(QStringLiteral("9995")), 9995);
    EXPECT_EQ(imageserver::parseSavedPort(QStringLiteral("+8080")), 8080);
    // Zero, a lone sign, spaces at either end, a negative number, trailing letters and 65536, one
    // above the highest port, all count as no saved port.
    for (const char* bad : { "", "0", "+", " 9990", "9990 ", "65536", "-1", "99a", "+0" })
        EXPECT_FALSE(imageserver::parseSavedPort(QString::fromLatin1(bad))) << bad;
    EXPECT_FALSE(imageserver::parseSavedPort(std::nullopt));

    // The eleven ports from 9990 to 10000.
    QList<quint16> standard;
    for (quint16 p = 9990; p <= 10000; ++p)
        standard.append(p);
    // The saved port moves to the front and is left out further on, so the count stays at 11. With
    // 8080, which is not in the list, it becomes 12.
    const QList<quint16> ports = LocalImageServer::candidatePorts(9995, standard);
    EXPECT_EQ(ports.size(), 11);
    EXPECT_EQ(ports.first(), 9995);
    EXPECT_EQ(ports[1], 9990);
    EXPECT_FALSE(ports.mid(1).contains(9995));
    EXPECT_EQ(LocalImageServer::candidatePorts(8080, standard).size(), 12);
}

// A candidate that cannot be had is reported before the next is tried; with none left the
// search ends.
TEST(ImageServerStart, ATakenPortIsReportedBeforeTheNextIsTried)
{
    // Keeps its port for the whole test, so the server's first candidate must fail in both rounds.
    QTcpServer occupant;
    ASSERT_TRUE(occupant.listen(QHostAddress::LocalHost, 0));
    const QString taken = QString::number(occupant.serverPort());
    for (const bool another : { true, false }) {
        SCOPED_TRACE(another ? "then a free port" : "nothing else");
        TemporaryHome home;
        SettingsManager settings(home.filePath(QStringLiteral("settings")));
        LocalImageServer::Configuration config;
        config.settings = &settings;
        config.defaultPorts = { occupant.serverPort() };
        if (another)
            config.defaultPorts.append(0); // any free port
        LocalImageServer server(config);
        // Begins before the start, so that the report on the taken port is caught as well.
        Diagnostics::Capture capture;
        std::atomic<bool> started { false };
        server.start([&] { started = true; });
        // The callback comes in both rounds, also when no port was found, so it tells that the
        // search is over and not that the server is listening.
        ASSERT_TRUE(waitUntil([&] { return started.load(); }));
        const QStringList lines = capture.lines();
        // Exactly two lines: the failure of the taken port, then either the address in use or the
        // notice that no port is left.
        ASSERT_EQ(lines.size(), 2) << lines.join('\n').toStdString();
        EXPECT_TRUE(lines[0].startsWith(QStringLiteral("❌ 端口 ") + taken + QStringLiteral(" 启动失败: ")))
            << lines[0].toStdString();
        EXPECT_TRUE(lines[0].endsWith(QStringLiteral("，切换端口")));
        EXPECT_EQ(lines[1],
            another ? QStringLiteral("✅ 本地图片服务器已启动: http://127.0.0.1:%1").arg(server.port())
                    : QStringLiteral("❌ 未找到可用的本地图片端口"));
        server.stop();
    }
}

TEST(ImageServerHttp, ShortestDoubles)
{
    // Whole numbers keep a ".0", small ones switch to an exponent of two digits, and the digits
    // are as few as bring back the same double. The sum of 0.1 and 0.2 needs 17 of them because it
    // is not the double nearest to 0.3.
    EXPECT_EQ(imageserver::shortestDouble(0), QStringLiteral("0.0"));
    EXPECT_EQ(imageserver::shortestDouble(1), QStringLiteral("1.0"));
    EXPECT_EQ(imageserver::shortestDouble(0.5), QStringLiteral("0.5"));
    EXPECT_EQ(imageserver::shortestDouble(100.0 / 1024 / 1024), QStringLiteral("9.5367431640625e-05"));
    EXPECT_EQ(imageserver::shortestDouble(0.1 + 0.2), QStringLiteral("0.30000000000000004"));
}

// The default ports: these cases hold the CTest resource lock "qel_image_server_ports".
class ImageServerDefaultPorts : public ::testing::Test {
protected:
    // The cases hold a CTest lock among themselves; a program outside the test run that
    // holds one of these ports makes their expectations meaningless.
    void SetUp() override
    {
        // Covers the ports these tests expect, 9990, 9991 and 9995, and those between. A probe is
        // destroyed at the end of its round, which frees the port again for the server.
        for (quint16 port = 9990; port <= 9996; ++port) {
            QTcpServer probe;
            if (!probe.listen(QHostAddress::LocalHost, port))
                GTEST_SKIP() << "port " << port << " is held by another program";
        }
    }

    // Starts a server with the default ports left as they are and returns the port it got.
    // Settings are prepared by the test beforehand, since the saved port is read from them.
    quint16 startServer()
    {
        LocalImageServer::Configuration config;
        config.settings = &settings;
        server = std::make_unique<LocalImageServer>(config);
        std::atomic<bool> started { false };
        server->start([&] { started = true; });
        EXPECT_TRUE(waitUntil([&] { return started.load(); }));
        return server->port();
    }

    // The order matters: the settings take their path from the directory while being built, and
    // the server, which points to the settings, is destroyed first.
    TemporaryHome home;
    SettingsManager settings { home.filePath(QStringLiteral("settings")) };
    std::unique_ptr<LocalImageServer> server;
};

TEST_F(ImageServerDefaultPorts, TakesTheFirstFreePortAndSavesIt)
{
    EXPECT_EQ(startServer(), 9990);
    EXPECT_EQ(settings.string(SettingKey::screenshotHttpPort), QStringLiteral("9990"));
    EXPECT_TRUE(get(9990, "/status").startsWith("HTTP/1.1 200 OK\r\n"));
}

TEST_F(ImageServerDefaultPorts, MovesOnWhenThePortIsTaken)
{
    QTcpServer occupant;
    ASSERT_TRUE(occupant.listen(QHostAddress::LocalHost, 9990));
    // The later check for "9991" thus also shows that the port in use replaces the saved value.
    settings.set(QStringLiteral("0"), SettingKey::screenshotHttpPort); // a saved 0 counts as none
    EXPECT_EQ(startServer(), 9991);
    EXPECT_EQ(settings.string(SettingKey::screenshotHttpPort), QStringLiteral("9991"));
}

TEST_F(ImageServerDefaultPorts, TriesTheSavedPortFirst)
{
    // Port 9990 is free here, as SetUp() has checked, so getting 9995 shows that the saved port
    // comes before the default order.
    settings.set(QStringLiteral("9995"), SettingKey::screenshotHttpPort);
    EXPECT_EQ(startServer(), 9995);
}

} // namespace
