#pragma once

#include "qel/Services/SecureStorageManager.h"

#include <QString>

#include <optional>

namespace qel {

// The page keeps the signed-in user's record (token and "sign" included) under the two login
// keys. The settings file is plain text, so those values are sealed with the user store's
// cipher and key and marked, and opened again when the page reads them back.
class LoginSettingCipher {
public:
    static inline const QString sealedPrefix = QStringLiteral("qel-sealed:v2:");
    // Values sealed by earlier builds: their clear text carries no check mark.
    static inline const QString firstSealedPrefix = QStringLiteral("qel-sealed:v1:");

    explicit LoginSettingCipher(const SecureStorageManager& storage);

    static bool isLoginKey(const QString& keyName);

    // The marker followed by the base64 of the sealed check mark and UTF-8 text; nothing when
    // sealing failed.
    std::optional<QString> seal(const QString& clearText) const;
    // A sealed value opened; a value without the marker as it is; nothing when it cannot be opened.
    std::optional<QString> open(const QString& storedText) const;

private:
    std::optional<QString> openSealed(const QString& storedText, const QString& prefix, const QByteArray& mark) const;

    const SecureStorageManager& storage_;
};

} // namespace qel
