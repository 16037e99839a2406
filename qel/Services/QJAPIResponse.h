#pragma once

#include "qel/Platform/Json.h"
#include "qel/Services/JSONDecoding.h"
#include "qel/Services/NetworkError.h"

#include <QJsonObject>

#include <optional>
#include <variant>

namespace qel {

// A call's outcome: the decoded value or the error it ended in.
template <typename T> using NetworkResult = std::variant<T, NetworkError>;

// The payload of an envelope whose "code" and "msg" are all that matter: reads nothing.
struct EmptyResponse {
    static Result<EmptyResponse> decode(const QJsonValue&) { return EmptyResponse {}; }
};

// The wrapped form of a reply: the payload with a result code and a message.
template <typename T> struct QJAPIResponse {
    std::optional<T> data;
    std::optional<QString> msg;
    std::optional<qint64> code; // 0 and 200 mean success

    static Result<QJAPIResponse> decode(const QJsonValue& value)
    {
        if (!value.isObject())
            return Json::decodingError(QStringLiteral("The envelope is not an object."));
        Json::StrictReader reader(value.toObject());
        QJAPIResponse response;
        const QJsonValue data = reader.object().value(QStringLiteral("data"));
        if (!data.isUndefined() && !data.isNull()) {
            Result<T> payload = T::decode(data);
            if (const Error* error = failure(payload))
                return Json::decodingError(QStringLiteral("\"data\": ") + error->description);
            response.data = std::move(std::get<T>(payload));
        }
        response.msg = reader.optionalString(QStringLiteral("msg"));
        response.code = reader.optionalInt(QStringLiteral("code"));
        if (!reader.ok())
            return Json::decodingError(reader.error());
        return response;
    }

    // The payload when the code says success, else the error the envelope stands for.
    NetworkResult<T> verdict() const
    {
        if (code && (*code == 0 || *code == 200)) {
            if (data)
                return *data;
            return NetworkError::noData();
        }
        return NetworkError::api(code.value_or(-1), msg);
    }
};

} // namespace qel
