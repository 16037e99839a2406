#pragma once

#include "VUDevodi/QJError.h"

#include <QString>
#include <QVariantMap>

#include <memory>
#include <optional>

class QJDevice;

// Stream events of a running real-time play. Called on an SDK thread; every callback has a
// default that ignores it.
class QJDeviceRealPlayDelegate {
public:
    virtual ~QJDeviceRealPlayDelegate() = default;

    virtual void onRealPlayReady(const std::shared_ptr<QJDevice>& device);
    virtual void onRealPlayStreamTimeout(const std::shared_ptr<QJDevice>& device);
    virtual void onRealPlayNoOpTimeout(const std::shared_ptr<QJDevice>& device);
    // "fps", "netFps", "loss", "rtt", once a second.
    virtual void onRealPlayNetStat(const std::shared_ptr<QJDevice>& device, const std::optional<QVariantMap>& stat);
    virtual void onRealPlayError(const std::shared_ptr<QJDevice>& device, const std::optional<QJError>& error);
    virtual void onRealPlayExceptionStatus(
        const std::shared_ptr<QJDevice>& device, long long status, const std::optional<QString>& msg);
    virtual void onRealPlayNetworkStuck(const std::shared_ptr<QJDevice>& device);
};
