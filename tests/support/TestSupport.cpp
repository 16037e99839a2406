/*
 * Helps tests to wait on Qt events, work in a throwaway home and handle files. The waiting
 * functions poll on the calling thread and process its events between looks. TemporaryHome and
 * FileSizeLimit change process-wide state in the constructor and put back the earlier state in the
 * destructor, so nested instances must end in reverse order.
 */
#include "tests/support/TestSupport.h"

#include "qel/Platform/Paths.h"

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <QWidget>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <sys/resource.h>

namespace qel::test {

bool waitUntil(const std::function<bool()>& predicate, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!predicate()) {
        // Asks once more, since the last round of events may have fulfilled the condition just as
        // time ran out.
        if (deadline.hasExpired())
            return predicate();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        // processEvents returns at once when nothing is pending, so this pause keeps the loop from
        // taking a whole core.
        QThread::msleep(1);
    }
    return true;
}

void spin(int ms)
{
    QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
}

bool windowManagerFramesWindows(int timeoutMs)
{
    QWidget probe;
    probe.resize(200, 100);
    probe.show();
    // The two rectangles differ only once a window manager has put a frame around the window.
    return waitUntil([&] { return probe.frameGeometry() != probe.geometry(); }, timeoutMs);
}

TemporaryHome::TemporaryHome()
    : replaced_(Paths::homeOverride())
{
    QDir home(dir_.path());
    for (const char* folder : { "Documents", "Downloads", ".local/share", ".config" })
        home.mkpath(QString::fromLatin1(folder));
    Paths::setHomeOverride(dir_.path());
}

TemporaryHome::~TemporaryHome()
{
    Paths::setHomeOverride(replaced_);
}

QString builtBundlePath()
{
    return QStringLiteral(QEL_TEST_BUNDLE_PATH);
}

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    return file.write(bytes) == bytes.size();
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

FileSizeLimit::FileSizeLimit(long long bytes)
{
    // The default action of SIGXFSZ ends the process, so it is ignored before the limit drops.
    previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit {};
    getrlimit(RLIMIT_FSIZE, &limit);
    previousCurrent_ = static_cast<long long>(limit.rlim_cur);
    // Only the soft limit is lowered; the hard one stays, which lets the destructor raise the soft
    // one again.
    limit.rlim_cur = static_cast<rlim_t>(bytes);
    setrlimit(RLIMIT_FSIZE, &limit);
}

FileSizeLimit::~FileSizeLimit()
{
    rlimit limit {};
    getrlimit(RLIMIT_FSIZE, &limit);
    limit.rlim_cur = static_cast<rlim_t>(previousCurrent_);
    setrlimit(RLIMIT_FSIZE, &limit);
    std::signal(SIGXFSZ, previousHandler_);
}

QString FileSizeLimit::reason()
{
    return QString::fromLocal8Bit(std::strerror(EFBIG));
}

} // namespace qel::test
