#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// Small crypto helpers for the service fakes, written against OpenSSL directly so that a
// fake never checks the client with the client's own code.
namespace qel::test::TestCrypto {

QByteArray sha256(const QByteArray& data);
QByteArray md5(const QByteArray& data);
QByteArray hmac(const char* digest, const QByteArray& key, const QByteArray& message);
// AES-CBC with PKCS#7 padding; nothing on a bad key, vector or padding.
std::optional<QByteArray> aesCbc(bool encrypt, const QByteArray& data, const QByteArray& key, const QByteArray& iv);

// A new Ed25519 private key in PEM form (PKCS#8), as signing keys of bundles are kept.
QByteArray ed25519PrivateKeyPem();

// A 2048-bit RSA key pair made once per test process.
class RsaKeyPair {
public:
    static const RsaKeyPair& shared();
    // A second, unrelated pair.
    static const RsaKeyPair& other();
    QByteArray publicKeyDer() const { return publicDer_; } // SubjectPublicKeyInfo
    QByteArray publicKeyPkcs1Der() const { return pkcs1Der_; } // RSAPublicKey
    QString publicKeyBase64() const { return QString::fromLatin1(publicDer_.toBase64()); }
    QString publicKeyPem() const; // "BEGIN PUBLIC KEY", 64-column lines
    QString rsaPublicKeyPem() const; // "BEGIN RSA PUBLIC KEY"
    // PKCS#1 v1.5 decryption of one block.
    std::optional<QByteArray> decrypt(const QByteArray& block) const;

private:
    RsaKeyPair();
    void* key_ = nullptr;
    QByteArray publicDer_;
    QByteArray pkcs1Der_;
};

} // namespace qel::test::TestCrypto
