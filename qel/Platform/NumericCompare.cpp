/*
 * Walks both texts with an index each, taking facing digit runs as whole numbers and other
 * characters singly, until a difference decides. For "1.10" and "1.9" the "1" and "." match, then
 * "10" is longer than "9", so the result is 1.
 */
#include "qel/Platform/NumericCompare.h"

namespace qel {

int compareNumeric(const QString& left, const QString& right)
{
    qsizetype i = 0;
    qsizetype j = 0;
    while (i < left.size() && j < right.size()) {
        if (left.at(i).isDigit() && right.at(j).isDigit()) {
            qsizetype iEnd = i;
            qsizetype jEnd = j;
            while (iEnd < left.size() && left.at(iEnd).isDigit())
                ++iEnd;
            while (jEnd < right.size() && right.at(jEnd).isDigit())
                ++jEnd;
            // Leading zeros carry no value; then the longer run is the larger number.
            QStringView a = QStringView(left).mid(i, iEnd - i);
            QStringView b = QStringView(right).mid(j, jEnd - j);
            // One digit is kept, so "000" becomes "0" and equals "0".
            while (a.size() > 1 && a.front() == QLatin1Char('0'))
                a = a.mid(1);
            while (b.size() > 1 && b.front() == QLatin1Char('0'))
                b = b.mid(1);
            if (a.size() != b.size())
                return a.size() < b.size() ? -1 : 1;
            // Comparing digits as text avoids an integer conversion that a long run could
            // overflow.
            if (const int order = a.compare(b); order != 0)
                return order < 0 ? -1 : 1;
            // Equal values may differ in length, as "007" and "7" do, so each index jumps to its
            // own run's end.
            i = iEnd;
            j = jEnd;
            continue;
        }
        if (left.at(i) != right.at(j))
            return left.at(i) < right.at(j) ? -1 : 1;
        ++i;
        ++j;
    }
    if (i < left.size())
        return 1;
    if (j < right.size())
        return -1;
    return 0;
}

} // namespace qel
