#pragma once

#include "qel/KeyMapping/Files/KMPDirectory.h"

#include <QList>
#include <QRegularExpression>
#include <QString>

namespace qel {

// The package index with every entry's pattern prepared once: its "|"-separated
// alternatives, each a package name written out or an expression that must cover the
// whole name. Most alternatives are plain names whose dots are wildcards; those are
// matched without an expression, which is what compiling one would cost every load.
class KMPIndexMatcher {
public:
    explicit KMPIndexMatcher(const QList<KMPIndexEntry>& entries);

    // The entries that fit the package name: higher priority first, then the longer
    // pattern, then the file name; entries equal in all three keep their index order.
    QList<KMPIndexEntry> match(const QString& packageName) const;

private:
    struct Alternative {
        QString text;
        // Only letters, digits, "_", "-" and "." (any one character): no expression needed.
        bool dottedName = false;
        QRegularExpression expression; // compiled for the others; invalid when it does not compile
        bool matches(const QString& packageName) const;
    };
    using Pattern = QList<Alternative>;
    static Pattern prepare(const QString& pattern);
    static bool matches(const Pattern& pattern, const QString& packageName);

    QList<KMPIndexEntry> entries_;
    QList<Pattern> patterns_;
};

} // namespace qel
