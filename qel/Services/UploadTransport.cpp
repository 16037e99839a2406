/*
 * Runs HTTP uploads on one worker thread that drives a curl multi handle. put() queues a Transfer
 * under the mutex and wakes the worker; run() takes the queue, start() opens the body and sets up
 * the curl handle, and finish() turns the outcome into a Response. Curl's callbacks run on the
 * worker and reach their upload through the Transfer pointer. Results and progress go back through
 * MainQueue, where a weak reference to `alive_` keeps them from running once the transport is
 * destroyed. Only `pending_` and `stopping_` are shared under the mutex; `active_` belongs to the
 * worker until it has been joined.
 */
#include "qel/Services/UploadTransport.h"

#include "qel/Platform/MainQueue.h"

#include <QFile>
#include <QNetworkProxyFactory>
#include <QNetworkReply>

#include <curl/curl.h>

#include <climits>
#include <cstring>
#include <sys/stat.h>

namespace qel {

namespace {

// The local static makes the global set-up run once per process, even with several transports. Its
// result is not passed on: the constructor goes by whether curl_multi_init() gives a handle.
void initialiseCurlOnce()
{
    static const bool initialised = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    (void)initialised;
}

// The proxy Qt's network access takes for this address (the application proxy, else the
// system's: environment, desktop settings or PAC through libproxy), in curl's terms.
struct ProxyChoice {
    QByteArray address; // empty: a direct connection
    long type = CURLPROXY_HTTP;
    QByteArray user;
    QByteArray password;
};

// Takes the first entry in Qt's order of preference that curl can use. An entry for no proxy ends
// the search with a direct connection; a list without a usable entry gives the same empty choice.
ProxyChoice proxyFor(const QUrl& url)
{
    const bool plainHttp = url.scheme() == QLatin1String("http");
    for (const QNetworkProxy& proxy : QNetworkProxyFactory::proxyForQuery(QNetworkProxyQuery(url))) {
        ProxyChoice choice;
        switch (proxy.type()) {
        case QNetworkProxy::NoProxy:
        case QNetworkProxy::DefaultProxy:
            return choice;
        case QNetworkProxy::HttpCachingProxy:
            // A caching proxy handles plain HTTP requests only, so for an https address the next
            // entry is tried.
            if (!plainHttp)
                continue;
            [[fallthrough]];
        case QNetworkProxy::HttpProxy:
            choice.type = CURLPROXY_HTTP;
            break;
        case QNetworkProxy::Socks5Proxy:
            // Qt's SOCKS5 proxy resolves host names itself.
            choice.type = CURLPROXY_SOCKS5_HOSTNAME;
            break;
        default:
            continue;
        }
        // An IPv6 host needs brackets to keep its colons apart from the port's: "::1" with port
        // 8080 becomes "[::1]:8080".
        const QString host = proxy.hostName().contains(QLatin1Char(':'))
            ? QLatin1Char('[') + proxy.hostName() + QLatin1Char(']')
            : proxy.hostName();
        choice.address = (host + QLatin1Char(':') + QString::number(proxy.port())).toUtf8();
        choice.user = proxy.user().toUtf8();
        choice.password = proxy.password().toUtf8();
        return choice;
    }
    return {};
}

// A failed transfer as Qt's network access names it, so that callers see the same errors.
Error transportError(CURLcode code, const QUrl& url, bool viaProxy, const char* detail)
{
    // The domain and code match those of a Qt reply, so code that tests for a QNetworkReply error
    // works unchanged.
    const auto error = [](QNetworkReply::NetworkError kind, const QString& text) {
        return Error(QStringLiteral("QNetworkReply"), kind, text);
    };
    switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST:
        return error(QNetworkReply::HostNotFoundError, QStringLiteral("Host %1 not found").arg(url.host()));
    case CURLE_COULDNT_RESOLVE_PROXY:
        return error(QNetworkReply::ProxyNotFoundError, QStringLiteral("Proxy server not found"));
    case CURLE_COULDNT_CONNECT:
        // With a proxy in use, the connection curl failed to open was the one to the proxy, not to
        // the store.
        return viaProxy ? error(QNetworkReply::ProxyConnectionRefusedError, QStringLiteral("Proxy connection refused"))
                        : error(QNetworkReply::ConnectionRefusedError, QStringLiteral("Connection refused"));
    case CURLE_PROXY:
        return error(QNetworkReply::ProxyConnectionClosedError, QStringLiteral("Proxy denied connection"));
    case CURLE_OPERATION_TIMEDOUT:
        // Qt ends a request that stays idle past its transfer time-out by cancelling it.
        return error(QNetworkReply::OperationCanceledError, QStringLiteral("Operation canceled"));
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
        return error(QNetworkReply::SslHandshakeFailedError,
            QStringLiteral("SSL handshake failed: ") + QString::fromUtf8(*detail ? detail : curl_easy_strerror(code)));
    case CURLE_GOT_NOTHING:
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
        return error(QNetworkReply::RemoteHostClosedError, QStringLiteral("Connection closed"));
    // Also reached by CURLE_FAILED_INIT, which put() and start() pass when a transfer could not
    // begin. Curl's own detail text may then be empty, and the general text for the code stands
    // in.
    default:
        return error(
            QNetworkReply::UnknownNetworkError, QString::fromUtf8(*detail ? detail : curl_easy_strerror(code)));
    }
}

} // namespace

