#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

// One SDK thread that runs timed tasks in due order. Foreground tasks (answers and events)
// count towards idleness; background tasks (frames, statistics) do not.
class SdkScheduler {
public:
    enum class Kind { foreground, background };

    SdkScheduler() = default;
    ~SdkScheduler();
    SdkScheduler(const SdkScheduler&) = delete;
    SdkScheduler& operator=(const SdkScheduler&) = delete;

    // Starts the thread on first use after construction or stop().
    void after(int ms, std::function<void()> task, Kind kind = Kind::foreground);
    // Drops every pending task and joins the thread; a task that is running finishes first.
    void stop();
    bool isIdle() const;
    bool isCurrentThread() const;

private:
    struct Task {
        std::function<void()> work;
        Kind kind;
    };
    using Clock = std::chrono::steady_clock;

    void run(unsigned generation);

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::multimap<Clock::time_point, Task> tasks_;
    int pendingForeground_ = 0;
    bool runningForeground_ = false;
    bool stopping_ = false;
    unsigned generation_ = 0;
    std::thread thread_;
    std::thread::id threadID_;
};
