#include "qel/Platform/DiagnosticsSink.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include <unistd.h>

namespace qel {

namespace {
// How long lines may gather while they keep coming.
constexpr auto gatherTime = std::chrono::milliseconds(2);

void pause(long milliseconds)
{
    timespec time { 0, milliseconds * 1000000L };
    ::nanosleep(&time, nullptr);
}

// The sink once made, for a crash handler, which must not make one.
std::atomic<DiagnosticsSink*> madeSink { nullptr };

void onFatalSignal(int number)
{
    Diagnostics::writeQueuedLinesAfterCrash();
    std::signal(number, SIG_DFL);
    std::raise(number);
}

// What is still queued when the process dies of a fatal signal is written first, unless
// someone else handles the signal already (a crash handler that does so itself).
void writeQueuedLinesOnFatalSignals()
{
    for (int number : { SIGSEGV, SIGABRT, SIGBUS, SIGILL, SIGFPE }) {
        struct sigaction current = {};
        if (::sigaction(number, nullptr, &current) == 0 && current.sa_handler == SIG_DFL)
            std::signal(number, onFatalSignal);
    }
}
} // namespace

DiagnosticsSink& DiagnosticsSink::instance()
{
    static DiagnosticsSink* sink = [] {
        auto* made = new DiagnosticsSink;
        std::atexit([] { instance().stopAtExit(); });
        madeSink = made;
        writeQueuedLinesOnFatalSignals();
        return made;
    }();
    return *sink;
}

DiagnosticsSink* DiagnosticsSink::existing()
{
    return madeSink.load();
}

DiagnosticsSink::DiagnosticsSink()
{
    queue_.reserve(256);
    writer_ = std::thread([this] { run(); });
}

void DiagnosticsSink::appendLine(QByteArray& out, const Entry& entry)
{
    const qsizetype start = out.size();
    if (const QString* text = std::get_if<QString>(&entry))
        out += text->toUtf8();
    else
        std::get<DiagnosticsLine>(entry).appendUtf8(out);
    // One line each: a line break in the text is written as "\n".
    if (out.indexOf('\n', start) >= 0) {
        QByteArray line = out.mid(start);
        line.replace('\n', "\\n");
        out.truncate(start);
        out += line;
    }
    out += '\n';
}

QString DiagnosticsSink::textOf(const Entry& entry)
{
    QByteArray line;
    appendLine(line, entry);
    line.chop(1);
    return QString::fromUtf8(line);
}

void DiagnosticsSink::writeOut(const QByteArray& bytes)
{
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stdout);
    std::fflush(stdout);
}

QByteArray DiagnosticsSink::hand(Entry&& entry, bool wantBytes)
{
    QByteArray bytes;
    std::unique_lock lock(mutex_);
    // Lines already written come back to the threads that make lines, a few with each line,
    // and are freed here: what they hold was mostly allocated on these threads, and freeing it
    // on the writer's would make the allocator lock against them.
    for (size_t i = 0; i < reclaimedPerLine && !spent_.empty(); ++i)
        spent_.pop_back();
    // Tests read their captures right after the call: those lines are made here.
    if (!captures_.empty() || wantBytes || stopped_) {
        const QString text = textOf(entry);
        for (Diagnostics::Capture* capture : captures_)
            capture->append(text);
        bytes = text.toUtf8();
        entry = text;
    }
    if (stopped_) {
        writeOut(bytes + '\n');
        return bytes;
    }
    queue_.push_back(std::move(entry));
    ++handedOver_;
    if (writerIdle_) {
        writerIdle_ = false;
        lock.unlock();
        wake_.notify_one();
    }
    return bytes;
}

void DiagnosticsSink::run()
{
    std::vector<Entry> batch;
    batch.reserve(256);
    QByteArray bytes;
    std::unique_lock lock(mutex_);
    for (;;) {
        if (queue_.empty() && !stopping_) {
            // A quiet spell: written lines that no caller took back are freed here.
            if (!spent_.empty()) {
                std::vector<Entry> unclaimed;
                unclaimed.swap(spent_);
                lock.unlock();
                unclaimed.clear();
                lock.lock();
                continue;
            }
            writerIdle_ = true;
            wake_.wait(lock);
            continue;
        }
        writerIdle_ = false;
        if (queue_.empty())
            return;
        batch.swap(queue_);
        const quint64 upTo = handedOver_;
        writing_ = true;
        lock.unlock();
        for (const Entry& entry : batch)
            appendLine(bytes, entry);
        writeOut(bytes);
        writing_ = false;
        bytes.clear();
        lock.lock();
        // The lock is held for a swap only; written lines that callers have not taken back yet
        // are freed here instead.
        const bool handedBack = spent_.empty();
        if (handedBack)
            spent_.swap(batch);
        writtenOut_ = upTo;
        written_.notify_all();
        if (!handedBack) {
            lock.unlock();
            batch.clear();
            lock.lock();
        }
        // Meanwhile callers hand lines over without waking this thread.
        wake_.wait_for(lock, gatherTime, [this] { return stopping_ || flushWaiters_ > 0; });
    }
}

void DiagnosticsSink::flush()
{
    std::unique_lock lock(mutex_);
    if (stopped_ || std::this_thread::get_id() == writer_.get_id())
        return;
    const quint64 target = handedOver_;
    ++flushWaiters_;
    wake_.notify_one();
    written_.wait(lock, [&] { return writtenOut_ >= target; });
    --flushWaiters_;
}

void DiagnosticsSink::stopAtExit()
{
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_one();
    writer_.join();
    std::lock_guard lock(mutex_);
    // Lines handed over after the writer's last look.
    QByteArray bytes;
    for (const Entry& entry : queue_)
        appendLine(bytes, entry);
    queue_.clear();
    writeOut(bytes);
    stopped_ = true;
}

void DiagnosticsSink::writeQueuedAfterCrash()
{
    // Should formatting hang (the crash came inside the allocator), the process still ends.
    ::alarm(2);
    bool locked = false;
    for (int tries = 0; tries < 50 && !(locked = mutex_.try_lock()); ++tries)
        pause(10);
    if (!locked)
        return;
    // The batch in the writer's hands goes first; it stops at the lock once that is written.
    if (std::this_thread::get_id() != writer_.get_id()) {
        for (int tries = 0; tries < 100 && writing_; ++tries)
            pause(10);
    }
    QByteArray bytes;
    for (const Entry& entry : queue_)
        appendLine(bytes, entry);
    writeOut(bytes);
    queue_.clear();
    mutex_.unlock();
}

void DiagnosticsSink::addCapture(Diagnostics::Capture* capture)
{
    std::lock_guard lock(mutex_);
    captures_.push_back(capture);
}

void DiagnosticsSink::removeCapture(Diagnostics::Capture* capture)
{
    std::lock_guard lock(mutex_);
    std::erase(captures_, capture);
}

void DiagnosticsSink::setSystemLogWriter(Diagnostics::SystemLogWriter writer)
{
    std::lock_guard lock(mutex_);
    systemLogWriter_ = std::move(writer);
}

Diagnostics::SystemLogWriter DiagnosticsSink::systemLogWriter()
{
    std::lock_guard lock(mutex_);
    return systemLogWriter_;
}

} // namespace qel
