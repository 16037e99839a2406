#pragma once

#include "qel/Services/QJDomesticUser.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <mutex>
#include <optional>

namespace qel {

// The signed-in user's encrypted file store. A file is the format mark, a 16-byte random
// vector, the AES-256-CBC/PKCS#7 ciphertext of the record's compact JSON and an
// HMAC-SHA-256 tag over all of these, so that a damaged file is known as such and never
// read as another user. Files of earlier builds (vector and ciphertext, no mark) are still
// read. The keys are derived from the deployment's fixed texts and the service name, so a
// file can be read only by a build with the same values. Holds no state besides the
// service name: the folder and the keys are computed at every use.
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
    // The key of the file's tag, derived from the same texts as the encryption key.
    QByteArray authenticationKey() const;

    // What a file of this build starts with: a name and the format's version.
    static inline const QByteArray fileMark = QByteArrayLiteral("QELUSER\x02");
    static constexpr int tagLength = 32;

    // Bytes sealed with the store's key: a fresh vector, then the ciphertext. Nothing
    // when the random source or the cipher fails: a vector is never made up.
    std::optional<QByteArray> encryptData(const QByteArray& plaintext) const;
    // Nothing for 16 bytes or fewer, a wrong key or damaged bytes.
    std::optional<QByteArray> decryptData(const QByteArray& sealed) const;

    // The file's bytes: the mark, a fresh vector, the ciphertext and the tag. Nothing when the
    // random source or the cipher fails.
    std::optional<QByteArray> encryptFile(const QByteArray& plaintext) const;
    // Nothing unless the bytes carry the mark and their tag holds.
    std::optional<QByteArray> decryptFile(const QByteArray& contents) const;

    // Replaces the file atomically (owner-only), so a failed save keeps the earlier record.
    bool saveEncrypted(const QJDomesticUser& user, const QString& fileName) const;
    // A marked file whose tag does not hold is no user: it is set aside beside the folder's
    // file ("<name>.damaged-<UTC time>"), so no later save overwrites it.
    std::optional<QJDomesticUser> loadEncrypted(const QString& fileName) const;
    bool deleteFile(const QString& name) const;
    // Removes what a save cut short by the end of a process left beside the file. Only the
    // running client calls it: no other process then replaces the file.
    void removeLeftovers(const QString& fileName) const;

private:
    QString keychainService_;
    DirectoryProvider storageDirectoryPath_;
    RandomSource randomSource_;
    // A load that sets a damaged file aside must not move a file that a save has just put there.
    mutable std::mutex fileMutex_;
};

} // namespace qel
