// The running client of the update end-to-end test: it takes a copied qel.app as its own
// bundle, offers one release, accepts the offer as the update button does, and quits when the
// update manager asks it to. Everything after that is the copied application's own helper run.
//
// update_harness <bundle> <image address> <version> <CA certificate, PEM>
#include "QJUpdateKit/UpdateManager.h"
#include "qel/Platform/Bundle.h"
#include "qel/Platform/Paths.h"

#include <QApplication>
#include <QFile>
#include <QSslCertificate>
#include <QSslConfiguration>

#include <cstdio>

namespace {

const char* name(qel::UpdateState::Case kind)
{
    static const char* const names[] = { "idle", "available", "downloading", "verifying", "mounting", "installing",
        "restarting", "completed", "failed", "cancelled" };
    return names[int(kind)];
}

} // namespace

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() != 5) {
        std::fprintf(stderr, "usage: update_harness <bundle> <image address> <version> <CA PEM>\n");
        return 2;
    }
    // As the client does: the bundle's Info.plist may name the home, in which the update
    // folder lies that the helper uses too.
    qel::Bundle::setMainBundlePathOverride(arguments[1]);
    const QVariant home = qel::Bundle::main().infoValue(QStringLiteral("QELTestHome"));
    if (home.typeId() == QMetaType::QString)
        qel::Paths::setHomeOverride(home.toString());
    QFile authority(arguments[4]);
    if (!authority.open(QIODevice::ReadOnly))
        return 2;
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.addCaCertificates(QSslCertificate::fromData(authority.readAll(), QSsl::Pem));
    QSslConfiguration::setDefaultConfiguration(configuration);

    qel::UpdateManager& manager = qel::UpdateManager::shared();
    manager.setStateHandler([](const qel::UpdateState& state) {
        std::printf("harness: %s %s\n", name(state.kind()),
            state.error() ? state.error()->localizedDescription().toUtf8().constData() : "");
        std::fflush(stdout);
        if (state.kind() == qel::UpdateState::Case::failed)
            QCoreApplication::exit(1);
    });
    manager.offerUpdate({ arguments[3], std::nullopt, QUrl(arguments[2]), std::nullopt, false, std::nullopt });
    if (auto offered = manager.takePendingUpdate())
        manager.startUpdate(*offered);
    return app.exec();
}
