#include "tests/support/QtTestEnvironment.h"

#include <QCoreApplication>

#include <unistd.h>

namespace qel::test {

void prepareQtTestEnvironment()
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (geteuid() == 0)
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu --disable-background-networking --no-first-run");
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
}

} // namespace qel::test
