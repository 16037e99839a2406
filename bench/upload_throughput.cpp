// Upload throughput of a 100 MB file to a loopback store: the uploader (hashing on its
// worker thread, signing and streaming the file) beside curl streaming the same file to
// the same server.
#include "qel/Platform/Process.h"
#include "qel/Services/Digest.h"
#include "qel/Services/FileUploader.h"
#include "tests/support/QtTestEnvironment.h"

#include <QBuffer>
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
#include <string>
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

// The same body through a bare QNetworkAccessManager PUT, in the ways Qt can take an upload
// body: what the transport alone costs and whether the body's form or a request attribute
// changes it.
enum class BodyForm { bytes, buffer, file };
struct Transport {
    BodyForm form = BodyForm::bytes;
    bool doNotBuffer = false;
    bool http2Allowed = true;
    // Blocks the caller until the reply is done and emits no upload progress.
    bool synchronous = false;
};

void rawPut(benchmark::State& state, Transport transport)
{
    Fixture& f = fixture();
    QFile source(f.path);
    source.open(QIODevice::ReadOnly);
    QByteArray body = source.readAll();
    source.close();
    QNetworkAccessManager network;
    for (auto _ : state) {
        QBuffer buffer(&body);
        QFile file(f.path);
        QNetworkRequest request(QUrl(f.store.baseUrl() + "/x"));
        request.setHeader(QNetworkRequest::ContentTypeHeader, "application/octet-stream");
        request.setHeader(QNetworkRequest::ContentLengthHeader, kFileSize);
        request.setAttribute(QNetworkRequest::DoNotBufferUploadDataAttribute, transport.doNotBuffer);
        request.setAttribute(QNetworkRequest::Http2AllowedAttribute, transport.http2Allowed);
        request.setAttribute(QNetworkRequest::SynchronousRequestAttribute, transport.synchronous);
        QElapsedTimer timer;
        timer.start();
        QNetworkReply* reply = nullptr;
        switch (transport.form) {
        case BodyForm::bytes:
            reply = network.put(request, body);
            break;
        case BodyForm::buffer:
            buffer.open(QIODevice::ReadOnly);
            reply = network.put(request, &buffer);
            break;
        case BodyForm::file:
            file.open(QIODevice::ReadOnly);
            reply = network.put(request, &file);
            break;
        }
        if (!reply->isFinished()) {
            QEventLoop loop;
            QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
            loop.exec();
        }
        state.SetIterationTime(timer.nsecsElapsed() / 1e9);
        if (reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() != 200)
            state.SkipWithError("PUT failed");
        delete reply;
    }
    state.SetBytesProcessed(state.iterations() * kFileSize);
}

void registerTransport(const char* name, Transport transport)
{
    benchmark::RegisterBenchmark(
        (std::string("UploadThroughput/QNetworkAccessManager_") + name).c_str(), rawPut, transport)
        ->UseManualTime()
        ->Iterations(5)
        ->Unit(benchmark::kMillisecond);
}

// The two whole-body digests every signed upload needs before its first byte goes out.
void digest(benchmark::State& state, QByteArray (*function)(const QByteArray&))
{
    Fixture& f = fixture();
    QFile source(f.path);
    source.open(QIODevice::ReadOnly);
    const QByteArray body = source.readAll();
    for (auto _ : state)
        benchmark::DoNotOptimize(function(body));
    state.SetBytesProcessed(state.iterations() * kFileSize);
}
BENCHMARK_CAPTURE(digest, MD5_100MB, qel::Digest::md5)
    ->Name("UploadThroughput/MD5_100MB")
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(digest, SHA256_100MB, qel::Digest::sha256)
    ->Name("UploadThroughput/SHA256_100MB")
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
    qel::test::useTemporaryHome();
    QCoreApplication app(argc, argv);
    registerTransport("QByteArray_100MB", {});
    registerTransport("QBuffer_100MB", { BodyForm::buffer });
    registerTransport("QFile_100MB", { BodyForm::file });
    registerTransport("QFile_DoNotBuffer_100MB", { BodyForm::file, true });
    registerTransport("QByteArray_Http2Off_100MB", { BodyForm::bytes, false, false });
    registerTransport("QByteArray_Synchronous_NoProgress_100MB", { BodyForm::bytes, false, true, true });
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    const Fixture& f = fixture();
    if (f.uploaderSeconds > 0 && f.curlSeconds > 0)
        std::printf("FileUploader throughput / curl throughput: %.2f\n", f.curlSeconds / f.uploaderSeconds);
    return 0;
}
