#include "qel/Platform/Diagnostics.h"
#include "qel/Services/DeviceInfoManager.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("qel"));
    QApplication::setApplicationVersion(qel::DeviceInfoManager::appVersion());
    qel::Diagnostics::line(QStringLiteral("🚀 qel %1 (%2)")
                               .arg(qel::DeviceInfoManager::appVersion(), qel::DeviceInfoManager::buildNumber()));
    return app.exec();
}
