// The loopback image server beside nginx (one worker, sendfile and open_file_cache on) serving
// the same 100 KB preview, both under wrk with "Connection: close" at 50 and at 200 connections.
// scripts/run-benchmarks starts nginx on loopback for this program and stops it afterwards; its
// port comes in QEL_BENCH_NGINX_PORT. Rounds alternate the two servers; each round prints both
// rates and their ratio, then the medians of the rounds. Every answer is checked (status 200 and
// the whole preview as the body): a wrong answer, a socket error or a run without answers ends
// the program.
#include "bench/support/Failure.h"
#include "bench/support/QuietStandardOutput.h"
#include "bench/support/Samples.h"
#include "qel/Platform/Process.h"
#include "qel/Services/SettingsManager.h"
#include "qel/Web/LocalImageServer.h"
#include "tests/support/QtTestEnvironment.h"
#include "tests/support/TestSupport.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

namespace {

using qel::bench::fail;

constexpr qsizetype previewSize = 100 * 1024;
constexpr int rounds = 5;
constexpr int secondsPerRun = 3;

// A PNG signature and zeros, as scripts/run-benchmarks gives nginx.
const QByteArray preview = [] {
    QByteArray bytes(previewSize, '\0');
    bytes.replace(0, 4, QByteArray::fromHex("89504e47"));
    return bytes;
}();

// wrk calls response() for every answer; done() adds up what its threads counted.
const char checkScript[] = R"LUA(
good = 0
bad = 0
local threads = {}
function setup(thread) table.insert(threads, thread) end
function response(status, headers, body)
  if status == 200 and #body == SIZE then good = good + 1 else bad = bad + 1 end
end
function done(summary, latency, requests)
  local g, b = 0, 0
  for _, t in ipairs(threads) do g = g + t:get("good"); b = b + t:get("bad") end
  io.write(string.format("checked %d %d\n", g, b))
end
)LUA";

// Requests per second of one wrk run, after checking every answer it got.
double measure(const QString& url, int connections, const QString& script)
{
    const qel::Process::Result run = qel::Process::run(QStringLiteral("wrk"),
        { QStringLiteral("-t4"), QStringLiteral("-c%1").arg(connections), QStringLiteral("-d%1s").arg(secondsPerRun),
            QStringLiteral("-H"), QStringLiteral("Connection: close"), QStringLiteral("-s"), script, url });
    const QString output = QString::fromUtf8(run.standardOutput);
    if (!run.succeeded())
        fail(QStringLiteral("wrk failed on %1: %2").arg(url, QString::fromUtf8(run.standardError)));
    const QRegularExpressionMatch checked = QRegularExpression(QStringLiteral("checked (\\d+) (\\d+)")).match(output);
    const QRegularExpressionMatch rate = QRegularExpression(QStringLiteral("Requests/sec:\\s+([0-9.]+)")).match(output);
    if (!checked.hasMatch() || !rate.hasMatch())
        fail(QStringLiteral("no figures from wrk on %1:\n%2").arg(url, output));
    if (checked.captured(1).toLongLong() == 0 || checked.captured(2).toLongLong() != 0)
        fail(QStringLiteral("%1 of the answers from %2 were wrong (%3 right)")
                 .arg(checked.captured(2), url, checked.captured(1)));
    if (output.contains(QStringLiteral("Socket errors")))
        fail(QStringLiteral("socket errors on %1:\n%2").arg(url, output));
    return rate.captured(1).toDouble();
}

} // namespace

int main(int argc, char** argv)
{
    qel::test::useTemporaryHome();
    QCoreApplication app(argc, argv);
    const QByteArray nginxPort = qgetenv("QEL_BENCH_NGINX_PORT");
    if (nginxPort.isEmpty())
        fail(QStringLiteral("no nginx to compare with: run it through scripts/run-benchmarks, which starts one"));

    QTemporaryDir folder;
    qel::SettingsManager settings(folder.filePath(QStringLiteral("settings")));
    qel::LocalImageServer::Configuration config;
    config.settings = &settings;
    config.defaultPorts = { 0 };
    qel::LocalImageServer server(config);
    std::atomic<bool> started { false };
    server.start([&] { started = true; });
    while (!started)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    server.storeImage(preview, QStringLiteral("1"));

    const QString script = folder.filePath(QStringLiteral("check.lua"));
    qel::test::writeFile(script, QByteArray(checkScript).replace("SIZE", QByteArray::number(previewSize)));
    const QString ours = QStringLiteral("http://127.0.0.1:%1/screenshot?deviceId=1").arg(server.port());
    const QString theirs
        = QStringLiteral("http://127.0.0.1:%1/screenshot?deviceId=1").arg(QString::fromLatin1(nginxPort));

    // The servers' lines go to /dev/null while they are measured; the figures come afterwards.
    QStringList figures;
    {
        const qel::bench::QuietStandardOutput quiet;
        for (int connections : { 50, 200 }) {
            std::vector<double> serverRates;
            std::vector<double> nginxRates;
            std::vector<double> ratios;
            for (int round = 0; round < rounds; ++round) {
                // Alternate which server goes first, so that neither always meets a warmer machine.
                double server = 0;
                double nginx = 0;
                if (round % 2) {
                    nginx = measure(theirs, connections, script);
                    server = measure(ours, connections, script);
                } else {
                    server = measure(ours, connections, script);
                    nginx = measure(theirs, connections, script);
                }
                serverRates.push_back(server);
                nginxRates.push_back(nginx);
                ratios.push_back(server / nginx);
                figures << QString::asprintf(
                    "%3d connections, round %d: image server %8.0f requests/s, nginx %8.0f requests/s, ratio %.2f",
                    connections, round + 1, server, nginx, ratios.back());
            }
            figures << QString::asprintf("%3d connections: image server %.0f requests/s, nginx %.0f requests/s "
                                         "(medians); ratio, median of the rounds: %.2f",
                connections, qel::bench::median(serverRates), qel::bench::median(nginxRates),
                qel::bench::median(ratios));
        }
    }
    std::printf("%d rounds of %d s per server and connection count, wrk -t4, \"Connection: close\", a 100 KB "
                "preview; every answer checked\n",
        rounds, secondsPerRun);
    for (const QString& line : figures)
        std::printf("%s\n", qPrintable(line));
    return 0;
}
