#pragma once

#include "VUDevodi/QJFormatDescription.h"
#include "VUDevodi/QJSampleBuffer.h"

#include <memory>

// Receiver of a running stream's decoded frames (QJDevice::setVideoDelegate), called on the
// SDK's render thread: the format first, again whenever it changes, then every frame.
class QJDeviceVideoDelegate {
public:
    virtual ~QJDeviceVideoDelegate() = default;

    // `sampleBuffer` may be absent. The SDK does not act on the result.
    virtual int videoSampleBuffer(const std::shared_ptr<QJSampleBuffer>& sampleBuffer) = 0;
    virtual void videoFormatDesc(const QJFormatDescription& formatDescription) = 0;
};
