/*
 * Builds the errors a REST call can end in and turns them into user-facing text. Each factory sets
 * a kind and the fields that belong to it, and errorMessage picks the fields to read by that kind.
 * fromFailedCall chooses the case from the status and the body.
 */
#include "qel/Services/NetworkError.h"

#include "qel/Platform/Utf8Text.h"
#include "qel/Services/JSONDecoding.h"
#include "qel/Services/QJAPIResponse.h"

namespace qel {

NetworkError NetworkError::network(Error transport)
{
    NetworkError error;
    error.kind = Case::networkError;
    error.transportError = std::move(transport);
    return error;
}

NetworkError NetworkError::server(qint64 status, std::optional<QString> message)
{
    NetworkError error;
    error.kind = Case::serverError;
    error.code = status;
    error.message = std::move(message);
    return error;
}

NetworkError NetworkError::api(qint64 code, std::optional<QString> message)
{
    NetworkError error;
    error.kind = Case::apiError;
    error.code = code;
    error.message = std::move(message);
    return error;
}

NetworkError NetworkError::decoding(QString description, std::optional<QByteArray> body)
{
    NetworkError error;
    error.kind = Case::decodingError;
    error.decodingDescription = std::move(description);
    error.body = std::move(body);
    return error;
}

NetworkError NetworkError::invalidResponse()
{
    NetworkError error;
    error.kind = Case::invalidResponse;
    return error;
}

NetworkError NetworkError::noData()
{
    NetworkError error;
    error.kind = Case::noData;
    return error;
}

NetworkError NetworkError::unknown()
{
    // The default kind is already unknown.
    return NetworkError();
}

NetworkError NetworkError::fromFailedCall(std::optional<int> status, const QByteArray& body, const Error& transport)
{
    if (!status)
        return network(transport);
    // From 500 up the body is not looked at, so a message inside it is not shown.
    if (*status >= 500)
        return server(*status, QStringLiteral("服务器错误"));
    if (body.isEmpty())
        return server(*status, QStringLiteral("请求失败"));
    // Only the code and the message matter here, hence the empty payload type.
    const Result<QJAPIResponse<EmptyResponse>> envelope = JSONDecoding::decode<QJAPIResponse<EmptyResponse>>(body);
    const auto* read = std::get_if<QJAPIResponse<EmptyResponse>>(&envelope);
    if (!read)
        return server(*status, QStringLiteral("请求失败"));
    // The service's own code goes before the HTTP status: for a 404, an envelope with code 1001
    // gives 1001, one without a code gives 404.
    return api(read->code.value_or(*status), read->msg);
}

QString NetworkError::errorMessage() const
{
    switch (kind) {
    case Case::networkError:
        return QStringLiteral("网络错误: ") + transportError.localizedDescription();
    case Case::serverError:
        // arg fills the fixed text before the message is joined on, so a "%1" inside the message
        // stays untouched.
        return QStringLiteral("服务器错误 (%1): ").arg(code) + message.value_or(QStringLiteral("未知服务器错误"));
    case Case::apiError:
        return QStringLiteral("请求错误 (%1): ").arg(code) + message.value_or(QStringLiteral("未知错误"));
    case Case::decodingError: {
        QString text = QStringLiteral("数据解析错误: ") + decodingDescription;
        if (body) {
            // A body that utf8Text cannot turn into a string is left out, and the description
            // stands alone.
            if (const std::optional<QString> raw = utf8Text(*body))
                text += QStringLiteral("\n原始数据: ") + *raw;
        }
        return text;
    }
    case Case::invalidResponse:
        return QStringLiteral("无效的响应");
    case Case::noData:
        return QStringLiteral("没有数据");
    case Case::unknown:
        break;
    }
    return QStringLiteral("未知错误");
}

} // namespace qel
