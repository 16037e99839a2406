/*
 * A snapshot of one task's progress, filled by the constructor and read through getters.
 */
#pragma once

#include <cstdint>

// Progress of a file-transfer task.
class QJTransFileStatusObc {
public:
    // Unscoped, so these names convert to the int that the constructor takes and can be compared
    // with state() directly.
    enum State { pending = 0, downloading = 1, downloaded = 2, installing = 3, installed = 4, failed = 5 };

    QJTransFileStatusObc(int state, uint64_t downloadTime, double downloadPercent, uint64_t installTime)
        : state_(state)
        , downloadTime_(downloadTime)
        , downloadPercent_(downloadPercent)
        , installTime_(installTime)
    {
    }

    int state() const { return state_; }
    // Milliseconds spent downloading and installing so far.
    uint64_t downloadTime() const { return downloadTime_; }
    // Returned as it was passed in, neither scaled nor clamped.
    double downloadPercent() const { return downloadPercent_; }
    uint64_t installTime() const { return installTime_; }

private:
    int state_;
    uint64_t downloadTime_;
    double downloadPercent_;
    uint64_t installTime_;
};
