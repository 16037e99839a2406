#pragma once

#include <QString>

#include <optional>

namespace qel {

// A double as the diagnostics lines print it: the shortest text that reads back the same,
// an integral value with ".0" ("2.0", "0.1", "nan").
QString decimalText(double value);

// The value of a text that is, whole, a decimal integer: an optional sign and digits only (no
// blank or line break around them), within int64. Nothing otherwise.
std::optional<qint64> decimalInteger(const QString& text);

} // namespace qel