// All that one upload needs, with a single owner at a time: `pending_`, then the worker, then
// `active_`, then finish(). Curl holds raw pointers into it, so it must stay on the heap and
// outlive its use by the multi handle.
struct UploadTransport::Transfer {
    struct Callbacks {
        Progress progress;
        Finished finished;
    };

    UploadTransport* owner = nullptr;
    CURL* easy = nullptr;
    curl_slist* headers = nullptr;
    std::FILE* file = nullptr;
    Request request;
    qint64 total = 0;
    // The position in the body, kept in step by readBody() and rewindBody(); comparing it with
    // `total` is how a file that ends early is noticed.
    qint64 offset = 0;
    bool bodyUnreadable = false;
    bool viaProxy = false;
    QByteArray answer;
    char error[CURL_ERROR_SIZE] = {};
    ProxyChoice proxy;
    QByteArray url;
    // The byte count last reported. -1 means none yet, so that a first report of 0 bytes still
    // counts as new.
    qint64 reported = -1;
    std::chrono::steady_clock::time_point reportedAt;
    // Handed on to the main thread with the completion, so that the callers' callbacks are
    // released there.
    std::shared_ptr<Callbacks> callbacks;

    ~Transfer()
    {
        // The curl handle goes first: it refers to the header list without copying it, and reads
        // from the file through its callbacks.
        if (easy)
            curl_easy_cleanup(easy);
        curl_slist_free_all(headers);
        if (file)
            std::fclose(file);
    }
};

UploadTransport::UploadTransport()
{
    initialiseCurlOnce();
    multi_ = curl_multi_init();
    // The thread starts only once `multi_` is set, since run() uses it without a lock. Without a
    // multi handle there is no thread, and put() reports the failure itself.
    if (multi_)
        thread_ = std::thread([this] { run(); });
}

UploadTransport::~UploadTransport()
{
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    if (thread_.joinable()) {
        // Ends a poll that could otherwise sleep for up to a minute. The join must come before
        // `active_` is touched, as no lock guards it.
        curl_multi_wakeup(multi_);
        thread_.join();
    }
    alive_.reset();
    // The worker has ended: what it left is dropped here, on the owner's thread.
    for (auto& [easy, transfer] : active_)
        curl_multi_remove_handle(multi_, easy);
    // The handles have left the multi handle by now, so destroying the transfers may clean them
    // up; the multi handle itself goes last.
    active_.clear();
    pending_.clear();
    if (multi_)
        curl_multi_cleanup(multi_);
}

void UploadTransport::put(Request request, Progress progress, Finished finished)
{
    auto transfer = std::make_unique<Transfer>();
    transfer->owner = this;
    transfer->request = std::move(request);
    transfer->callbacks
        = std::make_shared<Transfer::Callbacks>(Transfer::Callbacks { std::move(progress), std::move(finished) });
    if (!multi_) {
        // No transfer can run at all (libcurl could not set itself up).
        finish(std::move(transfer), CURLE_FAILED_INIT);
        return;
    }
    {
        std::lock_guard lock(mutex_);
        pending_.push_back(std::move(transfer));
    }
    // A wake-up sent while the worker is not polling makes its next poll return at once, so an
    // upload queued just after the swap in run() does not wait out the sleep.
    curl_multi_wakeup(multi_);
}

void UploadTransport::run()
{
    for (;;) {
        std::deque<std::unique_ptr<Transfer>> arrived;
        {
            std::lock_guard lock(mutex_);
            if (stopping_)
                return;
            // Takes the whole queue in one step, so the lock is not held while start() looks up
            // proxies and opens files.
            arrived.swap(pending_);
        }
        for (auto& transfer : arrived)
            start(std::move(transfer));
        int running = 0;
        curl_multi_perform(multi_, &running);
        int left = 0;
        while (CURLMsg* message = curl_multi_info_read(multi_, &left)) {
            if (message->msg != CURLMSG_DONE)
                continue;
            const auto found = active_.find(message->easy_handle);
            if (found == active_.end())
                continue;
            std::unique_ptr<Transfer> transfer = std::move(found->second);
            active_.erase(found);
            curl_multi_remove_handle(multi_, transfer->easy);
            finish(std::move(transfer), message->data.result);
        }
        // Sleeps until a socket is ready, one of curl's timers is due or put() wakes it.
        curl_multi_poll(multi_, nullptr, 0, 60000, nullptr);
    }
}

