/*
 * Keeps user records as encrypted, tagged files in a folder that only the owner can open. A save
 * turns the record into JSON, seals it, appends the tag and replaces the file; a load runs the
 * same steps backwards and checks the tag before decrypting. Both keys are computed from the
 * service name, so a file opens only under the name it was saved with. One mutex covers the
 * reading, replacing, moving and deleting of files, while sealing for a save happens before it is
 * taken.
 */
#include "qel/Services/SecureStorageManager.h"

#include "qel/Platform/BuildValues.h"
#include "qel/Platform/Bundle.h"
#include "qel/Platform/Diagnostics.h"
#include "qel/Platform/FileWriter.h"
#include "qel/Platform/Paths.h"
#include "qel/Services/CryptoHelper.h"
#include "qel/Services/Digest.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <openssl/crypto.h>
#include <openssl/rand.h>

namespace qel {

namespace {

// The execute bit is what lets the owner enter a folder; without it the files inside could not be
// opened.
constexpr QFileDevice::Permissions ownerOnlyFolder
    = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;

QString mainBundleIdentifier()
{
    return Bundle::main().infoValue(QStringLiteral("CFBundleIdentifier")).toString();
}

} // namespace

SecureStorageManager::SecureStorageManager(
    QString keychainService, DirectoryProvider storageDirectoryPath, RandomSource randomSource)
    : keychainService_(std::move(keychainService))
    , storageDirectoryPath_(std::move(storageDirectoryPath))
    , randomSource_(std::move(randomSource))
{
}

SecureStorageManager& SecureStorageManager::shared()
{
    static SecureStorageManager manager;
    return manager;
}

// The default service name goes into encryptionKey, so a changed bundle identifier or fallback
// makes files saved earlier unreadable.
QString SecureStorageManager::mainBundleServiceName()
{
    const QString identifier = mainBundleIdentifier();
    return identifier.isEmpty() ? QString::fromUtf8(BuildValues::userStoreServiceName) : identifier;
}

QString SecureStorageManager::mainBundleStorageDirectoryPath()
{
    const QString identifier = mainBundleIdentifier();
    return Paths::dataHome() + QLatin1Char('/') + (identifier.isEmpty() ? QStringLiteral("AppData") : identifier);
}

SecureStorageManager::RandomSource SecureStorageManager::systemRandomSource()
{
    return [](int length) -> std::optional<QByteArray> {
        QByteArray bytes(length, Qt::Uninitialized);
        // RAND_bytes returns 1 only on success. The buffer starts uninitialized, so after any
        // other result its bytes must not be used.
        if (RAND_bytes(reinterpret_cast<unsigned char*>(bytes.data()), length) != 1)
            return std::nullopt;
        return bytes;
    };
}

QString SecureStorageManager::storageDirectory() const
{
    const QString path = storageDirectoryPath_();
    const QFileInfo info(path);
    // For a path, info.dir() is the parent folder. Missing parents are made with default
    // permissions, and only the last folder is created owner-only from the start.
    QDir parent = info.dir();
    if (!info.exists() && parent.mkpath(QStringLiteral(".")))
        parent.mkdir(info.fileName(), ownerOnlyFolder);
    // Also tightens a folder left by an older build.
    QFile::setPermissions(path, ownerOnlyFolder);
    return path;
}

QByteArray SecureStorageManager::encryptionKey() const
{
    const QString text = QString::fromUtf8(BuildValues::userStoreKeyText1) + keychainService_
        + QString::fromUtf8(BuildValues::userStoreKeyText2);
    // SHA-256 gives 32 bytes, the key size AES-256 takes. The service name sits between the two
    // fixed texts, and changing any of the three changes the key.
    return CryptoHelper::sha256(text.toUtf8());
}

QByteArray SecureStorageManager::authenticationKey() const
{
    // The label is part of the key derivation: a different text would make the tag of every marked
    // file fail.
    return Digest::hmacSha256(encryptionKey(), QByteArrayLiteral("qel user file authentication"));
}

std::optional<QByteArray> SecureStorageManager::encryptFile(const QByteArray& plaintext) const
{
    const auto sealed = encryptData(plaintext);
    if (!sealed)
        return std::nullopt;
    // The tag covers the mark and the vector as well as the ciphertext. For 100 bytes of plaintext
    // the file has 8 (mark) + 16 (vector) + 112 (padded ciphertext) + 32 (tag) = 168 bytes.
    const QByteArray body = fileMark + *sealed;
    return body + Digest::hmacSha256(authenticationKey(), body);
}

std::optional<QByteArray> SecureStorageManager::decryptFile(const QByteArray& contents) const
{
    // The mark, a vector, at least one block, the tag.
    if (!contents.startsWith(fileMark) || contents.size() < fileMark.size() + CryptoHelper::ivLength + 16 + tagLength)
        return std::nullopt;
    // The size check above, at least 8 + 16 + 16 + 32 = 72 bytes, guarantees that chopping off the
    // tag leaves a mark, a vector and one block.
    const QByteArray body = contents.chopped(tagLength);
    const QByteArray tag = Digest::hmacSha256(authenticationKey(), body);
    // The length is compared first because CRYPTO_memcmp reads tagLength bytes from both sides.
    // Its running time does not depend on where the bytes differ.
    if (tag.size() != tagLength || CRYPTO_memcmp(tag.constData(), contents.constData() + body.size(), tagLength) != 0)
        return std::nullopt;
    // Without the mark the body is a vector followed by ciphertext, the layout decryptData
    // expects.
    return decryptData(body.mid(fileMark.size()));
}

std::optional<QByteArray> SecureStorageManager::encryptData(const QByteArray& plaintext) const
{
    const auto iv = randomSource_(CryptoHelper::ivLength);
    // A vector of the wrong length is refused like a failed source; it is neither padded nor cut.
    if (!iv || iv->size() != CryptoHelper::ivLength)
        return std::nullopt;
    const auto ciphertext = CryptoHelper::encrypt(plaintext, encryptionKey(), *iv);
    if (!ciphertext)
        return std::nullopt;
    // The vector is not secret. It goes in front because decryptData needs the same one again.
    return *iv + *ciphertext;
}

std::optional<QByteArray> SecureStorageManager::decryptData(const QByteArray& sealed) const
{
    if (sealed.size() <= CryptoHelper::ivLength)
        return std::nullopt;
    return CryptoHelper::decrypt(
        sealed.mid(CryptoHelper::ivLength), encryptionKey(), sealed.left(CryptoHelper::ivLength));
}

bool SecureStorageManager::saveEncrypted(const QJDomesticUser& user, const QString& fileName) const
{
    // Sealing comes before the folder or the file is touched, so a failure here leaves the stored
    // record as it was.
    const auto contents = encryptFile(user.toJson());
    if (!contents) {
        Diagnostics::line(QStringLiteral("加密数据失败"));
        return false;
    }
    // storageDirectory also makes the folder if it is missing, so this must come before the write.
    const QString path = storageDirectory() + QLatin1Char('/') + fileName;
    std::lock_guard lock(fileMutex_);
    if (const auto error = FileWriter::replace(path, *contents, FileWriter::ownerOnly)) {
        Diagnostics::line(QStringLiteral("保存加密数据失败: ") + error->localizedDescription());
        return false;
    }
    return true;
}

std::optional<QJDomesticUser> SecureStorageManager::loadEncrypted(const QString& fileName) const
{
    const QString path = storageDirectory() + QLatin1Char('/') + fileName;
    std::lock_guard lock(fileMutex_);
    QFile file(path);
    // No file is no user yet, not a failure: every reader asks before anyone signed in.
    if (!file.exists())
        return std::nullopt;
    if (!file.open(QIODevice::ReadOnly)) {
        Diagnostics::line(QStringLiteral("读取加密数据失败: ") + file.errorString());
        return std::nullopt;
    }
    const QByteArray contents = file.readAll();
    // readAll returns whatever it got even after an error. Without this check a partial read would
    // look like a damaged file and be set aside.
    if (file.error() != QFileDevice::NoError) {
        Diagnostics::line(QStringLiteral("读取加密数据失败: ") + file.errorString());
        return std::nullopt;
    }
    file.close();
    std::optional<QByteArray> plaintext;
    // The mark decides the format. A marked file that fails its tag is never retried as an
    // unmarked one.
    if (contents.startsWith(fileMark)) {
        plaintext = decryptFile(contents);
        if (!plaintext) {
            // Still under the mutex, so the file moved is the one just read and not one saved in
            // the meantime.
            const std::optional<QString> aside = FileWriter::setAside(path);
            Diagnostics::line(QStringLiteral("❌ 用户数据文件已损坏，已另存为 %1%2")
                                  .arg(aside.value_or(path), aside ? QString() : QStringLiteral(" (另存失败)")));
            return std::nullopt;
        }
    } else {
        // A file of an earlier build: no tag to check.
        if (contents.size() <= CryptoHelper::ivLength)
            return std::nullopt;
        // Unlike a failed tag above, a failure here leaves the file in its place.
        plaintext = decryptData(contents);
        if (!plaintext) {
            Diagnostics::line(QStringLiteral("解密数据失败"));
            return std::nullopt;
        }
    }
    QString error;
    // A decrypted text that is not a valid user record is logged and gives no user; the file stays
    // where it is.
    auto user = QJDomesticUser::fromJson(*plaintext, &error);
    if (!user)
        Diagnostics::line(QStringLiteral("读取加密数据失败: ") + error);
    return user;
}

bool SecureStorageManager::deleteFile(const QString& name) const
{
    const QString path = storageDirectory() + QLatin1Char('/') + name;
    std::lock_guard lock(fileMutex_);
    QFile file(path);
    // QFile::remove also fails for a file that does not exist, so deleting twice returns false and
    // logs a line the second time.
    if (!file.remove()) {
        Diagnostics::line(QStringLiteral("删除文件失败: ") + file.errorString());
        return false;
    }
    return true;
}

void SecureStorageManager::removeLeftovers(const QString& fileName) const
{
    std::lock_guard lock(fileMutex_);
    // Uses the configured path directly instead of storageDirectory, so a cleanup does not create
    // the folder.
    FileWriter::removeLeftovers(storageDirectoryPath_() + QLatin1Char('/') + fileName);
}

} // namespace qel
