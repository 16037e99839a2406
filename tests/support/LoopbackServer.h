#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QSslConfiguration>
#include <QString>

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

namespace httplib {
class Server;
}

namespace qel::test {

// A scripted HTTP or HTTPS server on 127.0.0.1 for tests. Responses are queued per
// path (method-independent); when a path's queue is empty its default answers, else 404.
class LoopbackServer {
public:
    struct Request {
        QByteArray method;
        QByteArray path; // without the query
        QByteArray target; // path and query as sent
        QList<QPair<QByteArray, QByteArray>> headers; // names lower-cased
        QByteArray body;
        QByteArray header(const QByteArray& name) const;
    };
    struct Response {
        int status = 200;
        QList<QPair<QByteArray, QByteArray>> headers;
        QByteArray body;
        int delayMs = 0;
        bool chunked = false; // sent in timed pieces, without a Content-Length
        bool paced = false; // sent in timed pieces after its Content-Length
    };
    using Handler = std::function<Response(const Request&)>;

    enum class Scheme { http, https };
    explicit LoopbackServer(Scheme scheme = Scheme::http);
    ~LoopbackServer();
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    int port() const { return port_; }
    QString baseUrl() const; // "http://127.0.0.1:<port>" or "https://127.0.0.1:<port>"

    void enqueue(const QByteArray& path, Response response);
    void setDefault(const QByteArray& path, Response response);
    // Answers every request that no queue or default takes.
    void setHandler(Handler handler);

    QList<Request> requests() const;
    int requestCount(const QByteArray& path = {}) const;

    // For HTTPS: a client configuration that trusts the run-time test CA.
    static QSslConfiguration trustingConfiguration();
    // Makes the test CA trusted by every QNetworkAccessManager of the process.
    static void trustTestCertificateAuthority();
    // The test CA's certificate in PEM form, for a child process that must trust it too.
    static QByteArray certificateAuthorityPem();

private:
    Response respond(const Request& request);

    std::unique_ptr<httplib::Server> server_;
    std::thread thread_;
    int port_ = 0;
    Scheme scheme_;
    mutable std::mutex mutex_;
    std::map<QByteArray, std::deque<Response>> queues_;
    std::map<QByteArray, Response> defaults_;
    Handler handler_;
    QList<Request> requests_;
};

// A loopback port that nothing listens on: connections to it are refused at once. 0 when no
// port could be had.
quint16 refusedPort();

} // namespace qel::test
