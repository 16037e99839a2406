/*
 * Builds comparable texts from keys; the "w" and "m" prefixes keep a Windows key and a Mac key
 * code with the same number apart.
 */
#include "qel/KeyMapping/Input/KeyIdentity.h"

#include <QStringList>

#include <algorithm>

namespace qel {

std::optional<QString> keyIdentity(std::optional<int> windowsKey, std::optional<quint16> keyCode)
{
    // A stored Windows key 0 with Mac key code 12 gives "m12", whereas the CapturedKey overload
    // gives "w0".
    if (windowsKey && *windowsKey >= 1)
        return QStringLiteral("w%1").arg(*windowsKey);
    if (keyCode)
        return QStringLiteral("m%1").arg(*keyCode);
    return std::nullopt;
}

QString keyIdentity(const CapturedKey& key)
{
    return key.windowsKey ? QStringLiteral("w%1").arg(*key.windowsKey) : QStringLiteral("m%1").arg(key.keyCode);
}

QSet<QString> keyIdentitySet(const QList<CapturedKey>& keys)
{
    QSet<QString> identities;
    for (const CapturedKey& key : keys)
        identities.insert(keyIdentity(key));
    return identities;
}

QString keySignature(const QList<CapturedKey>& keys)
{
    QStringList identities;
    for (const CapturedKey& key : keys)
        identities.append(keyIdentity(key));
    // The order is by text ("w100" before "w20"), which is enough for equal lists to match.
    // Duplicates stay, unlike in keyIdentitySet.
    std::sort(identities.begin(), identities.end());
    return identities.join(QLatin1Char('+'));
}

QString keyDisplayText(const QList<CapturedKey>& keys)
{
    QStringList names;
    for (const CapturedKey& key : keys)
        names.append(key.displayName);
    return names.join(QLatin1Char('+'));
}

} // namespace qel
