/*
 * Forwards lines to the one sink, whose writer thread prints them, while system-log lines also go
 * out on the calling thread. A Capture registers with the sink, which appends to it as lines are
 * handed over.
 */
#include "qel/Platform/Diagnostics.h"

#include "qel/Platform/DiagnosticsSink.h"

#include <algorithm>
#include <mutex>

#include <syslog.h>

namespace qel {

struct Diagnostics::Capture::State {
    mutable std::mutex mutex;
    QStringList lines;
};

namespace {
void writeToSyslog(const QByteArray& line)
{
    ::syslog(LOG_NOTICE, "%s", line.constData());
}

} // namespace

void Diagnostics::line(const QString& text)
{
    DiagnosticsSink::instance().hand(DiagnosticsLine() << text, false);
}

void Diagnostics::line(DiagnosticsLine&& parts)
{
    DiagnosticsSink::instance().hand(parts, false);
}

void Diagnostics::systemLogLine(const QString& text)
{
    DiagnosticsSink& sink = DiagnosticsSink::instance();
    // The returned bytes have line breaks already escaped, so the system log gets one line too.
    const QByteArray bytes = sink.hand(DiagnosticsLine() << text, true);
    // This is a copy taken under the sink's lock and called after its release, so a writer may
    // hand over lines itself.
    if (const SystemLogWriter writer = sink.systemLogWriter())
        writer(bytes);
    else
        writeToSyslog(bytes);
}

void Diagnostics::flush()
{
    DiagnosticsSink::instance().flush();
}

void Diagnostics::writeQueuedLinesAfterCrash()
{
    // Making a sink here would allocate and start a thread inside a signal handler; without one,
    // nothing is queued.
    if (DiagnosticsSink* sink = DiagnosticsSink::existing())
        sink->writeQueuedAfterCrash();
}

void Diagnostics::setSystemLogWriter(SystemLogWriter writer)
{
    DiagnosticsSink::instance().setSystemLogWriter(std::move(writer));
}

Diagnostics::Capture::Capture()
    : state_(new State)
{
    DiagnosticsSink::instance().addCapture(this);
}

Diagnostics::Capture::~Capture()
{
    // Unregister first: the sink appends under the lock this takes, so afterwards no append can
    // reach the deleted state.
    DiagnosticsSink::instance().removeCapture(this);
    delete state_;
}

void Diagnostics::Capture::append(const QString& text)
{
    std::lock_guard lock(state_->mutex);
    state_->lines.append(text);
}

QStringList Diagnostics::Capture::lines() const
{
    std::lock_guard lock(state_->mutex);
    return state_->lines;
}

bool Diagnostics::Capture::contains(const QString& fragment) const
{
    const QStringList all = lines();
    return std::any_of(all.begin(), all.end(), [&](const QString& l) { return l.contains(fragment); });
}

QString Diagnostics::Capture::joined() const
{
    return lines().join(QLatin1Char('\n'));
}

} // namespace qel
