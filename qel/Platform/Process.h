#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace qel {

// Runs a program with an argument list, never through a shell.
class Process {
public:
    struct Result {
        bool started = false; // false when the program could not be started
        bool timedOut = false; // killed after the time-out
        bool crashed = false; // ended by a signal
        int exitCode = -1;
        QByteArray standardOutput;
        QByteArray standardError;
        bool succeeded() const { return started && !timedOut && !crashed && exitCode == 0; }
    };

    struct Options {
        QString workingDirectory;
        int timeoutMs = -1; // -1: no time-out
        // Called on the calling thread with each piece of standard output as it arrives,
        // polled every `pollIntervalMs`.
        std::function<void(const QByteArray&)> onOutput;
        int pollIntervalMs = 100;
    };

    // Blocks the calling thread until the program ends; safe on any thread.
    static Result run(const QString& program, const QStringList& arguments, const Options& options);
    static Result run(const QString& program, const QStringList& arguments);
    // Starts a program that outlives this process; returns its id when it started.
    static std::optional<qint64> startDetached(
        const QString& program, const QStringList& arguments, const QString& workingDirectory = {});
};

} // namespace qel
