#include "qel/Streaming/VideoTimebase.h"

namespace qel {

VideoTimebase::VideoTimebase()
{
    hostClock_.start();
}

double VideoTimebase::time() const
{
    return anchorTime_ + rate_ * static_cast<double>(hostClock_.nsecsElapsed() - anchorNanoseconds_) / 1e9;
}

void VideoTimebase::setTime(double seconds)
{
    anchorTime_ = seconds;
    anchorNanoseconds_ = hostClock_.nsecsElapsed();
}

void VideoTimebase::setRate(double rate)
{
    // The time reached so far is kept; only its pace changes.
    setTime(time());
    rate_ = rate;
}

} // namespace qel
