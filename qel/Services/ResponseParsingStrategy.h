#pragma once

#include "qel/Platform/Diagnostics.h"
#include "qel/Services/QJAPIResponse.h"

#include <any>
#include <functional>

namespace qel {

// How a successful reply's body is read: the plain form, the wrapped form, or both.
struct ResponseParsingStrategy {
    enum class Kind { custom, auto_, wrapped, direct };
    using CustomParser = std::function<Decoded<std::any>(const QByteArray& body)>;

    Kind kind = Kind::auto_;
    CustomParser parser; // custom only

    static ResponseParsingStrategy custom(CustomParser parser) { return { Kind::custom, std::move(parser) }; }
    static ResponseParsingStrategy auto_() { return { Kind::auto_, {} }; }
    static ResponseParsingStrategy wrapped() { return { Kind::wrapped, {} }; }
    static ResponseParsingStrategy direct() { return { Kind::direct, {} }; }
};

// Reads the body of a reply with a status of 200 to 299. `debugLog` switches the
// lines of the auto strategy.
template <typename T>
NetworkResult<T> readSuccessfulReply(const QByteArray& body, const ResponseParsingStrategy& strategy, bool debugLog)
{
    auto say = [debugLog](const char* text) {
        if (debugLog)
            Diagnostics::line(QString::fromUtf8(text));
    };
    switch (strategy.kind) {
    case ResponseParsingStrategy::Kind::direct: {
        Decoded<T> plain = JSONDecoding::decode<T>(body);
        if (!plain.ok())
            return NetworkError::decoding(plain.error, body);
        return std::move(*plain.value);
    }
    case ResponseParsingStrategy::Kind::wrapped: {
        const Decoded<QJAPIResponse<T>> envelope = JSONDecoding::decode<QJAPIResponse<T>>(body);
        if (!envelope.ok())
            return NetworkError::decoding(envelope.error, body);
        return envelope.value->verdict();
    }
    case ResponseParsingStrategy::Kind::auto_: {
        Decoded<T> plain = JSONDecoding::decode<T>(body);
        if (plain.ok()) {
            say("🔍 ✅ 直接解析成功");
            return std::move(*plain.value);
        }
        const Decoded<QJAPIResponse<T>> envelope = JSONDecoding::decode<QJAPIResponse<T>>(body);
        if (!envelope.ok()) {
            say("🔍 ❌ 所有解析尝试都失败");
            return NetworkError::decoding(envelope.error, body);
        }
        NetworkResult<T> result = envelope.value->verdict();
        if (std::holds_alternative<T>(result))
            say("🔍 ✅ 包装格式解析成功");
        else if (std::get<NetworkError>(result).kind == NetworkError::Case::noData)
            say("🔍 ⚠️ 包装格式解析成功但数据为空");
        else
            say("🔍 ❌ API返回错误");
        return result;
    }
    case ResponseParsingStrategy::Kind::custom: {
        Decoded<std::any> parsed
            = strategy.parser ? strategy.parser(body) : Decoded<std::any>::failure(QStringLiteral("No parser."));
        if (!parsed.ok())
            return NetworkError::decoding(parsed.error, body);
        if (T* value = std::any_cast<T>(&*parsed.value))
            return std::move(*value);
        return NetworkError::invalidResponse();
    }
    }
    return NetworkError::unknown();
}

} // namespace qel
