#pragma once

#include "qel/Web/Web2NativeMessageRoutes.h"

namespace qel {

// "request-deivce-application" and "control-deivce-application": accepted and noted only;
// no reply, no device touched. Main thread.
class DeviceApplicationHandler : public RoutedWeb2NativeMessageHandler<DeviceApplicationHandler> {
public:
    static const Web2NativeMessageRoutes<DeviceApplicationHandler>& routes();

private:
    void requestDeivceApplication(const Web2NativeMessage& message);
    void controlDeivceApplication(const Web2NativeMessage& message);
};

} // namespace qel
