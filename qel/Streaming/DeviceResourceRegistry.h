#pragma once

#include "qel/Streaming/CloudPhoneCommunicator.h"
#include "qel/Streaming/CloudPhoneWindowOpening.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace qel {

// What the page announced about each cloud phone, and the queue that adds requested phones in
// batches, a few at a time, before their stream windows open. Main thread only: the facade
// delivers every add completion there.
class DeviceResourceRegistry {
public:
    struct Entry {
        std::optional<CloudPhoneCommunicator::DeviceOptions> options; // a direct address, if given
        QString uid;
        QString token;
    };

    static constexpr int defaultBatchSize = 50;
    static constexpr int defaultConcurrency = 8;

    explicit DeviceResourceRegistry(CloudPhoneWindowOpener openWindow = openCloudPhoneWindow);
    ~DeviceResourceRegistry();
    DeviceResourceRegistry(const DeviceResourceRegistry&) = delete;
    DeviceResourceRegistry& operator=(const DeviceResourceRegistry&) = delete;
    static DeviceResourceRegistry& shared();

    // An announcement for the same key replaces the earlier one; entries are never removed.
    QHash<QString, Entry> entries;

    // Opens the phone's window, adding the phone first when the facade does not hold it yet.
    void requestOpen(qint64 deviceID, const QString& deviceName, CloudPhoneCommunicator& communicator);
    // Queues the add of an announced phone that the facade does not hold yet; false when there
    // is nothing to add (held already, or never announced). The completion runs on a later turn
    // of the main loop once the add has ended, with whether the facade holds the phone then.
    bool requestAdd(qint64 deviceID, CloudPhoneCommunicator& communicator, std::function<void(bool added)> completion);

    bool isActive() const { return active_; }
    int queuedCount() const { return int(queue_.size()); }
    // Adds of the running batch that have not completed yet.
    int inFlightCount() const { return inFlight_; }

private:
    void processQueue();
    void startAdds();
    void addCompleted(const QString& deviceID);
    void endBatch();
    void openIfAdded(const QString& deviceID, const std::function<void(bool)>& then) const;
    // Opens the window that a request asked for, once its add has completed.
    void openRequestedWindow(const QString& deviceID);
    void completeRequestedAdds(const QString& deviceID);

    struct RequestedOpen {
        qint64 deviceID = 0;
        QString deviceName;
        bool checked = false; // the deferred check ran before the add completed
        bool completed = false; // the add completed before the deferred check ran
    };

    CloudPhoneWindowOpener openWindow_;
    CloudPhoneCommunicator* communicator_ = nullptr;
    QStringList queue_;
    bool active_ = false;
    int batchSize_ = defaultBatchSize;
    int concurrency_ = defaultConcurrency;
    // The running batch; its counts are shared by every completion, also those inside add().
    QStringList batch_;
    int started_ = 0;
    int remaining_ = 0;
    int inFlight_ = 0;
    QHash<QString, RequestedOpen> requestedOpens_;
    QHash<QString, QList<std::function<void(bool)>>> requestedAdds_;
    std::shared_ptr<const bool> alive_ = std::make_shared<const bool>(true);
};

} // namespace qel
