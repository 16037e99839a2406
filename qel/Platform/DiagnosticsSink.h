#pragma once

#include "qel/Platform/Diagnostics.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace qel {

// The writer behind Diagnostics: callers queue what their lines are made of and return; one
// thread formats them and writes each batch to standard output in one piece. After a
// quiet spell the first line wakes the writer at once; while lines keep coming it lets them
// gather for a moment, so that a busy caller does not pay a wake-up per line. From exit on it
// writes on the caller's thread.
class DiagnosticsSink {
public:
    // Made on first use and never destroyed: lines written while the process tears down
    // still go out.
    static DiagnosticsSink& instance();
    // The sink when it has been made, else null; safe in a signal handler.
    static DiagnosticsSink* existing();

    // Returns the line's bytes when a system-log line needs them (`wantBytes`).
    QByteArray hand(const DiagnosticsLine& line, bool wantBytes);
    void flush();
    void writeQueuedAfterCrash();

    void addCapture(Diagnostics::Capture* capture);
    void removeCapture(Diagnostics::Capture* capture);
    void setSystemLogWriter(Diagnostics::SystemLogWriter writer);
    Diagnostics::SystemLogWriter systemLogWriter();

    // The line a record makes (a line break in it written as "\n") and its line feed, appended.
    static void appendLine(QByteArray& out, QByteArrayView record, const QString* longTexts);
    static QString textOf(QByteArrayView record, const QString* longTexts);

private:
    DiagnosticsSink();
    void run();
    void stopAtExit();
    static void writeOut(const QByteArray& bytes);
    // The lines of a queue, each after the other, appended.
    static void appendLines(QByteArray& out, const std::vector<char>& queue, const std::vector<QString>& longTexts);

    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable written_;
    // Each line's record, after its size and the count of its long texts. A record holds
    // nothing to free, so a usual line is a few cache lines that the calling thread writes and
    // the writer only reads; the rare long texts are freed by the writer.
    std::vector<char> queue_;
    std::vector<QString> longTexts_;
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
