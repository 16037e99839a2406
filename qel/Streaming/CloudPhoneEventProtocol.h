/*
 * Defines the callbacks through which one cloud phone's events reach the app, as plain values and
 * optionals instead of the SDK's device and error objects.
 */
#pragma once

#include "qel/Streaming/CloudPhoneCommunicator.h"

#include <QSizeF>
#include <QString>

#include <optional>

namespace qel {

// What receives one device's events. Called on an SDK thread; the first argument is the
// device key.
class CloudPhoneEventProtocol {
public:
    // The event delegate holds a shared pointer during a call, so the last reference may be
    // dropped, and this destructor run, on an SDK thread.
    virtual ~CloudPhoneEventProtocol() = default;

    virtual void didLoseControl(const QString& device, CloudPhoneCommunicator::TerminatedReason reason) = 0;
    virtual void didAdd(const QString& device, bool successfully) = 0;
    // Also called when the SDK gives no error details; the code is then -999.
    virtual void didEncounterError(const QString& device, int code) = 0;
    virtual void didUpdateConnection(const QString& device, int state, const std::optional<QString>& message) = 0;
    virtual void didUpdateScreenSize(const QString& device, const QSizeF& newSize) = 0;
    virtual void didUpdateOrientation(const QString& device, int rotatedType) = 0;
    virtual void didUpdateKeyboardState(
        const QString& device, const CloudPhoneCommunicator::DeviceKeyboardState& newState)
        = 0;
    virtual void didCopyText(const QString& device, const QString& copiedText) = 0;
    // The message may be absent, so test it before use; didCopyText is called with actual text.
    virtual void didReceivePushMessage(const QString& device, const std::optional<QString>& message) = 0;
};

} // namespace qel
