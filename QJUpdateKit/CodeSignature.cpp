/*
 * Signs application bundles and tells who signed one, with Ed25519 from OpenSSL over a JSON
 * manifest built from the bundle on disk. Signing first writes the public key into the signature
 * folder, then builds the manifest, so that the key is covered too, and last stores the manifest
 * and its signature. Checking goes the other way: the stored signature must fit the stored
 * manifest, and a manifest built afresh must equal the stored one byte for byte. Building the
 * manifest must therefore stay deterministic, and a change to its format makes bundles signed
 * earlier fail the check.
 */
#include "QJUpdateKit/CodeSignature.h"

#include "qel/Platform/FileTree.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

#include <openssl/evp.h>
#include <openssl/pem.h>

#include <memory>

namespace qel {

namespace {

// Relative to the bundle and without a slash at either end, because manifest() compares paths
// built from it with the relative paths of the walk.
const QString signatureFolder = QStringLiteral("Contents/_CodeSignature");
const QString manifestName = QStringLiteral("manifest.json");
const QString signatureName = QStringLiteral("signature");
const QString publicKeyName = QStringLiteral("public-key");
// What the signature holds of each mode: the execute permission, and the bits that would let
// the installed bundle run with other rights or be changed by other users.
constexpr mode_t signedModeBits = S_IXUSR | S_ISUID | S_ISGID | S_IWGRP | S_IWOTH;
// 0644 for files and, below, 0755 for the folder; under signedModeBits these become "0000" and
// "0100".
constexpr QFileDevice::Permissions readableFile
    = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther;
constexpr QFileDevice::Permissions readableFolder
    = readableFile | QFileDevice::ExeOwner | QFileDevice::ExeGroup | QFileDevice::ExeOther;

using Key = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using DigestContext = std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)>;

Error signatureError(const QString& reason)
{
    return Error(QStringLiteral("CodeSignature"), 1, reason);
}

// Returns a null key for text that does not parse and for a key of another type, such as RSA, so
// callers need only one test. The BIO reads the PEM bytes in place; `pem` outlives it here.
Key privateKey(const QByteArray& pem)
{
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(pem.constData(), int(pem.size())), BIO_free);
    Key key(bio ? PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr) : nullptr, EVP_PKEY_free);
    if (key && EVP_PKEY_get_id(key.get()) != EVP_PKEY_ED25519)
        key.reset();
    return key;
}

// `length` goes in as the room in the buffer and comes back as the bytes written; an Ed25519
// public key has 32.
std::optional<QByteArray> rawPublicKey(EVP_PKEY* key)
{
    QByteArray raw(32, '\0');
    size_t length = size_t(raw.size());
    if (EVP_PKEY_get_raw_public_key(key, reinterpret_cast<unsigned char*>(raw.data()), &length) != 1 || length != 32)
        return std::nullopt;
    return raw;
}

QString fingerprint(const QByteArray& rawPublicKey)
{
    return QString::fromLatin1(QCryptographicHash::hash(rawPublicKey, QCryptographicHash::Sha256).toHex());
}

// A public key of the wrong length gives a null key, and a signature of the wrong length fails to
// verify, so damaged files end in false. The digest argument is null because Ed25519 does its own
// hashing and takes the message in one call.
bool verifies(const QByteArray& rawPublicKey, const QByteArray& message, const QByteArray& signature)
{
    Key key(EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr,
                reinterpret_cast<const unsigned char*>(rawPublicKey.constData()), size_t(rawPublicKey.size())),
        EVP_PKEY_free);
    DigestContext context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    return key && context && EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key.get()) == 1
        && EVP_DigestVerify(context.get(), reinterpret_cast<const unsigned char*>(signature.constData()),
               size_t(signature.size()), reinterpret_cast<const unsigned char*>(message.constData()),
               size_t(message.size()))
        == 1;
}

std::optional<QByteArray> readAll(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return file.readAll();
}

// The bytes go to a temporary file that commit() renames to `path`; a return before that leaves
// whatever was at `path` as it was. The permissions are set on the temporary file, so the file has
// them from the moment it appears.
std::optional<Error> writeAll(const QString& path, const QByteArray& bytes)
{
    QSaveFile file(path);
    // Unbuffered, so that a short write shows in write()'s count.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered) || !file.setPermissions(readableFile)
        || file.write(bytes) != bytes.size() || !file.commit())
        return FileTree::fileError(QStringLiteral("无法写入文件"), path);
    return std::nullopt;
}

} // namespace

