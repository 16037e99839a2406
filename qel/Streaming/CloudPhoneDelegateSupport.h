#pragma once

#include <QString>
#include <QVariantMap>

#include <memory>
#include <mutex>
#include <shared_mutex>

class QJDevice;

namespace qel {

class CloudPhoneCommunicator;

// The adapters' weak reference to the facade. A callback holds a lease while it reads the
// facade; the facade's destructor clears the reference and so waits for leases in flight.
class CommunicatorRef {
public:
    explicit CommunicatorRef(CloudPhoneCommunicator* communicator)
        : communicator_(communicator)
    {
    }

    class Lease {
    public:
        explicit operator bool() const { return communicator_ != nullptr; }
        CloudPhoneCommunicator* operator->() const { return communicator_; }

    private:
        friend class CommunicatorRef;
        Lease(std::shared_lock<std::shared_mutex> lock, CloudPhoneCommunicator* communicator)
            : lock_(std::move(lock))
            , communicator_(communicator)
        {
        }
        std::shared_lock<std::shared_mutex> lock_;
        CloudPhoneCommunicator* communicator_;
    };

    Lease lock() const
    {
        std::shared_lock lock(mutex_);
        CloudPhoneCommunicator* communicator = communicator_;
        return Lease(std::move(lock), communicator);
    }
    void clear()
    {
        std::unique_lock lock(mutex_);
        communicator_ = nullptr;
    }

private:
    mutable std::shared_mutex mutex_;
    CloudPhoneCommunicator* communicator_;
};

namespace delegate_support {

// The device key of a callback: its device's config deviceID, else the empty text.
QString deviceKey(const std::shared_ptr<QJDevice>& device);
// A map's text in diagnostics lines.
QString describe(const QVariantMap& map);

} // namespace delegate_support

} // namespace qel
