#pragma once

#include "qel/Platform/Diagnostics.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <variant>
#include <vector>

namespace qel {

// The writer behind Diagnostics: callers queue lines (or what they are made of) and return;
// one thread formats them and writes each batch to standard output in one piece. After a
// quiet spell the first line wakes the writer at once; while lines keep coming it lets them
// gather for a moment, so that a busy caller does not pay a wake-up per line. From exit on it
// writes on the caller's thread.
class DiagnosticsSink {
public:
    using Entry = std::variant<QString, DiagnosticsLine>;

    // Made on first use and never destroyed: lines written while the process tears down
    // still go out.
    static DiagnosticsSink& instance();
    // The sink when it has been made, else null; safe in a signal handler.
    static DiagnosticsSink* existing();

    // Returns the line's bytes when a system-log line needs them (`wantBytes`).
    QByteArray hand(Entry&& entry, bool wantBytes);
    void flush();
    void writeQueuedAfterCrash();

    void addCapture(Diagnostics::Capture* capture);
    void removeCapture(Diagnostics::Capture* capture);
    void setSystemLogWriter(Diagnostics::SystemLogWriter writer);
    Diagnostics::SystemLogWriter systemLogWriter();

    // The entry as one line (a line break in it written as "\n") and its line feed, appended.
    static void appendLine(QByteArray& out, const Entry& entry);
    static QString textOf(const Entry& entry);

private:
    DiagnosticsSink();
    void run();
    void stopAtExit();
    static void writeOut(const QByteArray& bytes);

    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable written_;
    // Each line handed over takes back this many written ones.
    static constexpr size_t reclaimedPerLine = 2;

    std::vector<Entry> queue_;
    std::vector<Entry> spent_;
    std::vector<Diagnostics::Capture*> captures_;
    Diagnostics::SystemLogWriter systemLogWriter_;
    quint64 handedOver_ = 0;
    quint64 writtenOut_ = 0;
    int flushWaiters_ = 0;
    bool writerIdle_ = false;
    bool stopping_ = false;
    bool stopped_ = false;
    std::atomic<bool> writing_ { false };
    std::thread writer_;
};

} // namespace qel
