#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QString>
#include <QTemporaryDir>

#include <functional>
#include <ostream>

// Texts in test failures as text, not as code units.
inline void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}

namespace qel::test {

// Spins the event loop until the predicate holds or the time-out passes.
bool waitUntil(const std::function<bool()>& predicate, int timeoutMs = 5000);
// Spins the event loop for the given time.
void spin(int ms);
// Under a real window manager, which may still be starting: whether it frames a window
// within the time.
bool windowManagerFramesWindows(int timeoutMs = 10000);

// A temporary home with the XDG folders; every Paths folder points into it while it lives,
// and back to the home it replaced afterwards.
class TemporaryHome {
public:
    TemporaryHome();
    ~TemporaryHome();
    TemporaryHome(const TemporaryHome&) = delete;
    TemporaryHome& operator=(const TemporaryHome&) = delete;

    QString path() const { return dir_.path(); }
    QString filePath(const QString& relative) const { return dir_.filePath(relative); }

private:
    QTemporaryDir dir_;
    QString replaced_;
};

// The built application folder (qel.app), for tests that read its Info.plist or resources.
QString builtBundlePath();

// Writes bytes to a file, making its folder.
bool writeFile(const QString& path, const QByteArray& bytes);
QByteArray readFile(const QString& path);

// While it lives, no file of this process grows past the given size, as on a full disk: a
// write past it fails with the system's "File too large" (SIGXFSZ is ignored meanwhile).
class FileSizeLimit {
public:
    explicit FileSizeLimit(long long bytes);
    ~FileSizeLimit();
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

    // The reason a write past the limit fails with.
    static QString reason();

private:
    long long previousCurrent_ = 0;
    void (*previousHandler_)(int) = nullptr;
};

} // namespace qel::test
