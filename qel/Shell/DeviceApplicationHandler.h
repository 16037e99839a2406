#pragma once

#include "qel/Web/Web2NativeMessageHandler.h"

namespace qel {

// "request-deivce-application" and "control-deivce-application": accepted and noted only;
// no reply, no device touched. Main thread.
class DeviceApplicationHandler : public Web2NativeMessageHandler {
public:
    void handle(const Web2NativeMessage& message) override;
};

} // namespace qel
