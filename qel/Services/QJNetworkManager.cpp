/*
 * Sends endpoint requests over HTTP and reports each outcome once through a callback. send copies
 * what it needs from the endpoint into an Exchange, attempt starts one network request with its
 * own timeout, and finish sorts the result into a Reply. When CustomInterceptor grants a retry,
 * finish schedules attempt again with the same Exchange; otherwise it logs the reply and calls
 * back. All of it runs on Qt signals and timers, so the manager's thread needs an event loop.
 */
#include "qel/Services/QJNetworkManager.h"

#include "qel/Platform/BuildValues.h"
#include "qel/Platform/Diagnostics.h"
#include "qel/Platform/Utf8Text.h"
#include "qel/Services/ContentDecoding.h"
#include "qel/Services/CustomInterceptor.h"

#include <QNetworkReply>
#include <QNetworkRequest>
#include <QStringList>
#include <QTimer>

namespace qel {

namespace {

// Errors under this domain carry either a Qt network error code or, for a refused status or an
// empty body, the HTTP status.
const QString errorDomain = QStringLiteral("QJNetworkManager");
const QString closingRule = QStringLiteral("====================================");

// Connection and proxy faults, as opposed to the error codes Qt derives from an HTTP status.
bool isTransportFault(QNetworkReply::NetworkError code)
{
    // The range spans Qt's connection and proxy codes; ProtocolFailure lies outside it and is
    // named separately. A 404 makes Qt report ContentNotFoundError, which gives false here, so
    // finish treats it by its status instead.
    return (code > QNetworkReply::NoError && code < QNetworkReply::ContentAccessDenied)
        || code == QNetworkReply::ProtocolFailure;
}

} // namespace

// The state of one send call, kept across its attempts. The pending callbacks share ownership, so
// it lives until the last attempt is done.
struct QJNetworkManager::Exchange {
    QNetworkRequest request;
    QByteArray method;
    int retryCount = 0;
    std::function<void(const Reply&)> onReply;
};

QJNetworkManager::QJNetworkManager(Configuration configuration, QObject* parent)
    : QObject(parent)
    , configuration_(std::move(configuration))
    , network_(new QNetworkAccessManager(this))
{
}

QJNetworkManager& QJNetworkManager::shared()
{
    // Kept until the process ends, past the application object.
    static QJNetworkManager* instance = new QJNetworkManager({ QString::fromUtf8(BuildValues::versionBaseUrl) });
    return *instance;
}

QUrl QJNetworkManager::urlFor(const QJAPIEndpoint& endpoint) const
{
    // Plain joining, with no slash added: the path brings its own leading slash and its query, as
    // in "/rest/sys/version-json?system=3".
    return QUrl(configuration_.baseURL + endpoint.path());
}

void QJNetworkManager::logRequest(const QJAPIEndpoint& endpoint) const
{
    // Leaves before any text is built. send calls this once, so retries add no further request
    // entry.
    if (!enableDebugLog_)
        return;
    QStringList pairs;
    const QMap<QString, QString> headers = endpoint.headers();
    for (auto it = headers.begin(); it != headers.end(); ++it)
        pairs.append(QStringLiteral("\"%1\": \"%2\"").arg(it.key(), it.value()));
    Diagnostics::line(QStringLiteral("🌐 ============ 网络请求 ============"));
    Diagnostics::line(QStringLiteral("📍 URL: ") + configuration_.baseURL + endpoint.path());
    Diagnostics::line(QStringLiteral("🔧 Method: ") + QString::fromLatin1(endpoint.method()));
    Diagnostics::line(QStringLiteral("📋 Headers: [") + pairs.join(QStringLiteral(", ")) + QLatin1Char(']'));
    Diagnostics::line(closingRule);
}

void QJNetworkManager::logResponse(const Reply& reply) const
{
    if (!enableDebugLog_)
        return;
    Diagnostics::line(QStringLiteral("📥 ============ 网络响应 ============"));
    Diagnostics::line(QStringLiteral("📍 URL: ") + (reply.url.isEmpty() ? QStringLiteral("N/A") : reply.url.toString()));
    // A reply without an HTTP status, such as a timeout, is shown as 0.
    Diagnostics::line(QStringLiteral("📊 Status Code: %1").arg(reply.status.value_or(0)));
    if (!reply.body.isEmpty()) {
        // A body that gives no text is left out of the log.
        if (const std::optional<QString> text = utf8Text(reply.body))
            Diagnostics::line(QStringLiteral("📄 Response Body: ") + quotedInput(*text));
    }
    if (reply.error)
        Diagnostics::line(QStringLiteral("❌ Error: ") + reply.error->localizedDescription());
    Diagnostics::line(closingRule);
}

void QJNetworkManager::send(const QJAPIEndpoint& endpoint, std::function<void(const Reply&)> onReply)
{
    logRequest(endpoint);
    // The endpoint is read completely before send returns, so it need not outlive the call.
    // onReply must hold a function, as finish calls it without a check.
    auto exchange = std::make_shared<Exchange>();
    exchange->request = QNetworkRequest(urlFor(endpoint));
    const QMap<QString, QString> headers = endpoint.headers();
    for (auto it = headers.begin(); it != headers.end(); ++it)
        exchange->request.setRawHeader(it.key().toUtf8(), it.value().toUtf8());
    exchange->method = endpoint.method();
    exchange->onReply = std::move(onReply);
    attempt(std::move(exchange));
}

void QJNetworkManager::attempt(std::shared_ptr<Exchange> exchange)
{
    // Every attempt gets a new reply object. Methods other than GET are sent by name and without a
    // body.
    QNetworkReply* networkReply = exchange->method == "GET"
        ? network_->get(exchange->request)
        : network_->sendCustomRequest(exchange->request, exchange->method);
    // Shared by the two handlers below, because abort() ends in the same finished signal as any
    // other outcome and the flag is what tells a timeout apart.
    auto timedOut = std::make_shared<bool>(false);
    // As a child of the reply, the timer is deleted with it. Each attempt gets the full timeout,
    // and waits between attempts do not count towards it.
    auto* timer = new QTimer(networkReply);
    timer->setSingleShot(true);
    connect(timer, &QTimer::timeout, networkReply, [networkReply, timedOut] {
        *timedOut = true;
        networkReply->abort();
    });
    timer->start(configuration_.timeoutMs);
    connect(networkReply, &QNetworkReply::finished, this,
        [this, exchange, networkReply, timedOut] { finish(exchange, networkReply, *timedOut); });
}

void QJNetworkManager::finish(std::shared_ptr<Exchange> exchange, QNetworkReply* networkReply, bool timedOut)
{
    // Deferred, since this runs inside a signal of the reply and the reply is still read below.
    networkReply->deleteLater();
    Reply reply;
    reply.url = networkReply->request().url();
    const QVariant status = networkReply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    bool askInterceptor = true;
    // Tested first, so a timeout carries no status even if the response headers had already
    // arrived.
    if (timedOut) {
        reply.error = Error(errorDomain, QNetworkReply::TimeoutError, QStringLiteral("The request timed out."));
    } else if (!status.isValid()) {
        reply.error = Error(errorDomain, networkReply->error(), networkReply->errorString());
    } else {
        const int code = status.toInt();
        reply.status = code;
        // Qt leaves a body compressed when the request sets its own Accept-Encoding, as the
        // QELGlobalAPI headers do, so it is decoded here.
        const std::optional<QByteArray> body
            = ContentDecoding::decode(networkReply->readAll(), networkReply->rawHeader("Content-Encoding"));
        // A connection can break after the status line, so a 200 with half a body must fail here.
        // The status is kept and the body is left empty.
        if (isTransportFault(networkReply->error())) {
            reply.error = Error(errorDomain, networkReply->error(), networkReply->errorString());
        } else if (!body) {
            reply.error = Error(
                errorDomain, QNetworkReply::UnknownContentError, QStringLiteral("The content could not be decoded."));
        } else {
            // Stored before the status is judged, so a 500 reports its error together with the
            // body the server sent.
            reply.body = *body;
            if (code < 200 || code > 299) {
                reply.error
                    = Error(errorDomain, code, QStringLiteral("Response status code was unacceptable: %1.").arg(code));
            } else if (reply.body.isEmpty() && code != 204 && code != 205) {
                // The refusal of an empty body comes after the exchange and is never retried.
                askInterceptor = false;
                reply.error = Error(errorDomain, code,
                    QStringLiteral("Response could not be serialized, input data was nil or zero length."));
            }
        }
    }
    if (reply.error && askInterceptor) {
        // Gets the number of retries already made, 0 after the first attempt, and answers with a
        // delay in milliseconds or with nothing to give up.
        if (const std::optional<int> delayMs = CustomInterceptor::retry(reply.status, exchange->retryCount)) {
            ++exchange->retryCount;
            QTimer::singleShot(*delayMs, this, [this, exchange] { attempt(exchange); });
            // The caller hears nothing of this attempt, and it is not logged; only the final reply
            // reaches the lines below.
            return;
        }
    }
    logResponse(reply);
    exchange->onReply(reply);
}

} // namespace qel
