/*
 * Wraps each touch callback in an action that takes the device as its argument, so that send_
 * alone decides where and how often it runs.
 */
#include "qel/Streaming/CloudPhoneTouchEventForwarder.h"

#include "VUDevodi/QJDevice.h"

namespace qel {

CloudPhoneTouchEventForwarder::CloudPhoneTouchEventForwarder(std::function<void(InputAction)> send)
    : send_(std::move(send))
{
}

void CloudPhoneTouchEventForwarder::touchBegin()
{
    send_([](QJDevice& device) { device.touchBegin(); });
}

void CloudPhoneTouchEventForwarder::touchMove(const QList<QJTouchObc>& touches)
{
    // The list is captured by value, so the action can outlive this call.
    send_([touches](QJDevice& device) { device.touchMove(touches); });
}

void CloudPhoneTouchEventForwarder::touchEnd()
{
    send_([](QJDevice& device) { device.touchEnd(); });
}

} // namespace qel
