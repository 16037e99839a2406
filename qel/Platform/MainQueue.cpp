/*
 * Hands work to the event loop of the application object's thread by queued invocation, so a call
 * returns before its work runs, even when made on that thread. Delayed work takes two steps: a
 * post reaches the main thread, and only there is the timer started, because a timer fires through
 * the event loop of its own thread. The delay therefore counts from the moment the post is
 * handled.
 */
#include "qel/Platform/MainQueue.h"

#include <QCoreApplication>
#include <QThread>
#include <QTimer>

namespace qel {

namespace {

QObject* mainContext()
{
    return QCoreApplication::instance();
}

void post(QObject* receiver, std::function<void()> work)
{
    if (!receiver)
        return;
    QMetaObject::invokeMethod(receiver, std::move(work), Qt::QueuedConnection);
}

std::shared_ptr<WorkItem> schedule(
    double seconds, QPointer<QObject> context, bool needsContext, std::function<void()> work)
{
    auto item = std::make_shared<WorkItem>();
    // Rounds to the nearest millisecond: 0.0126 s gives 12.6 + 0.5 = 13.1, cut to 13.
    const int ms = seconds <= 0 ? 0 : static_cast<int>(seconds * 1000.0 + 0.5);
    post(mainContext(), [item, ms, context, needsContext, work = std::move(work)]() mutable {
        // A null context alone could mean either "died meanwhile" or "none asked for";
        // needsContext tells them apart.
        QObject* owner = needsContext ? context.data() : mainContext();
        if (!owner)
            return;
        QTimer::singleShot(ms, owner, [item, context, needsContext, work = std::move(work)]() {
            // Cancellation is read only when the timer fires, so cancelling the item leaves the
            // timer running but its work undone.
            if (item->isCancelled() || (needsContext && !context))
                return;
            work();
        });
    });
    return item;
}

} // namespace

void MainQueue::async(std::function<void()> work)
{
    post(mainContext(), std::move(work));
}

void MainQueue::async(QObject* context, std::function<void()> work)
{
    QPointer<QObject> guard(context);
    post(mainContext(), [guard, work = std::move(work)]() {
        if (guard)
            work();
    });
}

std::shared_ptr<WorkItem> MainQueue::asyncAfter(double seconds, std::function<void()> work)
{
    return schedule(seconds, nullptr, false, std::move(work));
}

std::shared_ptr<WorkItem> MainQueue::asyncAfter(double seconds, QObject* context, std::function<void()> work)
{
    return schedule(seconds, context, true, std::move(work));
}

bool MainQueue::isMainThread()
{
    auto* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

} // namespace qel
