#pragma once

#include <QString>
#include <QVariant>

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace qel {

struct Notification {
    QString name;
    const void* object = nullptr; // the sender, compared by identity only
    QVariantMap userInfo;
};

// A process-wide notification centre keyed by notification name. Observers run
// synchronously on the posting thread, in the order they were added.
class NotificationCenter {
public:
    using Observer = std::function<void(const Notification&)>;
    // Keep the token for as long as the observer should be called; dropping it removes the observer.
    using Token = std::shared_ptr<void>;

    static NotificationCenter& shared();

    [[nodiscard]] Token addObserver(const QString& name, Observer observer);
    void post(const QString& name, const void* object = nullptr, const QVariantMap& userInfo = {});
    void post(const Notification& notification);

private:
    struct Entry {
        QString name;
        std::weak_ptr<Observer> observer;
    };
    std::mutex mutex_;
    std::vector<Entry> entries_;
};

} // namespace qel
