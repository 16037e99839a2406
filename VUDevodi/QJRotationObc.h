#pragma once

// The device's screen rotation in quarter turns.
enum class QJRotationObc : long long {
    rotation0 = 0,
    rotation90 = 1,
    rotation180 = 2,
    rotation270 = 3,
};
