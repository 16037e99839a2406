/*
 * Wraps OpenSSL primitives so that they take and return QByteArray: hashes, HMAC, AES-256-CBC, and
 * freshly generated RSA and Ed25519 keys. An RSA pair encodes its public half to DER in two forms
 * when it is constructed, and the PEM getters only wrap those stored bytes. Input that aesCbc or
 * decrypt cannot process comes back as nullopt, while a failure to make or encode a key throws
 * std::runtime_error.
 */
#include "tests/support/TestCrypto.h"

#include <openssl/encoder.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <memory>
#include <stdexcept>

namespace qel::test::TestCrypto {

namespace {

QByteArray digest(const EVP_MD* md, const QByteArray& data)
{
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(data.constData(), static_cast<size_t>(data.size()), out, &length, md, nullptr);
    return QByteArray(reinterpret_cast<const char*>(out), static_cast<qsizetype>(length));
}

// Cuts the base64 text into lines of 64 characters; mid() returns the shorter rest for the last
// one. A DER of 294 bytes gives 392 characters, so six full lines and one of 8.
QByteArray pemLines(const QByteArray& der, const char* label)
{
    QByteArray base64 = der.toBase64();
    QByteArray pem = QByteArray("-----BEGIN ") + label + "-----\n";
    for (qsizetype i = 0; i < base64.size(); i += 64)
        pem += base64.mid(i, 64) + "\n";
    return pem + "-----END " + label + "-----\n";
}

QByteArray encodePublic(EVP_PKEY* key, const char* structure)
{
    OSSL_ENCODER_CTX* encoder = OSSL_ENCODER_CTX_new_for_pkey(key, EVP_PKEY_PUBLIC_KEY, "DER", structure, nullptr);
    // Starting from null makes OSSL_ENCODER_to_data allocate the buffer, which the caller then
    // owns: it is copied into der and released with OPENSSL_free.
    unsigned char* data = nullptr;
    size_t length = 0;
    if (!encoder || OSSL_ENCODER_to_data(encoder, &data, &length) != 1)
        throw std::runtime_error("public key encoding failed");
    OSSL_ENCODER_CTX_free(encoder);
    QByteArray der(reinterpret_cast<const char*>(data), static_cast<qsizetype>(length));
    OPENSSL_free(data);
    return der;
}

} // namespace

QByteArray sha256(const QByteArray& data)
{
    return digest(EVP_sha256(), data);
}
QByteArray md5(const QByteArray& data)
{
    return digest(EVP_md5(), data);
}

// The digest is looked up by its OpenSSL name, such as "SHA256". The result is the raw bytes, not
// hex.
QByteArray hmac(const char* digestName, const QByteArray& key, const QByteArray& message)
{
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    HMAC(EVP_get_digestbyname(digestName), key.constData(), static_cast<int>(key.size()),
        reinterpret_cast<const unsigned char*>(message.constData()), static_cast<size_t>(message.size()), out, &length);
    return QByteArray(reinterpret_cast<const char*>(out), static_cast<qsizetype>(length));
}

std::optional<QByteArray> aesCbc(bool encrypt, const QByteArray& data, const QByteArray& key, const QByteArray& iv)
{
    // EVP takes bare pointers and reads 32 key bytes and 16 vector bytes through them, so other
    // sizes must be turned away here.
    if (key.size() != 32 || iv.size() != 16)
        return std::nullopt;
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> context(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    // Padding adds 1 to 16 bytes when encrypting: 16 bytes of data become 32, well within the 48
    // reserved.
    QByteArray out(data.size() + 32, '\0');
    int written = 0;
    int last = 0;
    auto* buffer = reinterpret_cast<unsigned char*>(out.data());
    // The final call writes after what the update produced, hence buffer + written. When
    // decrypting, it also checks the padding, so bad padding or a partial block ends in nullopt.
    if (EVP_CipherInit_ex(context.get(), EVP_aes_256_cbc(), nullptr,
            reinterpret_cast<const unsigned char*>(key.constData()),
            reinterpret_cast<const unsigned char*>(iv.constData()), encrypt ? 1 : 0)
            != 1
        || EVP_CipherUpdate(context.get(), buffer, &written, reinterpret_cast<const unsigned char*>(data.constData()),
               static_cast<int>(data.size()))
            != 1
        || EVP_CipherFinal_ex(context.get(), buffer + written, &last) != 1)
        return std::nullopt;
    out.truncate(written + last);
    return out;
}

const RsaKeyPair& RsaKeyPair::shared()
{
    // Generated on the first call and kept for the process, so tests that never ask for a key do
    // not pay for one.
    static const RsaKeyPair pair;
    return pair;
}

const RsaKeyPair& RsaKeyPair::other()
{
    // A static of its own, so the constructor runs again and generates a different key.
    static const RsaKeyPair pair;
    return pair;
}

QByteArray ed25519PrivateKeyPem()
{
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
        EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"), EVP_PKEY_free);
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), BIO_free);
    // The null cipher leaves the PEM unencrypted, so it can be read without a passphrase.
    if (!key || !bio || PEM_write_bio_PrivateKey(bio.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) != 1)
        throw std::runtime_error("Ed25519 key generation failed");
    char* data = nullptr;
    // data points into memory that the BIO owns, so the bytes are copied out before bio is
    // destroyed on return.
    const long size = BIO_get_mem_data(bio.get(), &data);
    return QByteArray(data, static_cast<qsizetype>(size));
}

RsaKeyPair::RsaKeyPair()
{
    EVP_PKEY* key = EVP_RSA_gen(2048);
    if (!key)
        throw std::runtime_error("test RSA key generation failed");
    // Held as void* so that the header needs no OpenSSL types; decrypt() casts it back.
    key_ = key;
    publicDer_ = encodePublic(key, "SubjectPublicKeyInfo");
    // For an RSA key the type-specific structure is the bare PKCS#1 RSAPublicKey, without the
    // algorithm identifier.
    pkcs1Der_ = encodePublic(key, "type-specific");
}

QString RsaKeyPair::publicKeyPem() const
{
    return QString::fromLatin1(pemLines(publicDer_, "PUBLIC KEY"));
}

QString RsaKeyPair::rsaPublicKeyPem() const
{
    return QString::fromLatin1(pemLines(pkcs1Der_, "RSA PUBLIC KEY"));
}

std::optional<QByteArray> RsaKeyPair::decrypt(const QByteArray& block) const
{
    EVP_PKEY_CTX* context = EVP_PKEY_CTX_new(static_cast<EVP_PKEY*>(key_), nullptr);
    QByteArray out(512, '\0');
    // Goes in as the buffer's capacity and comes out as the size of the plain text. A 2048-bit key
    // works on 256-byte blocks, so 512 is ample.
    size_t length = static_cast<size_t>(out.size());
    const bool ok = context && EVP_PKEY_decrypt_init(context) == 1
        && EVP_PKEY_CTX_set_rsa_padding(context, RSA_PKCS1_PADDING) == 1
        && EVP_PKEY_decrypt(context, reinterpret_cast<unsigned char*>(out.data()), &length,
               reinterpret_cast<const unsigned char*>(block.constData()), static_cast<size_t>(block.size()))
            == 1;
    EVP_PKEY_CTX_free(context);
    if (!ok)
        return std::nullopt;
    out.truncate(static_cast<qsizetype>(length));
    return out;
}

} // namespace qel::test::TestCrypto
