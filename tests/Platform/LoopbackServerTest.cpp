/*
 * Tries out the servers and the archive builder that other tests lean on. The local server is
 * given scripted answers, asked over HTTP and HTTPS with Qt's network classes, and then questioned
 * about the requests it recorded. The archive builder's zip is read back by the system's unzip, so
 * that it isn't judged by its own code.
 */
#include "tests/support/LoopbackServer.h"
#include "qel/Platform/Process.h"
#include "tests/support/ArchiveBuilder.h"
#include "tests/support/TestSupport.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>

#include <gtest/gtest.h>

using namespace qel;
using namespace qel::test;

namespace {
QByteArray fetch(const QString& url, int* status, const QSslConfiguration* ssl = nullptr)
{
    QNetworkAccessManager manager;
    QNetworkRequest request { QUrl(url) };
    request.setRawHeader("X-Probe", "1");
    if (ssl)
        request.setSslConfiguration(*ssl);
    // The manager lives on this stack frame and the reply needs this thread's event loop to
    // finish, so the wait must be over and the body read before the function returns.
    QNetworkReply* reply = manager.get(request);
    waitUntil([&] { return reply->isFinished(); });
    *status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QByteArray body = reply->readAll();
    delete reply;
    return body;
}
} // namespace

// The test support's own servers must work for every later test to mean anything.
TEST(LoopbackServerTest, ServesScriptedResponsesOverHttpAndHttps)
{
    for (auto scheme : { LoopbackServer::Scheme::http, LoopbackServer::Scheme::https }) {
        LoopbackServer server(scheme);
        // The queued answer is used up by the first request, and the default serves those after
        // it. A path with neither gets a 404.
        server.enqueue("/a", { 503, {}, "busy", 0 });
        server.setDefault("/a", { 200, { { "Content-Type", "text/plain" } }, "ok", 0 });
        const QSslConfiguration ssl = LoopbackServer::trustingConfiguration();
        int status = 0;
        EXPECT_EQ(fetch(server.baseUrl() + "/a?x=1", &status, &ssl), "busy");
        EXPECT_EQ(status, 503);
        EXPECT_EQ(fetch(server.baseUrl() + "/a", &status, &ssl), "ok");
        EXPECT_EQ(status, 200);
        fetch(server.baseUrl() + "/none", &status, &ssl);
        EXPECT_EQ(status, 404);
        // Paths are matched without the query: "/a?x=1" counts as "/a", while the recorded target
        // keeps it in full.
        ASSERT_EQ(server.requestCount("/a"), 2);
        EXPECT_EQ(server.requests().first().target, "/a?x=1");
        EXPECT_EQ(server.requests().first().header("x-probe"), "1");
    }
}

TEST(ArchiveBuilderTest, WritesZipsThatUnzipReads)
{
    TemporaryHome home;
    const QString zip = home.filePath("p.zip");
    ASSERT_TRUE(ArchiveBuilder().file("web/index.html", "<html>").symlink("web/link", "../x").writeZip(zip));
    // With -Z1 unzip prints just the entry names, one to a line.
    const auto listing = Process::run("/usr/bin/unzip", { "-Z1", zip });
    EXPECT_TRUE(listing.succeeded());
    EXPECT_TRUE(listing.standardOutput.contains("web/index.html"));
    EXPECT_TRUE(listing.standardOutput.contains("web/link"));
}

// A test whose server is gone at once (nothing asked of it) must not hang on its way out.
TEST(LoopbackServerTest, AServerStoppedAtOnceStops)
{
    // Even rounds use HTTP and odd ones HTTPS, 100 of each, to give a race between starting and
    // stopping many chances to show.
    for (int round = 0; round < 200; ++round) {
        LoopbackServer server(round % 2 ? LoopbackServer::Scheme::https : LoopbackServer::Scheme::http);
    }
}
