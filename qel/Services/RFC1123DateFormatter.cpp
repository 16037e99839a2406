/*
 * Formats a date as English RFC 1123 text, converting it to UTC first because the GMT suffix is
 * literal text.
 */
#include "qel/Services/RFC1123DateFormatter.h"

#include <QLocale>

namespace qel {

const RFC1123DateFormatter& RFC1123DateFormatter::shared()
{
    static const RFC1123DateFormatter formatter;
    return formatter;
}

QString RFC1123DateFormatter::string(const QDateTime& date) const
{
    return QLocale::c().toString(date.toUTC(), QStringLiteral("ddd, dd MMM yyyy HH:mm:ss 'GMT'"));
}

} // namespace qel
