/*
 * Finds the index entries that fit a package name and ranks them. The constructor splits each
 * pattern into alternatives once, compiling an expression only for those that need one; match()
 * then tests the prepared patterns and sorts the hits. The two lists run in parallel, patterns_[i]
 * belonging to entries_[i], so they must stay equal in length and order.
 */
#include "qel/KeyMapping/Files/KMPIndexMatcher.h"

#include <QTextBoundaryFinder>

#include <algorithm>
#include <vector>

namespace qel {

namespace {

// Counts the boundaries after the start: "abc" has them at 1, 2 and 3, and the next call gives -1,
// so the count is 3. Empty text gives 0.
qsizetype graphemeCount(const QString& text)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    while (finder.toNextBoundary() > 0)
        ++count;
    return count;
}

// Plain code-point order (UTF-16 comparison differs above the surrogates).
bool codePointLess(const QString& a, const QString& b)
{
    const QList<uint> left = a.toUcs4();
    const QList<uint> right = b.toUcs4();
    return std::lexicographical_compare(left.begin(), left.end(), right.begin(), right.end());
}

// The dot is the only character accepted here that has a meaning in an expression, which is why a
// comparison character by character can stand in for one.
bool isDottedName(const QString& alternative)
{
    return std::all_of(alternative.begin(), alternative.end(), [](QChar c) {
        return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'_'
            || c == u'-' || c == u'.';
    });
}

// Printable ASCII: where a dotted name's wildcard means exactly one character and the
// expression's end cannot fall before a line break.
bool isPrintableAscii(const QString& text)
{
    return std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() > 0x20 && c.unicode() < 0x7F; });
}

// No group is needed around the alternative: prepare() has already split at every "|", so both
// anchors apply to the whole of it.
QRegularExpression anchored(const QString& alternative)
{
    return QRegularExpression(QLatin1Char('^') + alternative + QLatin1Char('$'));
}

} // namespace

bool KMPIndexMatcher::Alternative::matches(const QString& packageName) const
{
    // Lets a name written out fit itself even where its expression would not: "a+b" fits "a+b"
    // here, though ^a+b$ matches "aab" and not "a+b".
    if (text == packageName)
        return true;
    if (!dottedName)
        return expression.isValid() && expression.match(packageName).hasMatch();
    // Outside printable ASCII the shortcut can differ from the expression: a character above the
    // surrogates is one match for a dot but two units in size(). The expression is then compiled
    // for this one call.
    if (!isPrintableAscii(packageName))
        return anchored(text).match(packageName).hasMatch();
    if (packageName.size() != text.size())
        return false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        // With equal lengths, "com.game" fits "comXgame" but not "com-gama"; "com.games" was
        // already turned away by its length.
        if (text[i] != u'.' && text[i] != packageName[i])
            return false;
    }
    return true;
}

KMPIndexMatcher::KMPIndexMatcher(const QList<KMPIndexEntry>& entries)
    : entries_(entries)
{
    patterns_.reserve(entries.size());
    for (const KMPIndexEntry& entry : entries)
        patterns_.append(prepare(entry.packageNamePattern));
}

// For example, "com.a | |com.b.*" gives the dotted name "com.a" and the compiled ^com.b.*$, while
// the blank piece is dropped. Spaces around a piece do not count.
KMPIndexMatcher::Pattern KMPIndexMatcher::prepare(const QString& pattern)
{
    Pattern prepared;
    for (const QString& piece : pattern.split(QLatin1Char('|'), Qt::SkipEmptyParts)) {
        const QString alternative = piece.trimmed();
        if (alternative.isEmpty())
            continue;
        const bool dotted = isDottedName(alternative);
        prepared.append({ alternative, dotted, dotted ? QRegularExpression() : anchored(alternative) });
    }
    return prepared;
}

bool KMPIndexMatcher::matches(const Pattern& pattern, const QString& packageName)
{
    return std::any_of(pattern.begin(), pattern.end(),
        [&](const Alternative& alternative) { return alternative.matches(packageName); });
}

QList<KMPIndexEntry> KMPIndexMatcher::match(const QString& packageName) const
{
    // A pattern's length (in user-perceived characters) is counted only for the few that fit.
    struct Matched {
        qsizetype index;
        qsizetype length;
    };
    std::vector<Matched> matched;
    for (qsizetype i = 0; i < entries_.size(); ++i) {
        // The length is that of the whole pattern, with all its alternatives and "|" signs, not of
        // the alternative that fitted.
        if (matches(patterns_[i], packageName))
            matched.push_back({ i, graphemeCount(entries_[i].packageNamePattern) });
    }
    // A missing priority counts as 0, so it ranks above a negative one. Priority 5 with a pattern
    // of 3 characters comes before priority 0 with one of 20. The sort must be stable to keep
    // index order among full ties.
    std::stable_sort(matched.begin(), matched.end(), [this](const Matched& a, const Matched& b) {
        const int priorityA = entries_[a.index].priority.value_or(0);
        const int priorityB = entries_[b.index].priority.value_or(0);
        if (priorityA != priorityB)
            return priorityA > priorityB;
        if (a.length != b.length)
            return a.length > b.length;
        return codePointLess(entries_[a.index].fileName, entries_[b.index].fileName);
    });
    QList<KMPIndexEntry> result;
    result.reserve(qsizetype(matched.size()));
    for (const Matched& found : matched)
        result.append(entries_[found.index]);
    return result;
}

} // namespace qel
