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
    static Decoded<EmptyResponse> decode(const QJsonValue&) { return Decoded<EmptyResponse>::success({}); }
};

// The wrapped form of a reply: the payload with a result code and a message.
template <typename T> struct QJAPIResponse {
    std::optional<T> data;
    std::optional<QString> msg;
    std::optional<qint64> code; // 0 and 200 mean success

    static Decoded<QJAPIResponse> decode(const QJsonValue& value)
    {
        if (!value.isObject())
            return Decoded<QJAPIResponse>::failure(QStringLiteral("The envelope is not an object."));
        Json::StrictReader reader(value.toObject());
        QJAPIResponse response;
        const QJsonValue data = reader.object().value(QStringLiteral("data"));
        if (!data.isUndefined() && !data.isNull()) {
            Decoded<T> payload = T::decode(data);
            if (!payload.ok())
                return Decoded<QJAPIResponse>::failure(QStringLiteral("\"data\": ") + payload.error);
            response.data = std::move(payload.value);
        }
        response.msg = reader.optionalString(QStringLiteral("msg"));
        response.code = reader.optionalInt(QStringLiteral("code"));
        if (!reader.ok())
            return Decoded<QJAPIResponse>::failure(reader.error());
        return Decoded<QJAPIResponse>::success(std::move(response));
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
