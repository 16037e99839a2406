#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace qel::AesCbc {

enum class Direction { encrypt, decrypt };

// Status numbers of a failed run, in the numbering the service's clients report.
enum Status : int {
    success = 0,
    paramError = -4300, // key or vector of the wrong length
    alignmentError = -4303, // ciphertext not a whole number of blocks
    decodeError = -4304, // padding does not check out (wrong key, tampered data)
};

struct Result {
    std::optional<QByteArray> output;
    int status = success;
    QString errorText;
};

// AES in CBC mode with PKCS#7 padding; a 16-, 24- or 32-byte key picks AES-128/192/256.
Result run(Direction direction, const QByteArray& input, const QByteArray& key, const QByteArray& iv);

} // namespace qel::AesCbc
