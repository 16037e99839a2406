/*
 * Prepares copies of the built client for tests and observes the processes that come from them. A
 * copied bundle gets its test settings through its Info.plist, and the environment lets it run
 * without a display. The process functions read /proc afresh on each call, so their answers are
 * snapshots that may be outdated soon after.
 */
#include "tests/support/ClientBundle.h"

#include "qel/Platform/Process.h"
#include "tests/support/LoopbackServer.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QMultiHash>
#include <QRegularExpression>

#include <unistd.h>

namespace qel::test {

// The destination must not exist yet: cp would put the bundle inside an existing folder instead of
// giving it that name.
bool copyBuiltBundle(const QString& destination)
{
    QDir().mkpath(QFileInfo(destination).absolutePath());
    return Process::run(QStringLiteral("/bin/cp"), { QStringLiteral("-a"), builtBundlePath(), destination })
        .succeeded();
}

// Returns false when the plist is missing or empty. A key that already has a string value gets the
// new one in place; otherwise the pair is added before the closing dict tag.
bool setInfoPlistStrings(const QString& bundlePath, const QList<QPair<QString, QString>>& entries)
{
    const QString plist = bundlePath + QStringLiteral("/Contents/Info.plist");
    QString text = QString::fromUtf8(readFile(plist));
    if (text.isEmpty())
        return false;
    for (const auto& [key, value] : entries) {
        // The old value is matched up to the next tag. Escaping turns a < in a value into &lt;, so
        // a value written here can be found and replaced again later.
        const QRegularExpression existing(
            QStringLiteral("(<key>%1</key>\\s*<string>)[^<]*(</string>)").arg(QRegularExpression::escape(key)));
        if (text.contains(existing))
            text.replace(existing, QStringLiteral("\\1") + value.toHtmlEscaped() + QStringLiteral("\\2"));
        else
            text.replace(QStringLiteral("</dict>"),
                QStringLiteral("\t<key>%1</key>\n\t<string>%2</string>\n</dict>").arg(key, value.toHtmlEscaped()));
    }
    return writeFile(plist, text.toUtf8());
}

QList<QPair<QString, QString>> offlineStartKeys(const QString& home)
{
    // Both addresses use the same refused loopback port, so the client finds no server behind
    // either.
    const quint16 port = refusedPort();
    return {
        { QStringLiteral("QELTestHome"), home },
        { QStringLiteral("QELTestVersionBaseURL"), QStringLiteral("http://127.0.0.1:%1/api").arg(port) },
        { QStringLiteral("QELTestDefaultWebPackageURL"), QStringLiteral("https://127.0.0.1:%1/web.zip").arg(port) },
    };
}

QProcessEnvironment clientEnvironment()
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("QTWEBENGINE_CHROMIUM_FLAGS"), QStringLiteral("--disable-gpu"));
    // Chromium does not start as root while its sandbox is on.
    if (geteuid() == 0)
        environment.insert(QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX"), QStringLiteral("1"));
    // Under AddressSanitizer: the web engine's own teardown frees one of its objects with a
    // mismatched size, inside the library; that report must not mask how the client quits.
    const QString sanitizer = environment.value(QStringLiteral("ASAN_OPTIONS"));
    // Options already set are kept and this one goes last: detect_leaks=0 becomes
    // detect_leaks=0:new_delete_type_mismatch=0.
    environment.insert(QStringLiteral("ASAN_OPTIONS"),
        (sanitizer.isEmpty() ? QString() : sanitizer + QLatin1Char(':'))
            + QStringLiteral("new_delete_type_mismatch=0"));
    return environment;
}

namespace {

QList<qint64> processIds()
{
    QList<qint64> ids;
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool numeric = false;
        const qint64 id = entry.toLongLong(&numeric);
        if (numeric)
            ids.append(id);
    }
    return ids;
}

// The fields of /proc/<pid>/stat after the name, which may hold blanks: state, ppid, ...
QList<QByteArray> statFields(qint64 pid)
{
    const QByteArray stat = readFile(QStringLiteral("/proc/%1/stat").arg(pid));
    if (stat.isEmpty())
        return {};
    // The name stands in parentheses and may itself contain one, so the last is searched for. From
    // "42 (my app) S 7" the fields are S and 7.
    return stat.mid(stat.lastIndexOf(')') + 2).split(' ');
}

} // namespace

// Groups all processes by parent in one pass, then walks down breadth first from the given
// process, which is not in the result itself.
QList<qint64> descendants(qint64 pid)
{
    QMultiHash<qint64, qint64> children;
    for (qint64 child : processIds()) {
        const QList<QByteArray> fields = statFields(child);
        if (fields.size() > 1)
            children.insert(fields.at(1).toLongLong(), child);
    }
    QList<qint64> found;
    QList<qint64> pending { pid };
    while (!pending.isEmpty()) {
        for (qint64 child : children.values(pending.takeFirst())) {
            found.append(child);
            pending.append(child);
        }
    }
    return found;
}

// A zombie still has its stat entry but has already exited, so it counts as not running.
bool isRunning(qint64 pid)
{
    const QList<QByteArray> fields = statFields(pid);
    return !fields.isEmpty() && fields.at(0) != "Z";
}

QList<qint64> processesRunning(const QString& executablePath)
{
    QList<qint64> found;
    for (qint64 id : processIds()) {
        // The link target is compared as text, so the caller must pass the absolute path with
        // symbolic links resolved.
        if (QFileInfo(QStringLiteral("/proc/%1/exe").arg(id)).symLinkTarget() == executablePath && isRunning(id))
            found.append(id);
    }
    return found;
}

} // namespace qel::test
