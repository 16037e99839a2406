/*
 * Turns optional text into a bounded delay, checking its form by pattern before converting it.
 */
#include "qel/Streaming/SyncTime.h"

#include <QRegularExpression>

#include <algorithm>
#include <cmath>

namespace qel {

double syncTimeSeconds(const std::optional<QString>& text)
{
    // QString::toDouble alone would take " 0.5", "inf" and "nan".
    static const QRegularExpression decimal(
        QStringLiteral("^[+-]?(?:[0-9]+(?:\\.[0-9]*)?|\\.[0-9]+)(?:[eE][+-]?[0-9]+)?$"));
    // Missing text counts as zero.
    const QString value = text.value_or(QStringLiteral("0"));
    if (!decimal.match(value).hasMatch())
        return 0;
    bool ok = false;
    const double seconds = value.toDouble(&ok);
    if (!ok || !std::isfinite(seconds))
        return 0;
    // "1500" gives 1000 and "-3" gives 0, while "2s" has already failed the pattern.
    return std::clamp(seconds, 0.0, 1000.0);
}

} // namespace qel
