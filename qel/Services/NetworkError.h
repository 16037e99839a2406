#pragma once

#include "qel/Platform/Error.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace qel {

// The cases a failed REST call ends in, each with its user-facing text.
struct NetworkError {
    enum class Case { networkError, serverError, apiError, decodingError, invalidResponse, noData, unknown };

    Case kind = Case::unknown;
    Error transportError; // networkError
    qint64 code = 0; // serverError: the HTTP status; apiError: the result code
    std::optional<QString> message; // serverError, apiError
    QString decodingDescription; // decodingError
    std::optional<QByteArray> body; // decodingError

    static NetworkError network(Error transport);
    static NetworkError server(qint64 status, std::optional<QString> message);
    static NetworkError api(qint64 code, std::optional<QString> message);
    static NetworkError decoding(QString description, std::optional<QByteArray> body);
    static NetworkError invalidResponse();
    static NetworkError noData();
    static NetworkError unknown();

    // A failed call: a transport failure (no status), a status outside 200 to 299, or an
    // empty body that was refused. `body` is what the reply carried (empty for none).
    static NetworkError fromFailedCall(std::optional<int> status, const QByteArray& body, const Error& transport);

    QString errorMessage() const;
};

} // namespace qel
