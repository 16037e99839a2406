#pragma once

#include "qel/Platform/Error.h"

#include <QString>

#include <optional>

namespace qel {

// The errors of the update road, with the texts the user sees. They travel as the one error
// value (toError()); other failures carry the platform's own error.
class UpdateError {
public:
    enum class Code { invalidPackage = 1, commandFailed, alreadyRunning, checksumMismatch };
    static const QString domain;

    static UpdateError invalidPackage(QString message);
    static UpdateError commandFailed(QString message);
    static UpdateError alreadyRunning();
    static UpdateError checksumMismatch();

    // The invalid-package cases, in the order the road can raise them.
    static UpdateError httpsRequired();
    static UpdateError noMountPoint();
    static UpdateError noApplication();
    static UpdateError unreadableApplication();
    // A missing identifier reads "未知".
    static UpdateError bundleIdentifierMismatch(
        const std::optional<QString>& running, const std::optional<QString>& package);
    static UpdateError versionMismatch();
    static UpdateError notNewer();
    static UpdateError unsafeImageEntry(const QString& entry);
    // Checks of the package before it is unpacked, and of the application found in it.
    static UpdateError notADiskImage();
    static UpdateError imageTooLarge();
    static UpdateError notEnoughSpace(const QString& folder, qint64 needed);
    static UpdateError unsafePermissions(const QString& entry);
    static UpdateError applicationNotAFolder(const QString& name);

    Code code() const { return code_; }
    const QString& message() const { return message_; }
    QString errorDescription() const;
    Error toError() const;

    bool operator==(const UpdateError& other) const = default;

private:
    UpdateError(Code code, QString message);

    Code code_;
    QString message_;
};

} // namespace qel
