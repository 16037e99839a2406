#include "QJUpdateKit/UpdateHelper.h"
#include "qel/Platform/Bundle.h"
#include "qel/Platform/Diagnostics.h"
#include "qel/Platform/Paths.h"
#include "qel/Services/DeviceInfoManager.h"
#include "qel/Services/QELGlobalAPI.h"
#include "qel/Services/QJNetworkManager.h"
#include "qel/Shell/AppDelegate.h"
#include "qel/Shell/RunningInstance.h"
#include "qel/Shell/WebMessageHandlers.h"
#include "qel/Web/NativeWebView.h"

#include <QApplication>
#include <QSocketNotifier>
#include <QTimer>

#include <csignal>
#include <memory>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int signalPipe[2] = { -1, -1 };

void forwardSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(signalPipe[1], &byte, 1);
}

// A termination request (the session ending, `kill`) quits through the application loop,
// so that the services shut down as on any other quit.
void quitOnTerminationSignals(QApplication& app)
{
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, signalPipe) != 0)
        return;
    auto* notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &app, [] {
        char byte = 0;
        [[maybe_unused]] const ssize_t read = ::read(signalPipe[0], &byte, 1);
        QCoreApplication::quit();
    });
    struct sigaction action = {};
    action.sa_handler = forwardSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
}

QString infoText(const qel::Bundle& bundle, const char* key)
{
    const QVariant value = bundle.infoValue(QString::fromLatin1(key));
    return value.typeId() == QMetaType::QString ? value.toString() : QString();
}

} // namespace

int main(int argc, char* argv[])
{
    // First of all: a process started as the update helper replaces the application bundle
    // (the old client still runs meanwhile) and ends; nothing of the launch starts.
    if (qel::UpdateHelper::runIfRequested(argc, argv))
        return 0;

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("qel"));
    qel::NativeWebView::setHandlerTable(qel::registerWebMessageHandlers);
    QApplication::setApplicationVersion(qel::DeviceInfoManager::appVersion());
    quitOnTerminationSignals(app);

    // The start-up test runs a copy of the application folder whose Info.plist points the
    // home and the two start-up addresses at a test's own; a built Info.plist has none of them.
    const qel::Bundle bundle = qel::Bundle::main();
    if (const QString home = infoText(bundle, "QELTestHome"); !home.isEmpty())
        qel::Paths::setHomeOverride(home);
    qel::AppDelegate::Collaborators collaborators;
    std::unique_ptr<qel::QJNetworkManager> versionClient;
    if (const QString base = infoText(bundle, "QELTestVersionBaseURL"); !base.isEmpty()) {
        versionClient = std::make_unique<qel::QJNetworkManager>(qel::QJNetworkManager::Configuration { base });
        collaborators.requestVersion = [client = versionClient.get()](auto completion) {
            client->request<qel::VersionResponse>(
                qel::QELGlobalAPI::versionJson(), std::nullopt, std::move(completion));
        };
    }
    collaborators.defaultWebPackageURL = infoText(bundle, "QELTestDefaultWebPackageURL");

    // One client per user (the home decides, so a test home has its own): a later start hands
    // over to the running client and ends. An update helper run, which works beside the client
    // that started it, has ended before this point.
    qel::RunningInstance instance(qel::Paths::runtime());
    switch (instance.claim()) {
    case qel::RunningInstance::Claim::claimed:
        break;
    case qel::RunningInstance::Claim::handedOver:
        return 0;
    case qel::RunningInstance::Claim::unanswered:
        return 1;
    }

    qel::AppDelegate delegate(std::move(collaborators));
    instance.setActivationHandler([&delegate] { delegate.bringForward(); });
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &delegate, [&delegate] { delegate.shutDown(); });
    QTimer::singleShot(0, &delegate, [&delegate] { delegate.launch(); });
    return app.exec();
}
