// The loopback image server under a request per connection for a 100 KB cached preview.
// Without arguments: Google Benchmark, one raw-socket request per iteration.
// With "--serve PORT SECONDS": serves the same preview for an outside load generator
// (scripts/bench-image-server runs wrk against it and against nginx).
#include "qel/Services/SettingsManager.h"
#include "qel/Web/LocalImageServer.h"
#include "tests/support/QtTestEnvironment.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <thread>

namespace {

const QByteArray preview = [] {
    QByteArray bytes(100 * 1024, '\0');
    bytes.replace(0, 4, QByteArray::fromHex("89504e47"));
    return bytes;
}();

std::unique_ptr<qel::LocalImageServer> startServer(qel::SettingsManager& settings, quint16 port)
{
    qel::LocalImageServer::Configuration config;
    config.settings = &settings;
    config.defaultPorts = { port };
    auto server = std::make_unique<qel::LocalImageServer>(config);
    std::atomic<bool> started { false };
    server->start([&] { started = true; });
    while (!started)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    server->storeImage(preview, QStringLiteral("1"));
    return server;
}

void BM_CachedPreviewConnectionClose(benchmark::State& state)
{
    QTemporaryDir folder;
    qel::SettingsManager settings(folder.filePath(QStringLiteral("settings")));
    auto server = startServer(settings, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(server->port());
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const QByteArray request = "GET /screenshot?deviceId=1 HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
    char buffer[65536];
    for (auto _ : state) {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            state.SkipWithError("connect failed");
            ::close(fd);
            break;
        }
        ::send(fd, request.constData(), static_cast<size_t>(request.size()), MSG_NOSIGNAL);
        qint64 received = 0;
        for (ssize_t got; (got = ::recv(fd, buffer, sizeof buffer, 0)) > 0;)
            received += got;
        ::close(fd);
        benchmark::DoNotOptimize(received);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CachedPreviewConnectionClose)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    qel::test::useTemporaryHome();
    QCoreApplication app(argc, argv);
    if (argc == 4 && QByteArray(argv[1]) == "--serve") {
        QTemporaryDir folder;
        qel::SettingsManager settings(folder.filePath(QStringLiteral("settings")));
        auto server = startServer(settings, static_cast<quint16>(QByteArray(argv[2]).toUInt()));
        std::fprintf(stderr, "serving on %u\n", server->port());
        std::this_thread::sleep_for(std::chrono::seconds(QByteArray(argv[3]).toInt()));
        return 0;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
