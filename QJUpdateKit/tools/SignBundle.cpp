// Signs an application bundle for the self-update: qel-sign-bundle <bundle> <private-key.pem>
#include "QJUpdateKit/CodeSignature.h"

#include <QFile>
#include <QString>

#include <cstdio>

// Exits with 2 for a wrong argument count, 1 when the key cannot be read or signing fails, and 0
// once the bundle is signed, so a calling script can tell the cases apart.
int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: qel-sign-bundle <bundle> <Ed25519 private key, PEM>\n");
        return 2;
    }
    const QString bundle = QFile::decodeName(argv[1]);
    QFile keyFile(QFile::decodeName(argv[2]));
    if (!keyFile.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "qel-sign-bundle: cannot read %s\n", argv[2]);
        return 1;
    }
    const QByteArray key = keyFile.readAll();
    if (const auto error = qel::CodeSignature::sign(bundle, key)) {
        std::fprintf(stderr, "qel-sign-bundle: %s\n", error->localizedDescription().toUtf8().constData());
        return 1;
    }
    // The identity comes from the same key; if none results, the line ends after "signing
    // identity".
    std::printf("signed %s, signing identity %s\n", argv[1],
        qel::CodeSignature::identityOfKey(key).value_or(QString()).toUtf8().constData());
    return 0;
}
