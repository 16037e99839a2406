// Time from process start to the main window's page loaded: the built application with the
// packaged copy installed and the version check answered at once by a loopback server that
// names no newer package, beside a bare QWebEngineView process loading the same page.
// "--bare PAGE" is the bare program: it loads the page and prints "loaded".
#include "bench/support/Failure.h"
#include "qel/Platform/Process.h"
#include "tests/support/LoopbackServer.h"
#include "tests/support/QtTestEnvironment.h"
#include "tests/support/TestSupport.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QUrl>
#include <QWebEngineView>

#include <benchmark/benchmark.h>

#include <csignal>
#include <cstdio>
#include <unistd.h>

namespace {

// The application's fixed wait before it loads the page; nothing else waits on this road.
constexpr double loadDelayMs = 300;

QString executablePath;
QString appExecutable;
QString installedPage;

// Starts the program and returns the ms until a line of its output contains `marker`.
double timeUntil(const QString& program, const QStringList& arguments, const QByteArray& marker)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QElapsedTimer clock;
    clock.start();
    process.start(program, arguments);
    QByteArray output;
    double elapsed = -1;
    while (process.waitForReadyRead(20000)) {
        output += process.readAllStandardOutput();
        if (output.contains(marker)) {
            elapsed = double(clock.nsecsElapsed()) / 1e6;
            break;
        }
    }
    ::kill(pid_t(process.processId()), SIGTERM);
    process.waitForFinished(10000);
    return elapsed;
}

void BM_ApplicationToPageLoaded(benchmark::State& state)
{
    double withWaits = 0;
    for (auto _ : state) {
        const double ms = timeUntil(appExecutable, {}, "✅ 页面加载完成");
        if (ms < 0)
            qel::bench::fail(QStringLiteral("the application did not load its page"));
        withWaits += ms;
        state.SetIterationTime((ms - loadDelayMs) / 1000.0);
    }
    state.counters["with_waits_ms"] = benchmark::Counter(withWaits, benchmark::Counter::kAvgIterations);
}

void BM_BareWebViewToPageLoaded(benchmark::State& state)
{
    for (auto _ : state) {
        const double ms = timeUntil(executablePath, { QStringLiteral("--bare"), installedPage }, "loaded");
        if (ms < 0)
            qel::bench::fail(QStringLiteral("the bare view did not load the page"));
        state.SetIterationTime(ms / 1000.0);
    }
}

int bare(int argc, char** argv)
{
    QApplication app(argc, argv);
    QWebEngineView view;
    QObject::connect(&view, &QWebEngineView::loadFinished, [](bool) {
        std::puts("loaded");
        std::fflush(stdout);
    });
    view.resize(1325, 740);
    view.show();
    view.load(QUrl::fromLocalFile(QString::fromLocal8Bit(argv[2])));
    return app.exec();
}

} // namespace

int main(int argc, char** argv)
{
    qel::test::useTemporaryHome();
    if (argc == 3 && qstrcmp(argv[1], "--bare") == 0)
        return bare(argc, argv);
    QCoreApplication app(argc, argv);
    executablePath = QCoreApplication::applicationFilePath();

    // A copy of the application pointed at a home of its own and at a version check that
    // names the running release with the packaged web version.
    QTemporaryDir folder;
    const QString home = folder.filePath(QStringLiteral("home"));
    QDir().mkpath(home + QStringLiteral("/Documents"));
    const QString bundle = folder.filePath(QStringLiteral("qel.app"));
    qel::Process::run(QStringLiteral("/bin/cp"), { QStringLiteral("-a"), qel::test::builtBundlePath(), bundle });
    qel::test::LoopbackServer server;
    server.setDefault("/api/rest/sys/version-json",
        { 200, { { "Content-Type", "application/json" } },
            R"({"forceInfo":[{"pcClientVersion":"1.3.0.2","pcClientWebVersion":"1.202.0"}]})" });
    const QString plist = bundle + QStringLiteral("/Contents/Info.plist");
    QByteArray text = qel::test::readFile(plist);
    text.replace("</dict>",
        QStringLiteral("\t<key>QELTestHome</key>\n\t<string>%1</string>\n"
                       "\t<key>QELTestVersionBaseURL</key>\n\t<string>%2/api</string>\n</dict>")
            .arg(home, server.baseUrl())
            .toUtf8());
    qel::test::writeFile(plist, text);
    appExecutable = bundle + QStringLiteral("/Contents/MacOS/qel");
    installedPage = home + QStringLiteral("/Documents/QELWebContent/web/index.html");
    // The first start installs the packaged copy; the measured ones find it installed.
    if (timeUntil(appExecutable, {}, "✅ 页面加载完成") < 0) {
        std::fputs("the first start did not reach its page\n", stderr);
        return 1;
    }

    for (auto* benchmark : { benchmark::RegisterBenchmark("ApplicationToPageLoaded", BM_ApplicationToPageLoaded),
             benchmark::RegisterBenchmark("BareWebViewToPageLoaded", BM_BareWebViewToPageLoaded) })
        benchmark->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
