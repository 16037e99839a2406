/*
 * Runs submitted work one item at a time on a single worker thread. Callers append under the mutex
 * and wake the worker, which takes the front item and runs it with the mutex released, so running
 * work can queue more. Destruction sets the stop flag, lets the worker empty the queue, then joins
 * it.
 */
#include "qel/Platform/SerialQueue.h"

#include <future>

namespace qel {

// The thread is the last member declared, so run() starts only once the mutex, condition and deque
// exist.
SerialQueue::SerialQueue(QString label)
    : label_(std::move(label))
    , thread_([this] { run(); })
{
}

SerialQueue::~SerialQueue()
{
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable())
        thread_.join();
}

void SerialQueue::async(std::function<void()> work)
{
    {
        std::lock_guard lock(mutex_);
        work_.push_back(std::move(work));
    }
    wake_.notify_one();
}

void SerialQueue::sync(const std::function<void()>& work)
{
    std::promise<void> done;
    async([&] {
        work();
        done.set_value();
    });
    done.get_future().wait();
}

bool SerialQueue::isCurrent() const
{
    return std::this_thread::get_id() == thread_.get_id();
}

void SerialQueue::run()
{
    for (;;) {
        std::function<void()> next;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || !work_.empty(); });
            if (work_.empty())
                return; // stopping and drained
            next = std::move(work_.front());
            work_.pop_front();
        }
        next();
    }
}

} // namespace qel
