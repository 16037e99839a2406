#pragma once

#include <QString>

// An error reported by the SDK: a domain, a code and a readable text.
struct QJError {
    QString domain;
    long long code = 0;
    QString localizedDescription;

    QString description() const
    {
        return QStringLiteral("Error Domain=%1 Code=%2 \"%3\"").arg(domain).arg(code).arg(localizedDescription);
    }
};

// Domain of the errors the SDK makes itself.
inline const QString QJErrorDomain = QStringLiteral("com.vudevodi.sdk");
