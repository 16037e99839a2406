/*
 * Turns the body of a successful reply into a T or a NetworkError, read in the form that a
 * ResponseParsingStrategy names. The strategy is a plain value: a kind and, for custom, a parser.
 * readSuccessfulReply switches on the kind and decodes T itself, a QJAPIResponse envelope whose
 * verdict becomes the result, or the first and then the second. A body that does not decode
 * travels along in the decoding error.
 */
#pragma once

#include "qel/Platform/Diagnostics.h"
#include "qel/Services/QJAPIResponse.h"

#include <any>
#include <functional>

namespace qel {

// How a successful reply's body is read: the plain form, the wrapped form, or both.
struct ResponseParsingStrategy {
    // The underscore in auto_ is needed because auto is a C++ keyword.
    enum class Kind { custom, auto_, wrapped, direct };
    using CustomParser = std::function<Result<std::any>(const QByteArray& body)>;

    Kind kind = Kind::auto_;
    // The std::any it returns must hold exactly the T that the caller of readSuccessfulReply asked
    // for.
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
        Result<T> plain = JSONDecoding::decode<T>(body);
        if (const Error* error = failure(plain))
            return NetworkError::decoding(error->description, body);
        return std::move(std::get<T>(plain));
    }
    case ResponseParsingStrategy::Kind::wrapped: {
        const Result<QJAPIResponse<T>> envelope = JSONDecoding::decode<QJAPIResponse<T>>(body);
        if (const Error* error = failure(envelope))
            return NetworkError::decoding(error->description, body);
        return std::get<QJAPIResponse<T>>(envelope).verdict();
    }
    case ResponseParsingStrategy::Kind::auto_: {
        // The envelope is tried only when T itself does not decode. If both fail, the envelope's
        // error is the one returned and the plain one is dropped.
        Result<T> plain = JSONDecoding::decode<T>(body);
        if (T* value = std::get_if<T>(&plain)) {
            say("🔍 ✅ 直接解析成功");
            return std::move(*value);
        }
        const Result<QJAPIResponse<T>> envelope = JSONDecoding::decode<QJAPIResponse<T>>(body);
        if (const Error* error = failure(envelope)) {
            say("🔍 ❌ 所有解析尝试都失败");
            return NetworkError::decoding(error->description, body);
        }
        NetworkResult<T> result = std::get<QJAPIResponse<T>>(envelope).verdict();
        if (std::holds_alternative<T>(result))
            say("🔍 ✅ 包装格式解析成功");
        else if (std::get<NetworkError>(result).kind == NetworkError::Case::noData)
            say("🔍 ⚠️ 包装格式解析成功但数据为空");
        else
            say("🔍 ❌ API返回错误");
        return result;
    }
    case ResponseParsingStrategy::Kind::custom: {
        // Calling an empty std::function would throw, so a missing parser becomes a decoding error
        // instead.
        Result<std::any> parsed = strategy.parser ? strategy.parser(body)
                                                  : Result<std::any>(Json::decodingError(QStringLiteral("No parser.")));
        if (const Error* error = failure(parsed))
            return NetworkError::decoding(error->description, body);
        // The pointer form of any_cast gives null on a type mismatch instead of throwing: a parser
        // that returns an int where T is qint64 ends in invalidResponse.
        if (T* value = std::any_cast<T>(&std::get<std::any>(parsed)))
            return std::move(*value);
        return NetworkError::invalidResponse();
    }
    }
    // Reached only if kind holds a value outside the enumerators.
    return NetworkError::unknown();
}

} // namespace qel
