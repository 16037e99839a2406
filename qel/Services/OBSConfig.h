#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace qel {

// A temporary object-storage credential as the service hands it out.
struct OBSConfig {
    QString ak;
    QString sk;
    QString bucket;
    std::optional<QString> cdn;
    QString endPoint;
    QString token; // empty for a plain key pair
    qint64 validSecond = 0;
    qint64 expiredAt = 0; // Unix seconds

    // Strict: a missing required key or a wrong type fails; unknown keys are ignored.
    static std::optional<OBSConfig> decode(const QByteArray& json, QString* error = nullptr);
};

// The envelope of the credential reply; "data" is Base64 of the encrypted credential.
struct OBSCredentialEncryptResponse {
    QString msg;
    qint64 code = 0;
    std::optional<QString> data;

    static std::optional<OBSCredentialEncryptResponse> decode(const QByteArray& json, QString* error = nullptr);
};

} // namespace qel
