/*
 * Decides by address whether a page may post messages. File pages are matched by resolved path
 * against the allowed folders and then the debug file's folder; other pages match only the debug
 * address's origin.
 */
#include "qel/Web/TrustedPagePolicy.h"

#include "qel/Platform/Bundle.h"
#include "qel/Platform/Paths.h"

#include <QFileInfo>

namespace qel {

namespace {
QString canonicalLocalFile(const QUrl& url)
{
    // A file address naming a host, such as a network share, yields an empty path, as does a
    // missing file; isUnder() refuses both.
    if (!url.isLocalFile() || !url.host().isEmpty())
        return {};
    return QFileInfo(url.toLocalFile()).canonicalFilePath();
}

bool sameOrigin(const QUrl& a, const QUrl& b)
{
    // An unwritten port is -1, so it differs from the same default port written out.
    return a.scheme().compare(b.scheme(), Qt::CaseInsensitive) == 0
        && a.host().compare(b.host(), Qt::CaseInsensitive) == 0 && a.port() == b.port();
}
} // namespace

TrustedPagePolicy::TrustedPagePolicy(QStringList allowedRoots)
    : roots_(std::move(allowedRoots))
{
}

TrustedPagePolicy TrustedPagePolicy::standard()
{
    return TrustedPagePolicy(
        { Paths::documents() + QStringLiteral("/QELWebContent"), Bundle::main().resourcePath(QStringLiteral("web")) });
}

bool TrustedPagePolicy::isUnder(const QString& canonicalPath, const QString& root)
{
    // The folder may appear after the policy was made (a package installed later).
    const QString canonicalRoot = QFileInfo(root).canonicalFilePath();
    if (canonicalPath.isEmpty() || canonicalRoot.isEmpty())
        return false;
    return canonicalPath == canonicalRoot
        || canonicalPath.startsWith(
            canonicalRoot.endsWith(QLatin1Char('/')) ? canonicalRoot : canonicalRoot + QLatin1Char('/'));
}

bool TrustedPagePolicy::allows(const QUrl& pageUrl) const
{
    if (!pageUrl.isValid())
        return false;
    if (pageUrl.isLocalFile()) {
        const QString path = canonicalLocalFile(pageUrl);
        for (const QString& root : roots_) {
            if (isUnder(path, root))
                return true;
        }
        if (debugAddress_ && debugAddress_->isLocalFile())
            return isUnder(path, QFileInfo(debugAddress_->toLocalFile()).absolutePath());
        return false;
    }
    return debugAddress_ && !debugAddress_->isLocalFile() && !pageUrl.host().isEmpty()
        && sameOrigin(pageUrl, *debugAddress_);
}

void TrustedPagePolicy::allowDebugAddress(const QUrl& address)
{
    // One address is held at a time; a new one withdraws the one before.
    debugAddress_ = address;
}

} // namespace qel
