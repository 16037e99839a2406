/*
 * Runs delayed tasks on a lazily started thread, taking them from a map sorted by due time.
 * after() adds a task and wakes the thread, and run() sleeps until the earliest one is due, then
 * executes it with the mutex released so that it may schedule more. stop() raises the generation,
 * which ends the old loop even if a new thread has started meanwhile.
 */
#include "VUDevodi/internal/SdkScheduler.h"

SdkScheduler::~SdkScheduler()
{
    stop();
}

void SdkScheduler::after(int ms, std::function<void()> task, Kind kind)
{
    std::lock_guard lock(mutex_);
    if (stopping_)
        return;
    if (!thread_.joinable()) {
        thread_ = std::thread([this, generation = generation_] { run(generation); });
        // Kept apart from the thread object, which stop() moves out, so isCurrentThread() still
        // recognises a task that finishes while stop() is joining.
        threadID_ = thread_.get_id();
    }
    // A negative delay counts as 0. Tasks with the same due time run in the order they were added,
    // as a multimap keeps equal keys in insertion order.
    tasks_.emplace(Clock::now() + std::chrono::milliseconds(ms < 0 ? 0 : ms), Task { std::move(task), kind });
    if (kind == Kind::foreground)
        ++pendingForeground_;
    wake_.notify_one();
}

void SdkScheduler::stop()
{
    std::thread thread;
    std::multimap<Clock::time_point, Task> dropped;
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        ++generation_;
        dropped.swap(tasks_);
        pendingForeground_ = 0;
        thread.swap(thread_);
        wake_.notify_all();
    }
    // A task may itself call stop(). A thread cannot join itself, so it is detached and leaves
    // run() once the task returns and the generation no longer matches.
    if (thread.joinable()) {
        if (thread.get_id() == std::this_thread::get_id())
            thread.detach();
        else
            thread.join();
    }
    // Tasks are destroyed outside the lock: their captures may call back into the SDK.
    dropped.clear();
    std::lock_guard lock(mutex_);
    stopping_ = false;
    runningForeground_ = false;
    threadID_ = {};
}

bool SdkScheduler::isIdle() const
{
    std::lock_guard lock(mutex_);
    return pendingForeground_ == 0 && !runningForeground_;
}

bool SdkScheduler::isCurrentThread() const
{
    std::lock_guard lock(mutex_);
    return threadID_ == std::this_thread::get_id();
}

void SdkScheduler::run(unsigned generation)
{
    std::unique_lock lock(mutex_);
    while (!stopping_ && generation == generation_) {
        if (tasks_.empty()) {
            wake_.wait(lock);
            continue;
        }
        auto first = tasks_.begin();
        // Waiting may end early, through a new task or a spurious wake-up, so the loop starts over
        // and looks at the earliest task again.
        if (first->first > Clock::now()) {
            wake_.wait_until(lock, first->first);
            continue;
        }
        Task task = std::move(first->second);
        tasks_.erase(first);
        const bool foreground = task.kind == Kind::foreground;
        if (foreground) {
            --pendingForeground_;
            runningForeground_ = true;
        }
        lock.unlock();
        task.work();
        // Destroys the captures while the lock is still free and the task still counts as running,
        // so isIdle() stays false until they are gone.
        task.work = nullptr;
        lock.lock();
        // After a stop() from inside the task, the flag may already belong to a newer thread, so
        // an outdated loop leaves it alone.
        if (foreground && generation == generation_)
            runningForeground_ = false;
    }
}
