#pragma once

#include <QElapsedTimer>

namespace qel {

// A clock of a video view's own on the host's monotonic clock: its time runs at `rate` from
// the time it was last set to. Starts at 0, stopped (rate 0). Main thread only.
class VideoTimebase {
public:
    VideoTimebase();

    // Seconds.
    double time() const;
    void setTime(double seconds);
    double rate() const { return rate_; }
    void setRate(double rate);

private:
    QElapsedTimer hostClock_;
    double anchorTime_ = 0;
    qint64 anchorNanoseconds_ = 0;
    double rate_ = 0;
};

} // namespace qel