// An added, removed or renamed item changes the list of entries, and changed contents change a
// digest, so each of these alters the bytes that are signed. Objects keep their keys sorted and
// the output is compact, which leaves the order of the walk as the only order that matters.
std::variant<QByteArray, Error> CodeSignature::manifest(const QString& bundlePath)
{
    // A link in place of the bundle would have its target signed and installed as a link.
    if (!FileTree::isFolder(bundlePath))
        return FileTree::fileError(QStringLiteral("应用不是文件夹"), bundlePath);
    const QString manifestPath = signatureFolder + QLatin1Char('/') + manifestName;
    const QString signaturePath = signatureFolder + QLatin1Char('/') + signatureName;
    QJsonArray entries;
    const auto failure
        = FileTree::walk(bundlePath, [&](const QString& relative, const struct stat& info) -> std::optional<Error> {
              // These two cannot be listed: the manifest would need its own digest, and the
              // signature is made from the finished manifest. The signature folder itself and the
              // public key do get entries.
              if (relative == manifestPath || relative == signaturePath)
                  return std::nullopt;
              const QString path = bundlePath + QLatin1Char('/') + relative;
              if (S_ISLNK(info.st_mode)) {
                  const auto target = FileTree::linkTarget(path);
                  if (!target)
                      return FileTree::fileError(QStringLiteral("无法读取链接"), path);
                  // A link is recorded by its text alone; what it points to is not read.
                  entries.append(QJsonObject { { QStringLiteral("path"), relative }, { QStringLiteral("type"), "link" },
                      { QStringLiteral("link"), *target } });
                  return std::nullopt;
              }
              // The read and the owner's write permissions are left out: they follow the umask of
              // whoever unpacked or copied the bundle, and a mounted image is read-only.
              const QString mode = QStringLiteral("%1").arg(info.st_mode & signedModeBits, 4, 8, QLatin1Char('0'));
              // Modes 0755 and 0555 both give "0100", 0644 gives "0000", and 0775 gives "0120"
              // because the group may write.
              if (S_ISDIR(info.st_mode)) {
                  entries.append(QJsonObject { { QStringLiteral("path"), relative },
                      { QStringLiteral("type"), "folder" }, { QStringLiteral("mode"), mode } });
                  return std::nullopt;
              }
              // A socket, pipe or device fails the whole manifest, so a bundle that holds one can
              // be neither signed nor verified.
              if (!S_ISREG(info.st_mode))
                  return FileTree::fileError(QStringLiteral("不支持的文件类型"), path);
              const auto digest = FileTree::sha256(path);
              if (!digest)
                  return FileTree::fileError(QStringLiteral("无法读取文件"), path);
              entries.append(QJsonObject { { QStringLiteral("path"), relative }, { QStringLiteral("type"), "file" },
                  { QStringLiteral("mode"), mode }, { QStringLiteral("sha256"), *digest } });
              return std::nullopt;
          });
    if (failure)
        return *failure;
    return QJsonDocument(QJsonObject { { QStringLiteral("entries"), entries } }).toJson(QJsonDocument::Compact);
}

// The key is checked before the earlier signature is removed, so an unusable key leaves the bundle
// untouched. After a later failure the earlier signature is gone, and the bundle has to be signed
// again.
std::optional<Error> CodeSignature::sign(const QString& bundlePath, const QByteArray& privateKeyPem)
{
    const Key key = privateKey(privateKeyPem);
    if (!key)
        return signatureError(QStringLiteral("签名私钥不是 PEM 格式的 Ed25519 私钥"));
    const auto publicKey = rawPublicKey(key.get());
    if (!publicKey)
        return signatureError(QStringLiteral("签名失败"));
    const QString folder = QDir(bundlePath).filePath(signatureFolder);
    if (auto error = FileTree::removeItem(folder))
        return error;
    // The folder and the public key are signed with the rest; they get fixed modes, so that
    // the signer's umask never makes them writable for others.
    if (!QDir().mkpath(folder) || !QFile::setPermissions(folder, readableFolder))
        return FileTree::fileError(QStringLiteral("无法创建文件夹"), folder);
    // Has to come before manifest(): a key written later would be missing from the signed entries,
    // and signingIdentity() would then find one file too many.
    if (auto error = writeAll(folder + QLatin1Char('/') + publicKeyName, *publicKey))
        return error;
    const auto made = manifest(bundlePath);
    if (const Error* error = std::get_if<Error>(&made))
        return *error;
    const QByteArray& message = std::get<QByteArray>(made);
    DigestContext context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    // An Ed25519 signature has 64 bytes; `length` tells the call how much room there is.
    QByteArray signature(64, '\0');
    size_t length = size_t(signature.size());
    if (!context || EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1
        || EVP_DigestSign(context.get(), reinterpret_cast<unsigned char*>(signature.data()), &length,
               reinterpret_cast<const unsigned char*>(message.constData()), size_t(message.size()))
            != 1)
        return signatureError(QStringLiteral("签名失败"));
    // The exact bytes that were signed are stored, since signingIdentity() verifies them as read.
    // The signature goes last: until it is there, the bundle counts as unsigned.
    for (const auto& [name, bytes] : { std::pair { manifestName, message }, std::pair { signatureName, signature } }) {
        if (auto error = writeAll(folder + QLatin1Char('/') + name, bytes))
            return error;
    }
    return std::nullopt;
}

// The key that verifies the signature comes from the bundle itself, so a result says which key
// signed it, not whether that key is the expected one; the caller compares the identity for that.
// Missing files, a bad signature and changed contents give the same empty result.
std::optional<QString> CodeSignature::signingIdentity(const QString& bundlePath)
{
    const QString folder = QDir(bundlePath).filePath(signatureFolder) + QLatin1Char('/');
    const auto signedManifest = readAll(folder + manifestName);
    const auto signature = readAll(folder + signatureName);
    const auto publicKey = readAll(folder + publicKeyName);
    if (!signedManifest || !signature || !publicKey || !verifies(*publicKey, *signedManifest, *signature))
        return std::nullopt;
    // The signature only vouches for the stored manifest; this second manifest ties it to the
    // files now on disk. It reads and hashes every regular file listed, so the cost grows with the
    // bundle's size.
    const auto current = manifest(bundlePath);
    const QByteArray* bytes = std::get_if<QByteArray>(&current);
    if (!bytes || *bytes != *signedManifest)
        return std::nullopt;
    return fingerprint(*publicKey);
}

// Gives the same fingerprint as signingIdentity() does for a bundle signed with this key, so the
// two can be compared directly.
std::optional<QString> CodeSignature::identityOfKey(const QByteArray& privateKeyPem)
{
    const Key key = privateKey(privateKeyPem);
    const auto publicKey = key ? rawPublicKey(key.get()) : std::nullopt;
    return publicKey ? std::optional<QString>(fingerprint(*publicKey)) : std::nullopt;
}

} // namespace qel
