/*
 * Adds announced phones to the communicator and sees to their windows once the adds have ended.
 * Requests put keys into one queue; processQueue() cuts a batch from it, startAdds() keeps a
 * limited number of adds running, and addCompleted() settles whoever waits for a phone before
 * starting more or ending the batch, which takes the next one. Adds may complete inside add(), so
 * the counts are updated before any call that can re-enter. An open request also has a delayed
 * check, and its two flags tell whether the check or the completion hands it on.
 */
#include "qel/Streaming/DeviceResourceRegistry.h"

#include "qel/Platform/MainQueue.h"

namespace qel {

namespace {

// How long after queueing a phone its window is first looked for.
constexpr double openCheckDelaySeconds = 0.01;

} // namespace

DeviceResourceRegistry::DeviceResourceRegistry(CloudPhoneWindowOpener openWindow)
    : openWindow_(std::move(openWindow))
{
}

DeviceResourceRegistry::~DeviceResourceRegistry() = default;

DeviceResourceRegistry& DeviceResourceRegistry::shared()
{
    static DeviceResourceRegistry instance;
    return instance;
}

void DeviceResourceRegistry::requestOpen(
    qint64 deviceID, const QString& deviceName, CloudPhoneCommunicator& communicator)
{
    const QString key = QString::number(deviceID);
    // A phone with a player needs nothing more; one held without a player only needs its window,
    // opened on a later turn. The opener is copied into the task, so the task does not depend on
    // this registry.
    if (communicator.hasDevice(key)) {
        if (communicator.hasPlayer(key))
            return;
        MainQueue::async([open = openWindow_, deviceID, deviceName] {
            if (open)
                open(deviceID, deviceName);
        });
        return;
    }
    if (!entries.contains(key))
        return;
    // A bare pointer, so the communicator must outlive the queued and running adds. The one passed
    // last serves the whole queue.
    communicator_ = &communicator;
    // Recorded before processQueue(), because an add that completes inside it looks for this
    // record.
    requestedOpens_.insert(key, RequestedOpen { deviceID, deviceName });
    queue_.append(key);
    processQueue();

    std::weak_ptr<const bool> alive = alive_;
    MainQueue::asyncAfter(openCheckDelaySeconds, [this, alive, key, deviceID, deviceName] {
        if (!alive.lock())
            return;
        openIfAdded(key, [&](bool added) {
            auto requested = requestedOpens_.find(key);
            if (added || (requested != requestedOpens_.end() && requested->completed)) {
                requestedOpens_.remove(key);
                openCloudPhoneWindowIfNeeded(added, *communicator_, key, deviceID, deviceName, openWindow_);
            } else if (requested != requestedOpens_.end()) {
                // Still being added (fetched, or behind a running batch): its completion opens it.
                requested->checked = true;
            }
        });
    });
}

bool DeviceResourceRegistry::requestAdd(
    qint64 deviceID, CloudPhoneCommunicator& communicator, std::function<void(bool added)> completion)
{
    const QString key = QString::number(deviceID);
    // After a false return the completion is never called.
    if (communicator.hasDevice(key) || !entries.contains(key))
        return false;
    communicator_ = &communicator;
    // Requests for one phone gather under its key, and the first of its adds to end answers them
    // all.
    requestedAdds_[key].append(std::move(completion));
    queue_.append(key);
    processQueue();
    return true;
}

void DeviceResourceRegistry::processQueue()
{
    // While a batch runs, new keys only wait; endBatch() calls here again for them.
    if (active_ || queue_.isEmpty())
        return;
    active_ = true;
    // With 120 keys waiting and the default size, the batches hold 50, 50 and 20.
    const int count = std::min(batchSize_, int(queue_.size()));
    batch_ = queue_.mid(0, count);
    queue_.remove(0, count);
    started_ = 0;
    remaining_ = int(batch_.size());
    inFlight_ = 0;
    startAdds();
}

void DeviceResourceRegistry::startAdds()
{
    // Direct and cached adds complete inside add() and re-enter here; every pass reads the
    // batch's counts afresh, so a batch that ended meanwhile is not continued.
    while (active_ && started_ < batch_.size() && inFlight_ < concurrency_) {
        // Moves on before add() is called, so a completion that re-enters takes the next key and
        // not this one again.
        const QString key = batch_.at(started_++);
        const auto entry = entries.constFind(key);
        // A key without an entry still counts as ended, or the batch would never reach zero.
        if (entry == entries.constEnd()) {
            completeRequestedAdds(key);
            if (--remaining_ == 0)
                endBatch();
            continue;
        }
        // Counted before add(), since addCompleted() may already count it down inside that call.
        ++inFlight_;
        const Entry announced = *entry;
        std::weak_ptr<const bool> alive = alive_;
        // The result passed in is ignored; hasDevice() is asked afterwards instead.
        communicator_->add(key, announced.options, announced.uid, announced.token, [this, alive, key](bool) {
            if (alive.lock())
                addCompleted(key);
        });
    }
}

void DeviceResourceRegistry::addCompleted(const QString& deviceID)
{
    // With 50 phones and 8 in flight, the first completion leaves 7 in flight and 49 remaining, so
    // startAdds() begins the ninth.
    --inFlight_;
    --remaining_;
    openRequestedWindow(deviceID);
    completeRequestedAdds(deviceID);
    if (remaining_ > 0)
        startAdds();
    else
        endBatch();
}

void DeviceResourceRegistry::endBatch()
{
    // Cleared first, as processQueue() returns at once while a batch is active.
    active_ = false;
    batch_.clear();
    started_ = 0;
    remaining_ = 0;
    inFlight_ = 0;
    processQueue();
}

void DeviceResourceRegistry::openIfAdded(const QString& deviceID, const std::function<void(bool)>& then) const
{
    then(communicator_->hasDevice(deviceID));
}

void DeviceResourceRegistry::openRequestedWindow(const QString& deviceID)
{
    auto requested = requestedOpens_.find(deviceID);
    if (requested == requestedOpens_.end())
        return;
    if (!requested->checked) {
        // The deferred check has yet to run; it opens the window.
        requested->completed = true;
        return;
    }
    // Copied, because erasing ends the iterator; erased before the call, so a new request made
    // during it is kept.
    const RequestedOpen open = *requested;
    requestedOpens_.erase(requested);
    openCloudPhoneWindowIfNeeded(
        communicator_->hasDevice(deviceID), *communicator_, deviceID, open.deviceID, open.deviceName, openWindow_);
}

void DeviceResourceRegistry::completeRequestedAdds(const QString& deviceID)
{
    // Taken out first: a completion may ask for another add of the same phone.
    const QList<std::function<void(bool)>> completions = requestedAdds_.take(deviceID);
    if (completions.isEmpty())
        return;
    // Read once now, so every waiting completion gets the same answer on its later turn.
    const bool added = communicator_->hasDevice(deviceID);
    for (const std::function<void(bool)>& completion : completions)
        MainQueue::async([completion, added] { completion(added); });
}

} // namespace qel
