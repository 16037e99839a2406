#include "qel/Services/SecureStorageManager.h"

#include "qel/Platform/BuildValues.h"
#include "qel/Platform/Bundle.h"
#include "qel/Platform/Diagnostics.h"
#include "qel/Platform/Paths.h"
#include "qel/Services/CryptoHelper.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <openssl/rand.h>

namespace qel {

namespace {

constexpr QFileDevice::Permissions ownerOnlyFolder
    = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
constexpr QFileDevice::Permissions ownerOnlyFile = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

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
        if (RAND_bytes(reinterpret_cast<unsigned char*>(bytes.data()), length) != 1)
            return std::nullopt;
        return bytes;
    };
}

QString SecureStorageManager::storageDirectory() const
{
    const QString path = storageDirectoryPath_();
    const QFileInfo info(path);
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
    return CryptoHelper::sha256(text.toUtf8());
}

std::optional<QByteArray> SecureStorageManager::encryptData(const QByteArray& plaintext) const
{
    const auto iv = randomSource_(CryptoHelper::ivLength);
    if (!iv || iv->size() != CryptoHelper::ivLength)
        return std::nullopt;
    const auto ciphertext = CryptoHelper::encrypt(plaintext, encryptionKey(), *iv);
    if (!ciphertext)
        return std::nullopt;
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
    const auto sealed = encryptData(user.toJson());
    if (!sealed) {
        Diagnostics::line(QStringLiteral("加密数据失败"));
        return false;
    }
    QSaveFile file(storageDirectory() + QLatin1Char('/') + fileName);
    // Unbuffered, so that a short write shows in write()'s count: a buffered QSaveFile
    // can commit a partly written file when the disk fills up.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        Diagnostics::line(QStringLiteral("保存加密数据失败: ") + file.errorString());
        return false;
    }
    file.setPermissions(ownerOnlyFile);
    // Without a successful commit the temporary file is discarded and the earlier file stays.
    if (file.write(*sealed) != sealed->size() || !file.commit()) {
        Diagnostics::line(QStringLiteral("保存加密数据失败: ") + file.errorString());
        return false;
    }
    return true;
}

std::optional<QJDomesticUser> SecureStorageManager::loadEncrypted(const QString& fileName) const
{
    QFile file(storageDirectory() + QLatin1Char('/') + fileName);
    // No file is no user yet, not a failure: every reader asks before anyone signed in.
    if (!file.exists())
        return std::nullopt;
    if (!file.open(QIODevice::ReadOnly)) {
        Diagnostics::line(QStringLiteral("读取加密数据失败: ") + file.errorString());
        return std::nullopt;
    }
    const QByteArray contents = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        Diagnostics::line(QStringLiteral("读取加密数据失败: ") + file.errorString());
        return std::nullopt;
    }
    if (contents.size() <= CryptoHelper::ivLength)
        return std::nullopt;
    const auto plaintext = decryptData(contents);
    if (!plaintext) {
        Diagnostics::line(QStringLiteral("解密数据失败"));
        return std::nullopt;
    }
    QString error;
    auto user = QJDomesticUser::fromJson(*plaintext, &error);
    if (!user)
        Diagnostics::line(QStringLiteral("读取加密数据失败: ") + error);
    return user;
}

bool SecureStorageManager::deleteFile(const QString& name) const
{
    QFile file(storageDirectory() + QLatin1Char('/') + name);
    if (!file.remove()) {
        Diagnostics::line(QStringLiteral("删除文件失败: ") + file.errorString());
        return false;
    }
    return true;
}

} // namespace qel
