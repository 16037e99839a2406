#pragma once

#include "VUDevodi/QJDevice.h"
#include "VUDevodi/QJDeviceDelegate.h"
#include "VUDevodi/QJDeviceParamsObc.h"
#include "VUDevodi/QJError.h"
#include "VUDevodi/VUDevodiParamsObc.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>

// The streaming SDK's client. sdkInit first, then init makes the client; sdkCleanup last,
// which closes every device and stops every SDK thread and timer.
class VUDevodi {
public:
    static void sdkInit(const QString& logPath);
    static std::shared_ptr<VUDevodi> init(const VUDevodiParamsObc& params);
    static void sdkCleanup();

    explicit VUDevodi(const VUDevodiParamsObc& params);

    // Asks the service for the connection parameters of a device of the user; the completion
    // runs on an SDK thread with the parameters or an error.
    void getDeviceParams(const QString& deviceID, const QString& uid, const QString& token,
        std::function<void(const std::shared_ptr<QJDeviceParamsObc>&, const std::optional<QJError>&)> completion);
    // Synchronous: the device, or none and `error` set. The delegate is held weakly.
    std::shared_ptr<QJDevice> createDevice(const std::shared_ptr<QJDeviceParamsObc>& params,
        const std::shared_ptr<QJDeviceDelegate>& delegate, QJError* error);

    const VUDevodiParamsObc& params() const { return params_; }

private:
    VUDevodiParamsObc params_;
};
