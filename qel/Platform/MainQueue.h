#pragma once

#include <QObject>
#include <QPointer>

#include <atomic>
#include <functional>
#include <memory>

namespace qel {

// A cancellable unit of work scheduled on the main queue.
class WorkItem {
public:
    void cancel() { cancelled_.store(true); }
    bool isCancelled() const { return cancelled_.load(); }

private:
    std::atomic<bool> cancelled_ { false };
};

// The application's main queue: the Qt event loop of the main thread.
// Every call is safe from any thread; work runs on the main thread, in order.
class MainQueue {
public:
    static void async(std::function<void()> work);
    // Runs the work only while `context` is alive.
    static void async(QObject* context, std::function<void()> work);
    static std::shared_ptr<WorkItem> asyncAfter(double seconds, std::function<void()> work);
    static std::shared_ptr<WorkItem> asyncAfter(double seconds, QObject* context, std::function<void()> work);
    static bool isMainThread();
};

} // namespace qel
