/*
 * A plain value that startRealPlay copies into the stream, so changing the caller's object later
 * does not alter a running stream.
 */
#pragma once

#include "VUDevodi/QJSizeObc.h"

#include <cstdint>
#include <optional>

// Stream parameters for QJDevice::startRealPlay. Unset time-outs are not applied.
class QJMediaParamsObc {
public:
    // 0 H.264, 1 H.265.
    void setVideoType(int videoType) { videoType_ = videoType; }
    void setBitrateKbps(int bitrateKbps) { bitrateKbps_ = bitrateKbps; }
    // Kept as given; the render loop takes zero (the default) or less as 30 and caps higher values
    // at 60.
    void setFps(int32_t fps) { fps_ = fps; }
    void setCaptureSize(const QJSizeObc& size) { captureSize_ = size; }
    void setClientSize(const QJSizeObc& size) { clientSize_ = size; }
    // Works beside the device's own mute: audio plays only while neither is set.
    void setMute(bool mute) { mute_ = mute; }
    // Kept as an optional, so a time-out of 0 differs from one that was never set.
    void setNoOpTimeout(int32_t seconds) { noOpTimeout_ = seconds; }
    void setNoStreamTimeout(int32_t seconds) { noStreamTimeout_ = seconds; }

    int videoType() const { return videoType_; }
    int bitrateKbps() const { return bitrateKbps_; }
    int32_t fps() const { return fps_; }
    const QJSizeObc& captureSize() const { return captureSize_; }
    const QJSizeObc& clientSize() const { return clientSize_; }
    bool mute() const { return mute_; }
    std::optional<int32_t> noOpTimeout() const { return noOpTimeout_; }
    std::optional<int32_t> noStreamTimeout() const { return noStreamTimeout_; }

private:
    int videoType_ = 0;
    int bitrateKbps_ = 0;
    int32_t fps_ = 0;
    QJSizeObc captureSize_;
    QJSizeObc clientSize_;
    bool mute_ = false;
    std::optional<int32_t> noOpTimeout_;
    std::optional<int32_t> noStreamTimeout_;
};
