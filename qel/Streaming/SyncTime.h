#pragma once

#include <QString>

#include <optional>

namespace qel {

// The replay delay of batch input synchronisation from the "sync-time" text, in seconds:
// the whole text must be a finite decimal number, clamped to 0...1000; anything else is 0.
double syncTimeSeconds(const std::optional<QString>& text);

} // namespace qel
