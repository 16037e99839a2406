/*
 * Prints doubles and parses int64 values for text; the two are not inverses, since the parser
 * refuses "2.0".
 */
#include "qel/Platform/DecimalText.h"

#include <QLocale>

namespace qel {

QString decimalText(double value)
{
    QString text = QString::number(value, 'g', QLocale::FloatingPointShortest);
    // The "n" test matches both "nan" and "inf": 2 becomes "2.0", while "1e+30" and "inf" stay as
    // they are.
    if (!text.contains(QLatin1Char('.')) && !text.contains(QLatin1Char('e')) && !text.contains(QLatin1Char('n')))
        text += QStringLiteral(".0");
    return text;
}

std::optional<qint64> decimalInteger(const QString& text)
{
    qsizetype start = 0;
    if (text.startsWith(QLatin1Char('+')) || text.startsWith(QLatin1Char('-')))
        start = 1;
    // Empty text and a lone sign end here, before the digit loop could pass them unchecked.
    if (start == text.size())
        return std::nullopt;
    for (qsizetype i = start; i < text.size(); ++i) {
        if (text.at(i) < QLatin1Char('0') || text.at(i) > QLatin1Char('9'))
            return std::nullopt;
    }
    // The digits are checked above, so a failed conversion means overflow.
    bool ok = false;
    const qint64 value = text.toLongLong(&ok, 10);
    return ok ? std::optional<qint64>(value) : std::nullopt;
}

} // namespace qel