// Runs on the worker, so a slow proxy lookup or file open delays the other transfers but not the
// caller of put(). Every failure here still ends in finish(), which reports it.
void UploadTransport::start(std::unique_ptr<Transfer> transfer)
{
    Transfer& t = *transfer;
    t.easy = curl_easy_init();
    t.url = t.request.url.toString(QUrl::FullyEncoded).toUtf8();
    t.proxy = proxyFor(t.request.url);
    t.viaProxy = !t.proxy.address.isEmpty();
    if (t.request.filePath.isEmpty()) {
        t.total = t.request.bytes.size();
    } else {
        t.file = std::fopen(QFile::encodeName(t.request.filePath).constData(), "rbe");
        struct stat status { };
        // The size comes from the open file, not the path, so it describes the very file that is
        // read even if the path is replaced meanwhile.
        if (!t.file || fstat(fileno(t.file), &status) != 0)
            t.bodyUnreadable = true;
        else
            t.total = status.st_size;
    }
    if (!t.easy || t.bodyUnreadable) {
        finish(std::move(transfer), CURLE_FAILED_INIT);
        return;
    }
    // curl_slist_append() copies the text, so the temporary string may go at the end of the
    // statement.
    for (const auto& [name, value] : t.request.headers)
        t.headers = curl_slist_append(t.headers, (name + ": " + value).constData());
    // The digests are signed already: no round trip waits for a go-ahead.
    t.headers = curl_slist_append(t.headers, "Expect:");

    CURL* easy = t.easy;
    curl_easy_setopt(easy, CURLOPT_URL, t.url.constData());
    // An address with any other scheme, such as file:, fails instead of being opened.
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    // Keeps curl from using signals for its time-outs, which is needed in a program with several
    // threads.
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_UPLOAD, 1L);
    // Sent as the Content-Length, so readBody() has to supply exactly this many bytes.
    curl_easy_setopt(easy, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(t.total));
    curl_easy_setopt(easy, CURLOPT_UPLOAD_BUFFERSIZE, 1024L * 1024L);
    curl_easy_setopt(easy, CURLOPT_READFUNCTION, &UploadTransport::readBody);
    curl_easy_setopt(easy, CURLOPT_READDATA, &t);
    // A request sent again (a kept connection that had closed, a proxy asking for its
    // credentials) starts its body over.
    curl_easy_setopt(easy, CURLOPT_SEEKFUNCTION, &UploadTransport::rewindBody);
    curl_easy_setopt(easy, CURLOPT_SEEKDATA, &t);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &UploadTransport::collectAnswer);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &UploadTransport::onProgress);
    curl_easy_setopt(easy, CURLOPT_XFERINFODATA, &t);
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, t.headers);
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, t.error);
    // Rounded up to whole seconds: 1500 ms becomes 2, and 200 ms becomes 1 rather than 0, which
    // would turn the low-speed check off.
    const long idleSeconds = static_cast<long>(std::chrono::ceil<std::chrono::seconds>(t.request.idleTimeout).count());
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT, idleSeconds);
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, idleSeconds);
    // An empty proxy turns off curl's own reading of the environment: Qt's choice holds.
    curl_easy_setopt(easy, CURLOPT_PROXY, t.proxy.address.constData());
    if (t.viaProxy) {
        curl_easy_setopt(easy, CURLOPT_PROXYTYPE, t.proxy.type);
        // Curl picks the method from the proxy's challenge, so a first request may be refused and
        // its body sent again through rewindBody().
        curl_easy_setopt(easy, CURLOPT_PROXYAUTH, static_cast<long>(CURLAUTH_ANY));
        if (!t.proxy.user.isEmpty()) {
            curl_easy_setopt(easy, CURLOPT_PROXYUSERNAME, t.proxy.user.constData());
            curl_easy_setopt(easy, CURLOPT_PROXYPASSWORD, t.proxy.password.constData());
        }
    }
    if (curl_multi_add_handle(multi_, easy) != CURLM_OK) {
        finish(std::move(transfer), CURLE_FAILED_INIT);
        return;
    }
    // From here the map owns the transfer; its address stays the same, so the pointers given to
    // curl remain valid.
    active_.emplace(easy, std::move(transfer));
}

