#pragma once

#include <QString>

namespace qel {

// Text comparison in numeric mode, as release and web versions are compared: runs of digits
// compare by their value (leading zeros carry none), everything else character by character,
// and a proper prefix is the smaller. <0, 0 or >0.
int compareNumeric(const QString& left, const QString& right);

} // namespace qel
