#pragma once

#include "qel/KeyMapping/Plan/CapturedKey.h"

#include <QList>
#include <QSet>
#include <QString>

#include <optional>

// Short texts that identify a key for conflict detection and the comparison of key sets:
// "w" and the Windows key, or "m" and the Mac key code for a key without a usable Windows key.
namespace qel {

// A stored key: a Windows key counts only when it is at least 1.
std::optional<QString> keyIdentity(std::optional<int> windowsKey, std::optional<quint16> keyCode);
// A captured key: its Windows key whatever its value, else its Mac key code.
QString keyIdentity(const CapturedKey& key);
QSet<QString> keyIdentitySet(const QList<CapturedKey>& keys);
// The identities sorted and joined with "+": equal for the same keys in any order.
QString keySignature(const QList<CapturedKey>& keys);
// The keys' names in list order joined with "+".
QString keyDisplayText(const QList<CapturedKey>& keys);

} // namespace qel
