/*
 * Runs a child process to its end by waiting in short slices, and after each slice drains both
 * output pipes and passes new standard output to onOutput. The deadline is tested between slices,
 * so a callback that takes long also delays the time-out. A last drain after the loop completes
 * the output before the exit state is read.
 */
#include "qel/Platform/Process.h"

#include <QDeadlineTimer>
#include <QProcess>

namespace qel {

Process::Result Process::run(const QString& program, const QStringList& arguments)
{
    return run(program, arguments, Options {});
}

Process::Result Process::run(const QString& program, const QStringList& arguments, const Options& options)
{
    Result result;
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    if (!options.workingDirectory.isEmpty())
        process.setWorkingDirectory(options.workingDirectory);
    // Nothing to read: a program that asks a question (unzip on a full disk) gets its answer
    // at once instead of waiting on an open pipe for good.
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(QIODevice::ReadOnly);
    if (!process.waitForStarted(-1)) {
        // A failed start is reported as text in standardError, with exitCode still -1.
        result.standardError = process.errorString().toUtf8();
        return result;
    }
    result.started = true;

    const QDeadlineTimer deadline
        = options.timeoutMs < 0 ? QDeadlineTimer(QDeadlineTimer::Forever) : QDeadlineTimer(options.timeoutMs);
    const int poll = options.pollIntervalMs > 0 ? options.pollIntervalMs : 100;
    while (process.state() != QProcess::NotRunning) {
        if (deadline.hasExpired()) {
            process.kill();
            // kill only sends the signal; the exit state is known once the process has been waited
            // for.
            process.waitForFinished(-1);
            result.timedOut = true;
            break;
        }
        // With a time-out of 250 ms and a poll of 100, the slices are about 100, 100 and 50. A
        // deadline without end reports -1 remaining, which min would pick, so it is handled apart.
        const qint64 remaining = deadline.isForever() ? poll : std::min<qint64>(poll, deadline.remainingTime());
        process.waitForFinished(static_cast<int>(std::max<qint64>(remaining, 1)));
        const QByteArray chunk = process.readAllStandardOutput();
        if (!chunk.isEmpty()) {
            result.standardOutput += chunk;
            if (options.onOutput)
                options.onOutput(chunk);
        }
        result.standardError += process.readAllStandardError();
    }
    // The break on a time-out skips the reads in the loop, so output written since the last slice
    // is collected here.
    const QByteArray rest = process.readAllStandardOutput();
    if (!rest.isEmpty()) {
        result.standardOutput += rest;
        if (options.onOutput)
            options.onOutput(rest);
    }
    result.standardError += process.readAllStandardError();
    // A killed process also reports CrashExit, so a time-out is excluded to keep the two outcomes
    // distinct.
    result.crashed = !result.timedOut && process.exitStatus() == QProcess::CrashExit;
    result.exitCode = process.exitCode();
    return result;
}

std::optional<qint64> Process::startDetached(
    const QString& program, const QStringList& arguments, const QString& workingDirectory)
{
    qint64 pid = 0;
    if (!QProcess::startDetached(program, arguments, workingDirectory, &pid))
        return std::nullopt;
    return pid;
}

} // namespace qel
