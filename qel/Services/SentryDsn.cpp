/*
 * Splits a DSN into its key, project id and envelope address, and gives nothing unless it has an
 * http or https scheme, a host, a user name and a numeric last path segment.
 */
#include "qel/Services/SentryDsn.h"

#include <QRegularExpression>

namespace qel {

std::optional<SentryDsn> SentryDsn::parse(const QString& text)
{
    const QUrl url(text.trimmed(), QUrl::StrictMode);
    if (!url.isValid() || (url.scheme() != QLatin1String("https") && url.scheme() != QLatin1String("http"))
        || url.host().isEmpty() || url.userName().isEmpty())
        return std::nullopt;
    QString path = url.path();
    const int slash = path.lastIndexOf(QLatin1Char('/'));
    const QString project = path.mid(slash + 1);
    static const QRegularExpression digits(QStringLiteral("^[0-9]+$"));
    if (slash < 0 || !digits.match(project).hasMatch())
        return std::nullopt;
    // For the path "/sub/42" the prefix is "/sub" and the project "42", so envelopes go to
    // "/sub/api/42/envelope/".
    const QString prefix = path.left(slash); // "" or "/sub/path"

    SentryDsn dsn;
    dsn.publicKey = url.userName();
    dsn.projectId = project;
    dsn.text = text.trimmed();
    QUrl envelope;
    envelope.setScheme(url.scheme());
    envelope.setHost(url.host());
    // port() is -1 when the DSN names none, which setPort() takes as unset.
    envelope.setPort(url.port());
    envelope.setPath(prefix + QStringLiteral("/api/") + project + QStringLiteral("/envelope/"));
    dsn.envelopeUrl = envelope;
    return dsn;
}

} // namespace qel
