#include "qel/Platform/Diagnostics.h"

#include <QByteArray>

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <vector>

#include <syslog.h>

namespace qel {

struct Diagnostics::Capture::State {
    mutable std::mutex mutex;
    QStringList lines;
};

namespace {
std::mutex sinkMutex;
std::vector<Diagnostics::Capture*> captures;
Diagnostics::SystemLogWriter systemLogWriter;

void writeToSyslog(const QByteArray& line)
{
    ::syslog(LOG_NOTICE, "%s", line.constData());
}
} // namespace

QByteArray Diagnostics::write(const QString& text)
{
    QString single = text;
    single.replace(QLatin1Char('\n'), QLatin1String("\\n"));
    const QByteArray bytes = single.toUtf8();
    std::lock_guard lock(sinkMutex);
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
    for (Capture* capture : captures)
        capture->append(single);
    return bytes;
}

void Diagnostics::line(const QString& text)
{
    write(text);
}

void Diagnostics::systemLogLine(const QString& text)
{
    const QByteArray bytes = write(text);
    SystemLogWriter writer;
    {
        std::lock_guard lock(sinkMutex);
        writer = systemLogWriter;
    }
    if (writer)
        writer(bytes);
    else
        writeToSyslog(bytes);
}

void Diagnostics::setSystemLogWriter(SystemLogWriter writer)
{
    std::lock_guard lock(sinkMutex);
    systemLogWriter = std::move(writer);
}

Diagnostics::Capture::Capture()
    : state_(new State)
{
    std::lock_guard lock(sinkMutex);
    captures.push_back(this);
}

Diagnostics::Capture::~Capture()
{
    {
        std::lock_guard lock(sinkMutex);
        captures.erase(std::remove(captures.begin(), captures.end(), this), captures.end());
    }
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
