// The settings store holding 100, 1,000 and 10,000 keys: one key set until the file holds it
// (set, then flush), beside a bare QSaveFile write of the same JSON (the file's bytes as the
// store last wrote them) in the same folder. Each round alternates the two, which goes first
// changing from pair to pair, and prints the round's medians and their ratio; the ratios at
// the three sizes show whether a save grows faster than the store. Every save is checked: the
// file must parse and hold every key and the value just set; the bare write's file, the bytes.
#include "bench/support/Failure.h"
#include "bench/support/Samples.h"
#include "qel/Services/SettingsManager.h"
#include "tests/support/QtTestEnvironment.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QTemporaryDir>

#include <cstdio>
#include <vector>

namespace {

constexpr int warmUpRounds = 1;
constexpr int rounds = 11;
constexpr int pairsPerRound = 20;

QString keyAt(int i)
{
    return QStringLiteral("bench.setting-%1").arg(i, 5, 10, QLatin1Char('0'));
}

QString valueOf(int key, int version)
{
    return QStringLiteral("value of %1, version %2, padded to about forty").arg(key).arg(version);
}

QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The store's file holds every key, and the key just set with its value.
void checkStored(const QString& path, int keys, const QString& key, const QString& value)
{
    const QJsonObject stored = QJsonDocument::fromJson(readAll(path)).object();
    if (stored.size() != keys || stored.value(key).toString() != value)
        qel::bench::fail(QStringLiteral("the store's file does not hold the value just set (%1 keys)").arg(keys));
}

double microsOf(const QElapsedTimer& clock)
{
    return double(clock.nsecsElapsed()) / 1e3;
}

struct Size {
    int keys;
    std::vector<double> storeUs;
    std::vector<double> bareUs;
    std::vector<double> ratios;
};

} // namespace

int main(int argc, char** argv)
{
    qel::test::useTemporaryHome();
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    std::vector<Size> sizes { { 100, {}, {}, {} }, { 1000, {}, {}, {} }, { 10000, {}, {}, {} } };
    QStringList perRound;
    int version = 0;
    for (Size& size : sizes) {
        const QString folder = dir.filePath(QStringLiteral("store-%1").arg(size.keys));
        const QString path = folder + QStringLiteral("/defaults.json");
        const QString barePath = folder + QStringLiteral("/bare.json");
        qel::SettingsManager store(path);
        for (int i = 0; i < size.keys; ++i)
            store.set(valueOf(i, 0), keyAt(i));
        store.flush();
        checkStored(path, size.keys, keyAt(0), valueOf(0, 0));
        for (int round = 0; round < warmUpRounds + rounds; ++round) {
            std::vector<double> storeUs;
            std::vector<double> bareUs;
            for (int pair = 0; pair < pairsPerRound; ++pair) {
                const int key = (round * pairsPerRound + pair) * 7919 % size.keys;
                const QString value = valueOf(key, ++version);
                const QByteArray json = readAll(path);
                const auto timeStore = [&] {
                    QElapsedTimer clock;
                    clock.start();
                    store.set(value, keyAt(key));
                    store.flush();
                    storeUs.push_back(microsOf(clock));
                    checkStored(path, size.keys, keyAt(key), value);
                };
                const auto timeBare = [&] {
                    QElapsedTimer clock;
                    clock.start();
                    QSaveFile file(barePath);
                    const bool written
                        = file.open(QIODevice::WriteOnly) && file.write(json) == json.size() && file.commit();
                    bareUs.push_back(microsOf(clock));
                    if (!written || readAll(barePath) != json)
                        qel::bench::fail(QStringLiteral("the bare write did not leave the bytes"));
                };
                if (pair % 2 == 0) {
                    timeStore();
                    timeBare();
                } else {
                    timeBare();
                    timeStore();
                }
            }
            if (round < warmUpRounds)
                continue;
            const double storeMedian = qel::bench::median(storeUs);
            const double bareMedian = qel::bench::median(bareUs);
            size.storeUs.push_back(storeMedian);
            size.bareUs.push_back(bareMedian);
            size.ratios.push_back(storeMedian / bareMedian);
            perRound << QString::asprintf("%5d keys, round %2d: store %.0f us, bare QSaveFile %.0f us, ratio %.2f",
                size.keys, round - warmUpRounds + 1, storeMedian, bareMedian, size.ratios.back());
        }
    }

    for (const QString& line : perRound)
        std::printf("%s\n", qPrintable(line));
    std::printf("one key set until the file holds it, %d rounds of %d pairs (after %d warm-up round); medians of the "
                "rounds; every save checked\n",
        rounds, pairsPerRound, warmUpRounds);
    std::printf("%6s %12s %18s %8s %12s\n", "keys", "store, us", "bare QSaveFile, us", "ratio", "file, bytes");
    for (const Size& size : sizes)
        std::printf("%6d %12.0f %18.0f %8.2f %12lld\n", size.keys, qel::bench::median(size.storeUs),
            qel::bench::median(size.bareUs), qel::bench::median(size.ratios),
            static_cast<long long>(
                readAll(dir.filePath(QStringLiteral("store-%1/defaults.json").arg(size.keys))).size()));
    return 0;
}
