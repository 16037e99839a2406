/*
 * Runs a cpp-httplib server on a thread of its own and answers its requests from what a test has
 * scripted. A request is converted to Qt types, recorded, and matched against the path's queue,
 * then its default, then the handler, and the chosen response is sent whole or in timed pieces.
 * The script and the record are shared between the test and the server's threads under one mutex.
 * HTTPS servers use a certificate from a test authority made in memory, which clients must be told
 * to trust. The constructor returns only once the server is listening, and the destructor stops it
 * and joins the thread.
 */
#include "tests/support/LoopbackServer.h"

#include <httplib.h>
#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <QSslCertificate>
#include <QSslKey>
#include <QTcpServer>

#include <chrono>
#include <stdexcept>

namespace qel::test {

namespace {

// A CA and a server certificate for 127.0.0.1 and localhost, made once per run.
struct TestPki {
    EVP_PKEY* caKey = nullptr;
    X509* caCert = nullptr;
    EVP_PKEY* serverKey = nullptr;
    X509* serverCert = nullptr;
    QByteArray caPem;
};

EVP_PKEY* makeKey()
{
    EVP_PKEY* key = EVP_RSA_gen(2048);
    if (!key)
        throw std::runtime_error("test key generation failed");
    return key;
}

// X509_add_ext stores a copy of the extension, so the one built here is freed afterwards.
void addExtension(X509* cert, X509* issuer, int nid, const char* value)
{
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
}

// Without an issuer the certificate is self-signed: it names itself as issuer and is signed with
// its own key. The caller keeps ownership of the keys and receives the new certificate.
X509* makeCert(EVP_PKEY* key, const char* commonName, X509* issuer, EVP_PKEY* issuerKey, long serial, bool ca)
{
    X509* cert = X509_new();
    // The version field counts from zero, so 2 means X.509 v3, the version that allows extensions.
    X509_set_version(cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), serial);
    // Valid from an hour ago until 30 days ahead (3600 * 24 * 30 = 2,592,000 seconds), so a small
    // clock difference does not make a new certificate "not yet valid".
    X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert), 3600L * 24 * 30);
    X509_set_pubkey(cert, key);
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(commonName), -1, -1, 0);
    X509_set_issuer_name(cert, issuer ? X509_get_subject_name(issuer) : name);
    X509* issuerCert = issuer ? issuer : cert;
    if (ca) {
        addExtension(cert, issuerCert, NID_basic_constraints, "critical,CA:TRUE");
        addExtension(cert, issuerCert, NID_key_usage, "critical,keyCertSign,cRLSign");
    } else {
        addExtension(cert, issuerCert, NID_basic_constraints, "CA:FALSE");
        // Clients connect by address, and an address is matched against an IP entry, not a DNS
        // one.
        addExtension(cert, issuerCert, NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost");
        addExtension(cert, issuerCert, NID_ext_key_usage, "serverAuth");
    }
    // Signing comes last because the signature covers every field and extension set above.
    X509_sign(cert, issuerKey ? issuerKey : key, EVP_sha256());
    return cert;
}

const TestPki& testPki()
{
    // A function-local static is built once even when several threads ask first, so the servers
    // and the trusting clients of a process share the same authority.
    static const TestPki pki = [] {
        TestPki made;
        made.caKey = makeKey();
        made.caCert = makeCert(made.caKey, "qel test CA", nullptr, nullptr, 1, true);
        made.serverKey = makeKey();
        made.serverCert = makeCert(made.serverKey, "127.0.0.1", made.caCert, made.caKey, 2, false);
        BIO* bio = BIO_new(BIO_s_mem());
        PEM_write_bio_X509(bio, made.caCert);
        char* data = nullptr;
        const long size = BIO_get_mem_data(bio, &data);
        // The data pointer belongs to the BIO, so the bytes are copied before it is freed.
        made.caPem = QByteArray(data, static_cast<int>(size));
        BIO_free(bio);
        return made;
    }();
    return pki;
}

LoopbackServer::Request toRequest(const httplib::Request& in)
{
    LoopbackServer::Request request;
    request.method = QByteArray::fromStdString(in.method);
    request.path = QByteArray::fromStdString(in.path);
    request.target = QByteArray::fromStdString(in.target);
    // Repeated headers stay separate entries in the order they are read. Names are lower-cased
    // here, so header() need only lower the name it is asked for.
    for (const auto& [name, value] : in.headers)
        request.headers.append({ QByteArray::fromStdString(name).toLower(), QByteArray::fromStdString(value) });
    request.body = QByteArray::fromStdString(in.body);
    return request;
}

} // namespace

// Gives the first header of that name, or a null array when there is none.
QByteArray LoopbackServer::Request::header(const QByteArray& name) const
{
    const QByteArray lower = name.toLower();
    for (const auto& [key, value] : headers) {
        if (key == lower)
            return value;
    }
    return {};
}

