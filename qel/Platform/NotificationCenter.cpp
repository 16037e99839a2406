/*
 * Holds observers weakly while the caller's token is the lasting strong reference, so releasing
 * the token ends delivery without a call to remove anything. Adding an observer also sweeps out
 * the entries whose tokens are gone. Posting collects the live observers of that name under the
 * mutex and calls them after it is released.
 */
#include "qel/Platform/NotificationCenter.h"

#include <algorithm>

namespace qel {

NotificationCenter& NotificationCenter::shared()
{
    static NotificationCenter center;
    return center;
}

NotificationCenter::Token NotificationCenter::addObserver(const QString& name, Observer observer)
{
    auto held = std::make_shared<Observer>(std::move(observer));
    std::lock_guard lock(mutex_);
    entries_.erase(
        std::remove_if(entries_.begin(), entries_.end(), [](const Entry& e) { return e.observer.expired(); }),
        entries_.end());
    entries_.push_back({ name, held });
    return held;
}

void NotificationCenter::post(const QString& name, const void* object, const QVariantMap& userInfo)
{
    post(Notification { name, object, userInfo });
}

void NotificationCenter::post(const Notification& notification)
{
    // Strong references keep these observers alive through the calls, so one whose token is
    // dropped meanwhile is still called for this post.
    std::vector<std::shared_ptr<Observer>> targets;
    {
        std::lock_guard lock(mutex_);
        for (const Entry& entry : entries_) {
            if (entry.name != notification.name)
                continue;
            if (auto observer = entry.observer.lock())
                targets.push_back(std::move(observer));
        }
    }
    // Called outside the lock: an observer may add observers or post again.
    for (const auto& observer : targets)
        (*observer)(notification);
}

} // namespace qel
