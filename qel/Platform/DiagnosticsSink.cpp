#include "qel/Platform/DiagnosticsSink.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include <unistd.h>

namespace qel {

namespace {
// How long lines may gather while they keep coming.
constexpr auto gatherTime = std::chrono::milliseconds(2);
// What a queue keeps of its memory once written: a burst of long lines does not stay allocated.
// It is room for what a busy path (key presses, image requests) hands over while lines gather,
// reserved from the start: a queue that grew anew for every batch paid for the growth, and for
// faulting its fresh pages in, on the calling thread. Pages never written cost nothing.
constexpr size_t keptQueueBytes = 1024 * 1024;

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
    queue_.reserve(keptQueueBytes);
    writer_ = std::thread([this] { run(); });
}

void DiagnosticsSink::appendLine(QByteArray& out, QByteArrayView record, const QString* longTexts)
{
    const qsizetype start = out.size();
    DiagnosticsLine::appendUtf8(out, record, longTexts);
    // One line each: a line break in the text is written as "\n".
    if (out.indexOf('\n', start) >= 0) {
        QByteArray line = out.mid(start);
        line.replace('\n', "\\n");
        out.truncate(start);
        out += line;
    }
    out += '\n';
}

void DiagnosticsSink::appendLines(
    QByteArray& out, const std::vector<char>& queue, const std::vector<QString>& longTexts)
{
    size_t texts = 0;
    for (size_t at = 0; at < queue.size();) {
        qsizetype head[2];
        std::memcpy(head, queue.data() + at, sizeof head);
        at += sizeof head;
        appendLine(out, QByteArrayView(queue.data() + at, head[0]), longTexts.data() + texts);
        at += size_t(head[0]);
        texts += size_t(head[1]);
    }
}

QString DiagnosticsSink::textOf(QByteArrayView record, const QString* longTexts)
{
    QByteArray line;
    appendLine(line, record, longTexts);
    line.chop(1);
    return QString::fromUtf8(line);
}

void DiagnosticsSink::writeOut(const QByteArray& bytes)
{
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stdout);
    std::fflush(stdout);
}

QByteArray DiagnosticsSink::hand(const DiagnosticsLine& line, bool wantBytes)
{
    const QByteArrayView record = line.record();
    const QList<QString>& longTexts = line.longTexts();
    const qsizetype head[2] = { record.size(), longTexts.size() };
    QByteArray bytes;
    std::unique_lock lock(mutex_);
    // Tests read their captures right after the call: those lines are made here.
    if (!captures_.empty() || wantBytes || stopped_) {
        const QString text = textOf(record, longTexts.constData());
        for (Diagnostics::Capture* capture : captures_)
            capture->append(text);
        bytes = text.toUtf8();
    }
    if (stopped_) {
        writeOut(bytes + '\n');
        return bytes;
    }
    const auto* headBytes = reinterpret_cast<const char*>(head);
    queue_.insert(queue_.end(), headBytes, headBytes + sizeof head);
    queue_.insert(queue_.end(), record.data(), record.data() + record.size());
    longTexts_.insert(longTexts_.end(), longTexts.begin(), longTexts.end());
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
    std::vector<char> batch;
    batch.reserve(keptQueueBytes);
    std::vector<QString> batchTexts;
    QByteArray bytes;
    std::unique_lock lock(mutex_);
    for (;;) {
        if (queue_.empty() && !stopping_) {
            writerIdle_ = true;
            wake_.wait(lock);
            continue;
        }
        writerIdle_ = false;
        if (queue_.empty())
            return;
        batch.swap(queue_);
        batchTexts.swap(longTexts_);
        const quint64 upTo = handedOver_;
        writing_ = true;
        lock.unlock();
        appendLines(bytes, batch, batchTexts);
        writeOut(bytes);
        writing_ = false;
        bytes.clear();
        batch.clear();
        batchTexts.clear();
        if (batch.capacity() > keptQueueBytes) {
            std::vector<char>().swap(batch);
            batch.reserve(keptQueueBytes);
        }
        lock.lock();
        writtenOut_ = upTo;
        written_.notify_all();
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
    appendLines(bytes, queue_, longTexts_);
    queue_.clear();
    longTexts_.clear();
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
    appendLines(bytes, queue_, longTexts_);
    writeOut(bytes);
    queue_.clear();
    longTexts_.clear();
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
