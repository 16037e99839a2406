#pragma once

#include <QString>
#include <QVariantMap>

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

} // namespace qel
