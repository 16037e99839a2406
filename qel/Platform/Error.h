#pragma once

#include <QString>
#include <QVariantMap>

#include <variant>

namespace qel {

// The one error value: a string domain, an integer code, a user-facing text and
// further information.
struct Error {
    QString domain;
    int code = 0;
    QString description;
    QVariantMap userInfo;

    Error() = default;
    Error(QString domain, int code, QString description = {}, QVariantMap userInfo = {});

    // The user-facing text; without one, a generic text naming the domain and code.
    QString localizedDescription() const;
    bool operator==(const Error& other) const = default;
};

// The outcome of a step that can fail: its value, or the error it ended in.
template <typename T> using Result = std::variant<T, Error>;

// The error of a result that failed; none for one that holds its value.
template <typename T> const Error* failure(const Result<T>& result)
{
    return std::get_if<Error>(&result);
}

} // namespace qel