void UploadTransport::finish(std::unique_ptr<Transfer> transfer, int code)
{
    Transfer& t = *transfer;
    const auto result = static_cast<CURLcode>(code);
    Response response;
    long status = 0;
    if (t.easy)
        curl_easy_getinfo(t.easy, CURLINFO_RESPONSE_CODE, &status);
    // Tested first, so an unreadable body is reported as such whatever code or status came with
    // it.
    if (t.bodyUnreadable) {
        response.bodyUnreadable = true;
    } else if (status >= 100 && (result == CURLE_OK || status < 200 || status > 299)) {
        // A store may answer (a refusal, say) before it has taken the whole body.
        response.status = static_cast<int>(status);
        response.body = std::move(t.answer);
    } else if (result != CURLE_OK) {
        response.transportError = transportError(result, t.request.url, t.viaProxy, t.error);
    }
    // Adds the closing report if the progress callback did not give it, and only when curl counts
    // the whole body as sent. It is posted ahead of the completion.
    if (response.status && t.total > 0 && t.reported != t.total) {
        curl_off_t sent = 0;
        curl_easy_getinfo(t.easy, CURLINFO_SIZE_UPLOAD_T, &sent);
        if (sent == t.total)
            reportProgress(t, t.total, t.total);
    }
    MainQueue::async(
        [alive = std::weak_ptr<int>(alive_), callbacks = std::move(t.callbacks), response = std::move(response)] {
            if (!alive.expired() && callbacks->finished)
                callbacks->finished(response);
        });
}

// Notes the count and time when the report is posted, not when it is delivered, so a busy main
// thread does not change the spacing.
void UploadTransport::reportProgress(Transfer& transfer, qint64 sent, qint64 total)
{
    transfer.reported = sent;
    transfer.reportedAt = std::chrono::steady_clock::now();
    MainQueue::async([alive = std::weak_ptr<int>(alive_), callbacks = transfer.callbacks, sent, total] {
        if (!alive.expired() && callbacks->progress)
            callbacks->progress(sent, total);
    });
}

std::size_t UploadTransport::readBody(char* buffer, std::size_t size, std::size_t count, void* transfer)
{
    auto& t = *static_cast<Transfer*>(transfer);
    const std::size_t wanted = size * count;
    if (!t.file) {
        // Returning 0 marks the end of the body. With 100 bytes in all, 80 sent and 64 wanted,
        // this gives 20, and the next call 0.
        const auto taken = std::min<std::size_t>(wanted, static_cast<std::size_t>(t.total - t.offset));
        std::memcpy(buffer, t.request.bytes.constData() + t.offset, taken);
        t.offset += static_cast<qint64>(taken);
        return taken;
    }
    const std::size_t read = std::fread(buffer, 1, wanted, t.file);
    t.offset += static_cast<qint64>(read);
    // A read error, or a file that shrank since it was measured and signed.
    if (read == 0 && wanted > 0 && t.offset < t.total) {
        t.bodyUnreadable = true;
        return CURL_READFUNC_ABORT;
    }
    return read;
}

// Moves the file and `offset` together. CANTSEEK leaves curl free to try another way, while FAIL
// ends the transfer.
int UploadTransport::rewindBody(void* transfer, curl_off_t offset, int origin)
{
    auto& t = *static_cast<Transfer*>(transfer);
    if (origin != SEEK_SET || offset < 0 || offset > t.total)
        return CURL_SEEKFUNC_CANTSEEK;
    if (t.file && fseeko(t.file, static_cast<off_t>(offset), SEEK_SET) != 0)
        return CURL_SEEKFUNC_FAIL;
    t.offset = offset;
    return CURL_SEEKFUNC_OK;
}

// The answer is gathered whole in memory. Returning a count other than the one received would make
// curl fail the transfer.
std::size_t UploadTransport::collectAnswer(char* data, std::size_t size, std::size_t count, void* transfer)
{
    static_cast<Transfer*>(transfer)->answer.append(data, static_cast<qsizetype>(size * count));
    return size * count;
}

// Skips unchanged counts and empty bodies. With a 500 ms interval, a change 200 ms after the last
// report is held back unless it completes the body. Returning 0 lets the transfer go on; any other
// value could abort it.
int UploadTransport::onProgress(void* transfer, curl_off_t, curl_off_t, curl_off_t total, curl_off_t sent)
{
    auto& t = *static_cast<Transfer*>(transfer);
    if (total <= 0 || sent == t.reported)
        return 0;
    const bool due = t.reported < 0 || sent == total
        || std::chrono::steady_clock::now() - t.reportedAt >= t.request.progressInterval;
    if (due)
        t.owner->reportProgress(t, sent, total);
    return 0;
}

} // namespace qel
