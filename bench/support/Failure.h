#pragma once

#include <QString>

namespace qel::bench {

// A benchmark whose work did not happen measured nothing: it says what went wrong and ends
// the program with a failure.
[[noreturn]] void fail(const QString& what);

} // namespace qel::bench
