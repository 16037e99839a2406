/*
 * Formats a date as a compact UTC time stamp through one shared, stateless formatter created on
 * first use.
 */
#include "qel/Services/ISO8601DateFormatter.h"

#include <QLocale>

namespace qel {

const ISO8601DateFormatter& ISO8601DateFormatter::shared()
{
    static const ISO8601DateFormatter formatter;
    return formatter;
}

QString ISO8601DateFormatter::string(const QDateTime& date) const
{
    return QLocale::c().toString(date.toUTC(), QStringLiteral("yyyyMMdd'T'HHmmss'Z'"));
}

} // namespace qel
