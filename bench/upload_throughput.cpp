// Upload throughput of a 100 MB file to a loopback store: the uploader (hashing, signing
// and sending from memory) beside curl streaming the same file to the same server.
#include "qel/Platform/Process.h"
#include "qel/Services/FileUploader.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <httplib.h>

#include <cstdio>
#include <thread>

namespace {

constexpr qint64 kFileSize = 100LL * 1024 * 1024;

// Takes every PUT and drops its body as it streams in, so the server costs both clients alike.
struct DiscardingStore {
    httplib::Server server;
    std::thread thread;
    int port = 0;

    DiscardingStore()
    {
        server.Put(".*", [](const httplib::Request&, httplib::Response& response, const httplib::ContentReader& read) {
            read([](const char*, size_t) { return true; });
            response.status = 200;
        });
        port = server.bind_to_any_port("127.0.0.1");
        thread = std::thread([this] { server.listen_after_bind(); });
    }
    ~DiscardingStore()
    {
        server.stop();
        thread.join();
    }
    QString baseUrl() const { return QStringLiteral("http://127.0.0.1:%1").arg(port); }
};

struct Fixture {
    QTemporaryDir dir;
    QString path;
    DiscardingStore store;
    double uploaderSeconds = 0;
    double curlSeconds = 0;

    Fixture()
    {
        path = dir.filePath("big.bin");
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        QByteArray chunk(1024 * 1024, '\0');
        for (qsizetype i = 0; i < chunk.size(); ++i)
            chunk[i] = static_cast<char>((i * 131) >> 3);
        for (qint64 written = 0; written < kFileSize; written += chunk.size())
            file.write(chunk);
    }
};

Fixture& fixture()
{
    static Fixture made;
    return made;
}

void uploaderPut(benchmark::State& state)
{
    Fixture& f = fixture();
    qel::FileUploader::Environment environment;
    environment.objectStoreBaseUrl = f.store.baseUrl();
    qel::FileUploader uploader(environment);
    qel::OBSConfig credential;
    credential.ak = "AK";
    credential.sk = "SK";
    credential.token = "TOKEN";
    credential.bucket = "bench";
    credential.endPoint = "obs.cn-north-4.example.com";
    credential.expiredAt = QDateTime::currentSecsSinceEpoch() + 3600;
    uploader.setCredentialConfig(credential);
    for (auto _ : state) {
        QEventLoop loop;
        bool ok = false;
        QElapsedTimer timer;
        timer.start();
        uploader.uploadFile("big.bin", f.path, {}, [&](const QString&, const auto&, const QString&, bool success) {
            ok = success;
            loop.quit();
        });
        loop.exec();
        const double seconds = timer.nsecsElapsed() / 1e9;
        if (!ok)
            state.SkipWithError("upload failed");
        state.SetIterationTime(seconds);
        f.uploaderSeconds += seconds;
    }
    state.SetBytesProcessed(state.iterations() * kFileSize);
}

void curlPut(benchmark::State& state)
{
    Fixture& f = fixture();
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        const qel::Process::Result result = qel::Process::run(
            "/usr/bin/curl", { "-sS", "-o", "/dev/null", "-T", f.path, f.store.baseUrl() + "/file/big.bin" });
        const double seconds = timer.nsecsElapsed() / 1e9;
        if (!result.succeeded())
            state.SkipWithError("curl failed");
        state.SetIterationTime(seconds);
        f.curlSeconds += seconds;
    }
    state.SetBytesProcessed(state.iterations() * kFileSize);
}

// The same body through a bare QNetworkAccessManager PUT: what the transport alone costs.
void rawPut(benchmark::State& state)
{
    Fixture& f = fixture();
    QFile file(f.path);
    file.open(QIODevice::ReadOnly);
    const QByteArray body = file.readAll();
    QNetworkAccessManager network;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        QNetworkRequest request(QUrl(f.store.baseUrl() + "/x"));
        request.setHeader(QNetworkRequest::ContentTypeHeader, "application/octet-stream");
        QNetworkReply* reply = network.put(request, body);
        QEventLoop loop;
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        loop.exec();
        reply->deleteLater();
        state.SetIterationTime(timer.nsecsElapsed() / 1e9);
    }
    state.SetBytesProcessed(state.iterations() * kFileSize);
}
BENCHMARK(rawPut)
    ->Name("UploadThroughput/QNetworkAccessManager_100MB")
    ->UseManualTime()
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);

BENCHMARK(uploaderPut)
    ->Name("UploadThroughput/FileUploader_100MB")
    ->UseManualTime()
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(curlPut)->Name("UploadThroughput/curl_100MB")->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    const Fixture& f = fixture();
    if (f.uploaderSeconds > 0 && f.curlSeconds > 0)
        std::printf("FileUploader throughput / curl throughput: %.2f\n", f.curlSeconds / f.uploaderSeconds);
    return 0;
}
