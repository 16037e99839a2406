#pragma once

#include "qel/Platform/Error.h"

#include <QByteArray>
#include <QString>

#include <optional>
#include <variant>

namespace qel {

// Code signatures of application bundles: a detached Ed25519 signature over a manifest of every
// file of the bundle, kept in Contents/_CodeSignature/ with the signer's public key. The signing
// identity is the fingerprint (SHA-256, hexadecimal) of that public key.
class CodeSignature {
public:
    // The manifest of the bundle as it is on disk: each file's relative path, its mode and
    // SHA-256, each link's path and target, in path order; the signature folder is left out.
    static std::variant<QByteArray, Error> manifest(const QString& bundlePath);
    // Signs the bundle with an Ed25519 private key in PEM form, replacing an earlier signature.
    static std::optional<Error> sign(const QString& bundlePath, const QByteArray& privateKeyPem);
    // The identity of a bundle whose signature verifies and whose files are exactly those of its
    // manifest; nothing for an unsigned or altered bundle.
    static std::optional<QString> signingIdentity(const QString& bundlePath);
    // The identity that a private key signs with.
    static std::optional<QString> identityOfKey(const QByteArray& privateKeyPem);
};

} // namespace qel
