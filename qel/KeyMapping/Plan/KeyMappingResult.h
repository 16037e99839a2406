#pragma once

#include "qel/Platform/Error.h"

#include <QString>

#include <variant>

namespace qel {

// The outcome of a key-mapping step that can fail.
template <typename T> using KeyMappingResult = std::variant<T, Error>;

template <typename T> const Error* failure(const KeyMappingResult<T>& result)
{
    return std::get_if<Error>(&result);
}

// The error of a document that does not decode: bad JSON syntax, a missing key or a wrong type.
inline Error decodingError(const QString& detail)
{
    return Error(QStringLiteral("DecodingError"), 0,
        QStringLiteral("The data couldn’t be read because it isn’t in the correct format: ") + detail);
}

} // namespace qel
