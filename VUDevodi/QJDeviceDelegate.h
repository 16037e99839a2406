/*
 * Declares the interface through which a device reports its state to the client. The device holds
 * its delegate weakly, so the client must keep the object alive; once it is gone, events are
 * dropped.
 */
#pragma once

#include "VUDevodi/QJError.h"
#include "VUDevodi/QJRotationObc.h"
#include "VUDevodi/QJSizeObc.h"

#include <QString>
#include <QVariantMap>

#include <memory>
#include <optional>

// A forward declaration is enough for shared_ptr parameters and avoids including the device's
// header.
class QJDevice;

// Device events. Called on an SDK thread; every callback has a default that ignores it.
class QJDeviceDelegate {
public:
    virtual ~QJDeviceDelegate() = default;

    virtual void onKickout(const std::shared_ptr<QJDevice>& device, long long reason);
    // An override that stores the shared pointer keeps the device alive.
    virtual void onReady(const std::shared_ptr<QJDevice>& device);
    // Code 3: authentication failed.
    virtual void onError(const std::shared_ptr<QJDevice>& device, const std::optional<QJError>& error);
    virtual void onExceptionStatus(
        const std::shared_ptr<QJDevice>& device, long long status, const std::optional<QString>& msg);
    virtual void onScreenSize(const std::shared_ptr<QJDevice>& device, const std::optional<QJSizeObc>& size);
    virtual void onRotation(const std::shared_ptr<QJDevice>& device, QJRotationObc rotation);
    virtual void onIMEStatus(const std::shared_ptr<QJDevice>& device, const std::optional<QVariantMap>& ime);
    virtual void onClipData(const std::shared_ptr<QJDevice>& device, const std::optional<QString>& text);
    virtual void onPushMsg(const std::shared_ptr<QJDevice>& device, const std::optional<QString>& msg);
};
