#pragma once

#include <QByteArray>

#include <atomic>
#include <cstdint>

// The audio sink of unmuted streams. This machine plays no sound: the player takes the
// device's PCM frames and counts them.
class QJDeviceAudioPlayer {
public:
    // Called on an SDK thread with 16-bit stereo PCM at 48 kHz.
    void play(const QByteArray& pcm);
    int64_t framesPlayed() const { return framesPlayed_.load(); }

private:
    std::atomic<int64_t> framesPlayed_ { 0 };
};
