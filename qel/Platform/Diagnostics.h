#pragma once

#include "qel/Platform/DiagnosticsLine.h"
#include "qel/Platform/QuotedInput.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>

namespace qel {

// The one diagnostics sink: single lines on standard output. Callers hand a line over and go
// on; one writer thread writes the lines whole, in the order they were handed over, within a
// few milliseconds (at once after a quiet spell). What is still queued is written at exit and,
// best effort, when the process dies of a fatal signal: the sink handles SIGSEGV, SIGABRT,
// SIGBUS, SIGILL and SIGFPE where nothing else does, and a crash handler installed later
// calls writeQueuedLinesAfterCrash() itself.
// Never pass a secret, a token, typed text or clipboard text; outside input goes through
// quotedInput() or quotedJson(), or DiagnosticsLine::quoted().
class Diagnostics {
public:
    static void line(const QString& text);
    static void line(DiagnosticsLine&& parts);
    // A line that also belongs in the system log (syslog(3), which the journal collects):
    // written like any other line, and handed to the system log as text, never as a format.
    static void systemLogLine(const QString& text);

    // Returns once every line handed over before the call is on standard output.
    static void flush();
    // For a fatal-signal handler: waits a little for a batch being written, then writes the
    // queued lines. Best effort: it may have to give up, and it formats text, which is not
    // safe in a signal handler (an alarm ends the process should that hang).
    static void writeQueuedLinesAfterCrash();

    // Where system-log lines go besides standard output, called on the thread that hands the
    // line over; tests put their own in. An empty writer restores syslog(3).
    using SystemLogWriter = std::function<void(const QByteArray& line)>;
    static void setSystemLogWriter(SystemLogWriter writer);

    // Collects every line handed over while it lives (and still prints them), for tests.
    class Capture {
    public:
        Capture();
        ~Capture();
        Capture(const Capture&) = delete;
        Capture& operator=(const Capture&) = delete;
        QStringList lines() const;
        bool contains(const QString& fragment) const;
        QString joined() const;

    private:
        friend class DiagnosticsSink;
        void append(const QString& text);
        struct State;
        State* state_;
    };
};

} // namespace qel
