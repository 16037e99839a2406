// A 100 MB file uploaded to a loopback store that discards the body: the uploader (both
// digests in one read, signing, the PUT with progress) beside what bounds it, measured in
// the same rounds: MD5 alone, SHA-256 alone and curl sending the same file to the same
// server. Rounds interleave the measurements, so that a change in the machine's load meets
// them alike. Each round prints the uploader against curl alone and against its limit: the
// two digests run side by side, so the slower of them plus curl. Every upload is checked
// (the store got the whole file), and every digest against the file's.
#include "bench/support/Failure.h"
#include "bench/support/Samples.h"
#include "qel/Platform/Process.h"
#include "qel/Services/Digest.h"
#include "qel/Services/FileUploader.h"
#include "tests/support/QtTestEnvironment.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDateTime>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTemporaryDir>

#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <functional>
#include <thread>
#include <vector>

namespace {

constexpr qint64 fileSize = 100LL * 1024 * 1024;
constexpr int warmUpRounds = 1;
constexpr int rounds = 7;

// Takes every PUT and drops its body as it streams in, so the server costs every client alike;
// it keeps the size of the latest body.
struct DiscardingStore {
    httplib::Server server;
    std::thread thread;
    int port = 0;
    std::atomic<qint64> lastBodySize { -1 };

    DiscardingStore()
    {
        server.Put(
            ".*", [this](const httplib::Request&, httplib::Response& response, const httplib::ContentReader& read) {
                qint64 size = 0;
                read([&](const char*, size_t length) {
                    size += qint64(length);
                    return true;
                });
                lastBodySize = size;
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
    if (!run())
        qel::bench::fail(QStringLiteral("%1 failed").arg(QLatin1String(name)));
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
    // The digests every run must give.
    const QByteArray expectedMd5 = QCryptographicHash::hash(body, QCryptographicHash::Md5);
    const QByteArray expectedSha256 = QCryptographicHash::hash(body, QCryptographicHash::Sha256);
    // Whether the store got the whole file from the run that ended just now.
    const auto stored = [&](bool ran) { return ran && store.lastBodySize.exchange(-1) == fileSize; };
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
                return stored(ok);
            },
            {} },
        { "MD5 of the body alone", [&] { return qel::Digest::md5(body) == expectedMd5; }, {} },
        { "SHA-256 of the body alone", [&] { return qel::Digest::sha256(body) == expectedSha256; }, {} },
        { "curl, the same file to the same server",
            [&] {
                return stored(qel::Process::run(
                    "/usr/bin/curl", { "-sS", "-f", "-o", "/dev/null", "-T", path, store.baseUrl() + "/file/big.bin" })
                                  .succeeded());
            },
            {} },
        { "both digests in the uploader's one read of the file",
            [&] {
                QFile file(path);
                if (!file.open(QIODevice::ReadOnly))
                    return false;
                const auto both = qel::Digest::md5AndSha256(file, 1024 * 1024);
                return both && both->md5 == expectedMd5 && both->sha256 == expectedSha256;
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
                return stored(ok);
            },
            {} },
    };
    std::vector<double> toCurl;
    std::vector<double> toLimit;
    QStringList perRound;
    for (int round = 0; round < warmUpRounds + rounds; ++round) {
        for (Measure& measure : measures) {
            const double ms = timed(measure.name, measure.run);
            if (round >= warmUpRounds)
                measure.ms.push_back(ms);
        }
        if (round < warmUpRounds)
            continue;
        const size_t at = measures[0].ms.size() - 1;
        const double uploader = measures[0].ms[at];
        const double curl = measures[3].ms[at];
        const double limit = std::max(measures[1].ms[at], measures[2].ms[at]) + curl;
        toCurl.push_back(uploader / curl);
        toLimit.push_back(uploader / limit);
        perRound << QString::asprintf("round %d: uploader %.0f ms, curl %.0f ms, limit (slower digest + curl) %.0f ms; "
                                      "uploader / curl %.2f, uploader / limit %.2f",
            round - warmUpRounds + 1, uploader, curl, limit, toCurl.back(), toLimit.back());
    }

    std::printf("100 MB (2^20 bytes a MB), %d rounds (after %d warm-up round); medians; every upload and digest "
                "checked\n",
        rounds, warmUpRounds);
    std::printf("%-68s %9s %9s\n", "what", "ms", "MB/s");
    for (const Measure& measure : measures) {
        const double ms = qel::bench::median(measure.ms);
        std::printf("%-68s %9.1f %9.0f\n", measure.name, ms, 100.0 / (ms / 1000.0));
    }
    for (const QString& line : perRound)
        std::printf("%s\n", qPrintable(line));
    std::printf("medians of the rounds: uploader / curl %.2f, uploader / limit (the slower digest plus curl) %.2f\n",
        qel::bench::median(toCurl), qel::bench::median(toLimit));
    return 0;
}
