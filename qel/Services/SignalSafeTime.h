#pragma once

#include <QtGlobal>

namespace qel {

// The UTC time as "yyyy-MM-ddTHH:mm:ss.zzzZ", by arithmetic alone: no lock, no allocation,
// no time-zone data, so that a signal handler may call it. Years 0 to 9999.
class SignalSafeTime {
public:
    static constexpr int length = 24;
    // Writes exactly `length` characters (no terminating NUL).
    static void format(qint64 msecsSinceEpoch, char* out);
    // The current time, in milliseconds since the epoch.
    static qint64 now();
};

} // namespace qel
