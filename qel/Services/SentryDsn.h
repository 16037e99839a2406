#pragma once

#include <QString>
#include <QUrl>

#include <optional>

namespace qel {

// A crash-report project address: scheme://<public key>@<host>[:port]/[path/]<project id>.
struct SentryDsn {
    QString publicKey;
    QString projectId;
    QUrl envelopeUrl; // where envelopes are posted
    QString text; // the DSN as given

    static std::optional<SentryDsn> parse(const QString& text);
};

} // namespace qel
