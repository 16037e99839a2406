#pragma once

#include "qel/Platform/Error.h"
#include "qel/Services/QJAPIEndpoint.h"
#include "qel/Services/ResponseParsingStrategy.h"

#include <QNetworkAccessManager>
#include <QObject>
#include <QUrl>

#include <functional>
#include <optional>

class QNetworkReply;

namespace qel {

// The REST client of the service's API. Made and used on one thread (the main thread
// for the shared instance); completions run there.
class QJNetworkManager : public QObject {
    Q_OBJECT
public:
    struct Configuration {
        QString baseURL; // the REST base URL; the request URL is this text followed by the path
        int timeoutMs = 30000; // bounds each attempt
    };

    // The HTTP client's record of a finished exchange.
    struct Reply {
        QUrl url;
        std::optional<int> status; // none without an HTTP response
        QByteArray body; // with its content encoding undone
        std::optional<Error> error; // set when the call failed
    };

    explicit QJNetworkManager(Configuration configuration, QObject* parent = nullptr);
    // The process-wide instance for the deployment's version-check base URL.
    static QJNetworkManager& shared();

    ResponseParsingStrategy defaultParsingStrategy() const { return defaultParsingStrategy_; }
    void setDefaultParsingStrategy(ResponseParsingStrategy strategy) { defaultParsingStrategy_ = std::move(strategy); }
    bool enableDebugLog() const { return enableDebugLog_; }
    void setEnableDebugLog(bool enabled) { enableDebugLog_ = enabled; }

    // Sends the endpoint's request; the completion runs once, on this object's thread,
    // with the decoded value or the error. Without a strategy the default applies.
    template <typename T>
    void request(const QJAPIEndpoint& endpoint, std::optional<ResponseParsingStrategy> parsingStrategy,
        std::function<void(NetworkResult<T>)> completion)
    {
        ResponseParsingStrategy strategy = parsingStrategy.value_or(defaultParsingStrategy_);
        send(endpoint, [this, strategy = std::move(strategy), completion = std::move(completion)](const Reply& reply) {
            if (reply.error)
                completion(NetworkError::fromFailedCall(reply.status, reply.body, *reply.error));
            else
                completion(readSuccessfulReply<T>(reply.body, strategy, enableDebugLog_));
        });
    }

    void logRequest(const QJAPIEndpoint& endpoint) const;
    void logResponse(const Reply& reply) const;

private:
    struct Exchange;
    // Runs the attempts of one call and hands the final reply over while this object lives.
    void send(const QJAPIEndpoint& endpoint, std::function<void(const Reply&)> onReply);
    void attempt(std::shared_ptr<Exchange> exchange);
    void finish(std::shared_ptr<Exchange> exchange, QNetworkReply* networkReply, bool timedOut);

    QUrl urlFor(const QJAPIEndpoint& endpoint) const;

    Configuration configuration_;
    QNetworkAccessManager* network_;
    ResponseParsingStrategy defaultParsingStrategy_ = ResponseParsingStrategy::auto_();
    bool enableDebugLog_ = true;
};

} // namespace qel
