#pragma once

#include <QColor>
#include <QString>

namespace qel {

// A colour from hexadecimal text ("#37C98C", "0xFFF", "F0A8"): 3 or 4 digits are doubled,
// 6 digits take `alpha`, 8 digits carry their own alpha. Any other text gives the clear colour.
QColor colorFromHex(const QString& hex, double alpha);

} // namespace qel
