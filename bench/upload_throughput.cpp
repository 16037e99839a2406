// A 100 MB file uploaded to a loopback store that discards the body: the uploader (both
// digests in one read, signing, the PUT with progress) beside what bounds it, measured in
// the same rounds: MD5 alone, SHA-256 alone and curl sending the same file to the same
// server. Rounds interleave the measurements, so that a change in the machine's load meets
// them alike; the figures are medians over the rounds.
#include "bench/support/Samples.h"
#include "qel/Platform/Process.h"
#include "qel/Services/Digest.h"
#include "qel/Services/FileUploader.h"
#include "tests/support/QtTestEnvironment.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTemporaryDir>

#include <httplib.h>

#include <cstdio>
#include <functional>
#include <thread>
#include <vector>

namespace {

constexpr qint64 fileSize = 100LL * 1024 * 1024;
constexpr int warmUpRounds = 1;
constexpr int rounds = 7;

// Takes every PUT and drops its body as it streams in, so the server costs every client alike.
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

// Milliseconds of one run; a failed run stops the benchmark.
double timed(const char* name, const std::function<bool()>& run)
{
    QElapsedTimer clock;
    clock.start();
    if (!run()) {
        std::fprintf(stderr, "%s failed\n", name);
        std::exit(1);
    }
    return double(clock.nsecsElapsed()) / 1e6;
}

} // namespace

int main(int argc, char** argv)
{
    qel::test::useTemporaryHome();
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    const QString path = dir.filePath("big.bin");
    {
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        QByteArray chunk(1024 * 1024, '\0');
        for (qsizetype i = 0; i < chunk.size(); ++i)
            chunk[i] = static_cast<char>((i * 131) >> 3);
        for (qint64 written = 0; written < fileSize; written += chunk.size())
            file.write(chunk);
    }
    QByteArray body;
    {
        QFile file(path);
        file.open(QIODevice::ReadOnly);
        body = file.readAll();
    }
    DiscardingStore store;

    qel::FileUploader::Environment environment;
    environment.objectStoreBaseUrl = store.baseUrl();
    qel::FileUploader uploader(environment);
    qel::OBSConfig credential;
    credential.ak = "AK";
    credential.sk = "SK";
    credential.token = "TOKEN";
    credential.bucket = "bench";
    credential.endPoint = "obs.cn-north-4.example.com";
    credential.expiredAt = QDateTime::currentSecsSinceEpoch() + 3600;
    uploader.setCredentialConfig(credential);
    QNetworkAccessManager network;

    struct Measure {
        const char* name;
        std::function<bool()> run;
        std::vector<double> ms;
    };
    std::vector<Measure> measures {
        { "the uploader (one read for both digests, sign, PUT with progress)",
            [&] {
                QEventLoop loop;
                bool ok = false;
                uploader.uploadFile(
                    "big.bin", path, [](const QString&, const QString&, float) {},
                    [&](const QString&, const auto&, const QString&, bool success) {
                        ok = success;
                        loop.quit();
                    });
                loop.exec();
                return ok;
            },
            {} },
        { "MD5 of the body alone", [&] { return !qel::Digest::md5(body).isEmpty(); }, {} },
        { "SHA-256 of the body alone", [&] { return !qel::Digest::sha256(body).isEmpty(); }, {} },
        { "curl, the same file to the same server",
            [&] {
                return qel::Process::run(
                    "/usr/bin/curl", { "-sS", "-f", "-o", "/dev/null", "-T", path, store.baseUrl() + "/file/big.bin" })
                    .succeeded();
            },
            {} },
        { "both digests in the uploader's one read of the file",
            [&] {
                QFile file(path);
                return file.open(QIODevice::ReadOnly) && qel::Digest::md5AndSha256(file, 1024 * 1024);
            },
            {} },
        { "a bare QNetworkAccessManager PUT of the file (Qt's transport)",
            [&] {
                QFile file(path);
                file.open(QIODevice::ReadOnly);
                QNetworkRequest request(QUrl(store.baseUrl() + "/x"));
                request.setHeader(QNetworkRequest::ContentTypeHeader, "application/octet-stream");
                QNetworkReply* reply = network.put(request, &file);
                QEventLoop loop;
                QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
                if (!reply->isFinished())
                    loop.exec();
                const bool ok = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() == 200;
                delete reply;
                return ok;
            },
            {} },
    };
    std::vector<double> ratios;
    for (int round = 0; round < warmUpRounds + rounds; ++round) {
        for (Measure& measure : measures) {
            const double ms = timed(measure.name, measure.run);
            if (round >= warmUpRounds)
                measure.ms.push_back(ms);
        }
        if (round >= warmUpRounds) {
            const size_t at = measures[0].ms.size() - 1;
            ratios.push_back(measures[0].ms[at] / (measures[1].ms[at] + measures[2].ms[at] + measures[3].ms[at]));
        }
    }

    std::printf("100 MB (2^20 bytes a MB), %d rounds (after %d warm-up round); medians\n", rounds, warmUpRounds);
    std::printf("%-68s %9s %9s\n", "what", "ms", "MB/s");
    for (const Measure& measure : measures) {
        const double ms = qel::bench::median(measure.ms);
        std::printf("%-68s %9.1f %9.0f\n", measure.name, ms, 100.0 / (ms / 1000.0));
    }
    std::printf("the uploader / (MD5 + SHA-256 + curl), median of the rounds: %.2f (target at most 1.25)\n",
        qel::bench::median(ratios));
    return 0;
}
