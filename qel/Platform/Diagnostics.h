#pragma once

#include <QString>
#include <QStringList>

namespace qel {

// The one diagnostics sink: single lines on standard output.
// Never pass a secret, a token, typed text or clipboard text.
class Diagnostics {
public:
    static void line(const QString& text);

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
};

} // namespace qel
