// Which plans of the package index fit a game, and in which order.
#include "qel/KeyMapping/KeyMappingConfigManager.h"

#include <QRegularExpression>
#include <QStringList>
#include <QTextBoundaryFinder>

#include <algorithm>

namespace qel {

namespace {

bool alternativeMatches(const QString& alternative, const QString& packageName)
{
    if (alternative == packageName)
        return true;
    // The alternative is taken as a regular expression over the whole name, so "com.game.*" also
    // takes "com.game.beta". The equality test above lets a plain name match without compiling it,
    // even one that is no valid expression.
    const QRegularExpression expression(QLatin1Char('^') + alternative + QLatin1Char('$'));
    return expression.isValid() && expression.match(packageName).hasMatch();
}

bool patternMatches(const QString& pattern, const QString& packageName)
{
    // Splitting before anchoring ties both anchors to each alternative; "^a|b$" would anchor each
    // side at one end only.
    for (const QString& piece : pattern.split(QLatin1Char('|'), Qt::SkipEmptyParts)) {
        const QString alternative = piece.trimmed();
        if (!alternative.isEmpty() && alternativeMatches(alternative, packageName))
            return true;
    }
    return false;
}

// User-perceived characters.
qsizetype graphemeCount(const QString& text)
{
    // The finder starts at 0 and returns -1 past the last boundary, so "abc" stops at 1, 2 and 3
    // and counts 3, and empty text counts 0.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    while (finder.toNextBoundary() > 0)
        ++count;
    return count;
}

// Plain code-point order (UTF-16 comparison differs above the surrogates).
bool codePointLess(const QString& a, const QString& b)
{
    // An emoji's surrogates start at D800 and so sort below U+FF5E in UTF-16, though its code
    // point is higher.
    const QList<uint> left = a.toUcs4();
    const QList<uint> right = b.toUcs4();
    return std::lexicographical_compare(left.begin(), left.end(), right.begin(), right.end());
}

} // namespace

QList<KMPIndexEntry> KeyMappingConfigManager::matchIndexEntries(
    const QString& packageName, const QList<KMPIndexEntry>& entries)
{
    // Points into the caller's list, which stays unchanged until the matches are copied out.
    struct Candidate {
        const KMPIndexEntry* entry;
        int priority;
        qsizetype patternLength;
    };
    std::vector<Candidate> matched;
    for (const KMPIndexEntry& entry : entries) {
        if (patternMatches(entry.packageNamePattern, packageName))
            matched.push_back({ &entry, entry.priority.value_or(0), graphemeCount(entry.packageNamePattern) });
    }
    // Higher priority first, an absent one counting as 0, then the longer pattern, then the file
    // name. The length is that of the whole pattern with all its alternatives, not of the one that
    // matched. Entries equal in all three keep their index order.
    std::stable_sort(matched.begin(), matched.end(), [](const Candidate& a, const Candidate& b) {
        if (a.priority != b.priority)
            return a.priority > b.priority;
        if (a.patternLength != b.patternLength)
            return a.patternLength > b.patternLength;
        return codePointLess(a.entry->fileName, b.entry->fileName);
    });
    QList<KMPIndexEntry> result;
    result.reserve(qsizetype(matched.size()));
    for (const Candidate& candidate : matched)
        result.append(*candidate.entry);
    return result;
}

} // namespace qel
