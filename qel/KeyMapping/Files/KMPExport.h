#pragma once

#include "qel/KeyMapping/Plan/KeyMappingDirection.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

namespace qel {

// A key that a plan file cannot hold and that the writer therefore left out.
struct KMPOmission {
    enum class Reason {
        noKey, // a tap item whose key was never set: the item is left out
        noWindowsKey, // a key without a Windows key: a tap item is left out, a direction is written as 0
        secondDirectionKey, // the second key of a direction's combination: only the first is written
    };

    QUuid mappingID;
    std::optional<KeyMappingDirection> direction; // absent: the tap item itself
    Reason reason = Reason::noKey;
    QString keyName; // the item's or the binding's title, as the editor shows it
    bool operator==(const KMPOmission&) const = default;

    // One line for the user: which key is lost and how much of it.
    QString description() const;
};

// A written plan file and what it could not hold.
struct KMPExport {
    QByteArray data;
    QList<KMPOmission> omissions;
};

} // namespace qel
