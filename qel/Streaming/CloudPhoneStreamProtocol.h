#pragma once

#include "qel/Streaming/CloudPhoneCommunicator.h"

#include <QString>
#include <QVariantMap>

#include <optional>

namespace qel {

// What receives one stream's events. didReceiveFirstVideoFrame comes on the main queue, the
// others on an SDK thread; the first argument is the device key.
class CloudPhoneStreamProtocol {
public:
    virtual ~CloudPhoneStreamProtocol() = default;

    virtual void didStreamReady(const QString& device, int rotation) = 0;
    virtual void didReceiveFirstVideoFrame(const QString& device, int rotation) = 0;
    virtual void didTimeout(const QString& device, CloudPhoneCommunicator::DeviceTimeoutReason reason) = 0;
    virtual void didUpdateNetworkStatus(const QString& device, const QVariantMap& networkInfo) = 0;
    virtual void didEncounterError(const QString& device, int code) = 0;
    virtual void didUpdateConnection(const QString& device, int state, const std::optional<QString>& message) = 0;
    virtual void StallDueToPoorNetwork(const QString& device) = 0;
};

} // namespace qel