LoopbackServer::LoopbackServer(Scheme scheme)
    : scheme_(scheme)
{
    if (scheme == Scheme::https) {
        const TestPki& pki = testPki();
        server_ = std::make_unique<httplib::SSLServer>(pki.serverCert, pki.serverKey);
    } else {
        server_ = std::make_unique<httplib::Server>();
    }
    auto route = [this](const httplib::Request& in, httplib::Response& out) {
        const Response response = respond(toRequest(in));
        // Scripted bodies go out exactly as scripted: cpp-httplib would compress them again
        // (whatever Content-Encoding they declare) for a client that accepts compression.
        // The request object is the server's own, mutable, and was recorded above.
        const_cast<httplib::Request&>(in).headers.erase("Accept-Encoding");
        // The request is already recorded and the mutex released, so a test can see the request
        // while its client still waits.
        if (response.delayMs > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(response.delayMs));
        out.status = response.status;
        std::string contentType;
        // The content type is passed to cpp-httplib along with the body, so it is kept out of the
        // ordinary headers to avoid sending it twice.
        for (const auto& [name, value] : response.headers) {
            if (name.toLower() == "content-type")
                contentType = value.toStdString();
            else
                out.set_header(name.toStdString(), value.toStdString());
        }
        if (contentType.empty())
            contentType = "application/octet-stream";
        if (!response.chunked && !response.paced) {
            out.set_content(response.body.toStdString(), contentType);
            return;
        }
        const std::string body = response.body.toStdString();
        // Pieces of 64 KiB, a little apart, so that a client sees the body arrive over time.
        auto piece = [body](size_t offset, httplib::DataSink& sink) {
            if (offset < body.size()) {
                sink.write(body.data() + offset, std::min<size_t>(65536, body.size() - offset));
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            } else {
                sink.done();
            }
            return true;
        };
        // When both flags are set, paced wins and the length is announced.
        if (response.paced)
            out.set_content_provider(body.size(), contentType,
                [piece](size_t offset, size_t, httplib::DataSink& sink) { return piece(offset, sink); });
        else
            out.set_chunked_content_provider(contentType, piece);
    };
    const char* any = ".*";
    server_->Get(any, route);
    server_->Post(any, route);
    server_->Put(any, route);
    server_->Delete(any, route);
    server_->Patch(any, route);
    server_->Options(any, route);
    // Binding before the thread starts makes the port known to the constructor, and so to
    // baseUrl().
    port_ = server_->bind_to_any_port("127.0.0.1");
    if (port_ <= 0)
        throw std::runtime_error("loopback server could not bind");
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    // cpp-httplib's stop() does nothing before the listening loop runs, which would then run on
    // and never let the destructor's join return: a short test must not stop it that early.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!server_->is_running()) {
        if (std::chrono::steady_clock::now() > deadline) {
            // The destructor does not run for a constructor that throws, and destroying a thread
            // that is still joinable would terminate the process.
            thread_.join();
            throw std::runtime_error("loopback server did not start listening");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// stop() makes the listening call return; without it the join would wait forever.
LoopbackServer::~LoopbackServer()
{
    server_->stop();
    if (thread_.joinable())
        thread_.join();
}

QString LoopbackServer::baseUrl() const
{
    return QStringLiteral("%1://127.0.0.1:%2")
        .arg(scheme_ == Scheme::https ? QStringLiteral("https") : QStringLiteral("http"))
        .arg(port_);
}

// Each queued response answers one request, in the order queued. The path must be given without a
// query, as it is compared with Request::path.
void LoopbackServer::enqueue(const QByteArray& path, Response response)
{
    std::lock_guard lock(mutex_);
    queues_[path].push_back(std::move(response));
}

void LoopbackServer::setDefault(const QByteArray& path, Response response)
{
    std::lock_guard lock(mutex_);
    defaults_[path] = std::move(response);
}

void LoopbackServer::setHandler(Handler handler)
{
    std::lock_guard lock(mutex_);
    handler_ = std::move(handler);
}

LoopbackServer::Response LoopbackServer::respond(const Request& request)
{
    // The handler is copied under the lock but called outside it, so it may call back into this
    // server, for instance requests(), without a deadlock.
    Handler handler;
    {
        std::lock_guard lock(mutex_);
        requests_.append(request);
        auto queue = queues_.find(request.path);
        if (queue != queues_.end() && !queue->second.empty()) {
            // The response is moved out before its queue slot is removed.
            Response next = std::move(queue->second.front());
            queue->second.pop_front();
            return next;
        }
        if (auto fallback = defaults_.find(request.path); fallback != defaults_.end())
            return fallback->second;
        handler = handler_;
    }
    if (handler)
        return handler(request);
    return Response { 404, {}, "not found", 0 };
}

QList<LoopbackServer::Request> LoopbackServer::requests() const
{
    std::lock_guard lock(mutex_);
    return requests_;
}

// An empty path counts all requests, whatever their path.
int LoopbackServer::requestCount(const QByteArray& path) const
{
    std::lock_guard lock(mutex_);
    if (path.isEmpty())
        return static_cast<int>(requests_.size());
    int count = 0;
    for (const Request& request : requests_)
        count += request.path == path ? 1 : 0;
    return count;
}

QSslConfiguration LoopbackServer::trustingConfiguration()
{
    // The test authority is added to the default ones, so certificates trusted before stay
    // trusted.
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.addCaCertificates(QSslCertificate::fromData(testPki().caPem, QSsl::Pem));
    return configuration;
}

QByteArray LoopbackServer::certificateAuthorityPem()
{
    return testPki().caPem;
}

void LoopbackServer::trustTestCertificateAuthority()
{
    QSslConfiguration::setDefaultConfiguration(trustingConfiguration());
}

quint16 refusedPort()
{
    QTcpServer probe;
    // Port 0 lets the system pick a free one; if listening fails, serverPort() gives 0.
    probe.listen(QHostAddress::LocalHost, 0);
    const quint16 port = probe.serverPort();
    probe.close();
    return port;
}

} // namespace qel::test
