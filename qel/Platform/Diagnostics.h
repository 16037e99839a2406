#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>

namespace qel {

// The one diagnostics sink: single lines on standard output.
// Never pass a secret, a token, typed text or clipboard text.
class Diagnostics {
public:
    static void line(const QString& text);
    // A line that also belongs in the system log (syslog(3), which the journal collects):
    // written like any other line, and handed to the system log as text, never as a format.
    static void systemLogLine(const QString& text);

    // Where system-log lines go besides standard output, called on the writing thread;
    // tests put their own in. An empty writer restores syslog(3).
    using SystemLogWriter = std::function<void(const QByteArray& line)>;
    static void setSystemLogWriter(SystemLogWriter writer);

    // Collects every line written while it lives (and still prints them), for tests.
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
        friend class Diagnostics;
        void append(const QString& text);
        struct State;
        State* state_;
    };

private:
    // Writes the text as one line; returns the line's bytes.
    static QByteArray write(const QString& text);
};

} // namespace qel
