#pragma once

#include "qel/Platform/Error.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

namespace qel {

struct ResolutionPattern {
    double width = 0;
    double height = 0;
    bool operator==(const ResolutionPattern&) const = default;
};

// One plan of the package index: the package names it fits, its weight and its file.
struct KMPIndexEntry {
    QString packageNamePattern; // "packageNamePattern", else "packageNamePatternWj", else empty
    std::optional<int> resolutionType;
    std::optional<ResolutionPattern> resolutionPattern;
    std::optional<int> priority;
    QString fileName;
    bool operator==(const KMPIndexEntry&) const = default;
};

// The package index "dir_kmps.dir": {"kmps": [entries]}.
struct KMPDirectory {
    QList<KMPIndexEntry> kmps;

    // Fails on bad JSON, a missing "kmps" or "fileName", or a listed key of the wrong type.
    static Result<KMPDirectory> decode(const QByteArray& data);
};

} // namespace qel
