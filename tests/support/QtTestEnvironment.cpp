/*
 * Moves a process into a temporary home and sets the Qt variables a run without a display needs.
 * The environment is changed first and the folder's path recorded last, so processHome() stays
 * empty until the home is ready. All of it must happen before the application object is created.
 */
#include "tests/support/QtTestEnvironment.h"

#include "qel/Platform/Paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <unistd.h>

namespace qel::test {

namespace {

QString madeHome;

// Made on the first call, so a process that never asks for a home creates no folder.
QTemporaryDir& homeFolder()
{
    // Removed when the process ends.
    static QTemporaryDir folder(QDir::tempPath() + QStringLiteral("/qel-test-home-XXXXXX"));
    return folder;
}

} // namespace

void useTemporaryHome()
{
    const QString home = homeFolder().path();
    const struct {
        const char* variable;
        const char* relative;
    } folders[] = {
        { "XDG_CONFIG_HOME", ".config" },
        { "XDG_DATA_HOME", ".local/share" },
        { "XDG_CACHE_HOME", ".cache" },
        { "XDG_STATE_HOME", ".local/state" },
        { "XDG_RUNTIME_DIR", "runtime" },
    };
    qputenv("HOME", QFile::encodeName(home));
    for (const auto& folder : folders) {
        const QString path = home + QLatin1Char('/') + QLatin1String(folder.relative);
        QDir().mkpath(path);
        qputenv(folder.variable, QFile::encodeName(path));
    }
    // The runtime folder must be the user's alone, or Qt refuses it.
    QFile::setPermissions(
        home + QStringLiteral("/runtime"), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    Paths::setHomeOverride(home);
    madeHome = home;
}

QString processHome()
{
    return madeHome;
}

void prepareQtTestEnvironment()
{
    useTemporaryHome();
    // A platform chosen by the caller's environment is kept, whereas the Chromium flags below
    // replace whatever was set.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (geteuid() == 0)
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu --disable-background-networking --no-first-run");
    // Qt reads this attribute when the application object is created, and the web engine needs the
    // shared contexts.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
}

} // namespace qel::test
