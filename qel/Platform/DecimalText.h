#pragma once

#include <QString>

namespace qel {

// A double as the diagnostics lines print it: the shortest text that reads back the same,
// an integral value with ".0" ("2.0", "0.1", "nan").
QString decimalText(double value);

} // namespace qel
