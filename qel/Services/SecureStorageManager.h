#pragma once

#include "qel/Services/QJDomesticUser.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>

namespace qel {

// The signed-in user's encrypted file store. A file is a 16-byte random vector
// followed by the AES-256-CBC/PKCS#7 ciphertext of the record's compact JSON; the
// key is derived from the deployment's fixed texts and the service name, so a file
// can be read only by a build with the same values. Holds no state besides the
// service name: the folder and the key are computed at every use.
class SecureStorageManager {
public:
    // Fills `length` bytes from a secure source; nothing when the source fails.
    using RandomSource = std::function<std::optional<QByteArray>(int length)>;
    using DirectoryProvider = std::function<QString()>;

    explicit SecureStorageManager(QString keychainService = mainBundleServiceName(),
        DirectoryProvider storageDirectoryPath = mainBundleStorageDirectoryPath,
        RandomSource randomSource = systemRandomSource());
    static SecureStorageManager& shared();

    // The main bundle's identifier, else the deployment's placeholder service name.
    static QString mainBundleServiceName();
    // The data home followed by the main bundle's identifier, else "AppData".
    static QString mainBundleStorageDirectoryPath();
    static RandomSource systemRandomSource();

    const QString& keychainService() const { return keychainService_; }
    // Made (owner-only) if missing; a failure to make it shows in the read or write that follows.
    QString storageDirectory() const;
    QByteArray encryptionKey() const;

    // Bytes sealed with the store's key: a fresh vector, then the ciphertext. Nothing
    // when the random source or the cipher fails: a vector is never made up.
    std::optional<QByteArray> encryptData(const QByteArray& plaintext) const;
    // Nothing for 16 bytes or fewer, a wrong key or damaged bytes.
    std::optional<QByteArray> decryptData(const QByteArray& sealed) const;

    // Replaces the file atomically (owner-only), so a failed save keeps the earlier record.
    bool saveEncrypted(const QJDomesticUser& user, const QString& fileName) const;
    std::optional<QJDomesticUser> loadEncrypted(const QString& fileName) const;
    bool deleteFile(const QString& name) const;

private:
    QString keychainService_;
    DirectoryProvider storageDirectoryPath_;
    RandomSource randomSource_;
};

} // namespace qel
