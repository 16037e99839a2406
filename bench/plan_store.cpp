// The key-mapping store's load of a game's plans from a package of 2,000 index entries,
// 50 of which fit the game: the first load (unpack, index, plans), a load in a later run
// (the package unpacked, the index read anew), a warm load (the index cached), and the index
// matcher alone (prepared anew each time). The first load is set beside bsdtar alone
// unpacking the same archive, in the same rounds.
#include "bench/support/Failure.h"
#include "bench/support/GuiBenchmarkMain.h"
#include "bench/support/Samples.h"
#include "qel/KeyMapping/Files/KeyMappingConfigManager.h"
#include "qel/Platform/Process.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <vector>

namespace {

constexpr int entries = 2000;
constexpr int matching = 50;
const QString game = QStringLiteral("com.bench.game");

// A plan of a dozen taps and a disc, like the package's.
QByteArray planFile(int seed)
{
    QJsonArray mappings;
    for (int i = 0; i < 12; ++i)
        mappings.append(QJsonObject { { "class", "ClassKeyboardPoint" },
            { "data",
                QJsonObject { { "key", 65 + (seed + i) % 26 },
                    { "point", QJsonObject { { "x", 700 * i }, { "y", 8000 } } },
                    { "description", QStringLiteral("技能 %1").arg(i) } } } });
    mappings.append(QJsonObject { { "class", "ClassKeyboardDisc" },
        { "data",
            QJsonObject { { "origin", QJsonObject { { "x", 2000 }, { "y", 7000 } } }, { "radius", 1500 },
                { "upKey", 87 }, { "leftKey", 65 }, { "downKey", 83 }, { "rightKey", 68 } } } });
    return QJsonDocument(QJsonObject { { "keyboardMappings", mappings } }).toJson();
}

// Patterns as a package holds them: names, alternatives and expressions; every 40th fits the game.
QString pattern(int i)
{
    if (i % (entries / matching) == 0)
        return i % 3 == 0 ? QStringLiteral("com\\.bench\\..*") : QStringLiteral("com.bench.game|com.bench.game.hd");
    switch (i % 3) {
    case 0:
        return QStringLiteral("com.vendor%1.game").arg(i);
    case 1:
        return QStringLiteral("com.vendor%1.game|com.vendor%1.game.hd").arg(i);
    default:
        return QStringLiteral("com\\.vendor%1\\.(game|play)").arg(i);
    }
}

struct Package {
    QTemporaryDir folder;
    QString archive;

    Package()
    {
        const QString source = folder.filePath("source");
        QJsonArray index;
        QStringList names { "dir_kmps.dir" };
        for (int i = 0; i < entries; ++i) {
            const QString name = QStringLiteral("plan_%1.kmp").arg(i);
            index.append(
                QJsonObject { { "packageNamePattern", pattern(i) }, { "priority", i % 7 }, { "fileName", name } });
            qel::test::writeFile(source + "/" + name, planFile(i));
            names << name;
        }
        qel::test::writeFile(source + "/dir_kmps.dir", QJsonDocument(QJsonObject { { "kmps", index } }).toJson());
        archive = folder.filePath("package_configs_1005.rcc");
        QStringList arguments { "-czf", archive, "-C", source };
        qel::Process::run("/usr/bin/bsdtar", arguments + names);
    }
};

Package& package()
{
    static Package shared;
    return shared;
}

qel::KeyMappingConfigManager::Configuration configuration(const QString& root)
{
    qel::KeyMappingConfigManager::Configuration result;
    result.keyMappingRoot = root;
    result.bundledArchivePath = package().archive;
    result.rccDownloadURL = QUrl("https://127.0.0.1:1/none");
    return result;
}

void loadOnce(qel::KeyMappingConfigManager& store)
{
    std::optional<qsizetype> found;
    store.loadPlans(game, [&](qel::Result<qel::KeyMappingLoadedPlans> loaded) {
        found = qel::failure(loaded) || std::get<qel::KeyMappingLoadedPlans>(loaded).packageError
            ? -1
            : std::get<qel::KeyMappingLoadedPlans>(loaded).plans.size();
    });
    if (!qel::test::waitUntil([&] { return found.has_value(); }, 60000) || *found != matching)
        qel::bench::fail(QStringLiteral("the load did not give the matching plans"));
}

// The first load beside bsdtar alone unpacking the same archive, alternating which goes first
// from round to round; each round prints both and their ratio, the counters are the rounds'
// medians (the benchmark's own time is the first load's).
void FirstLoadBesideBsdtar(benchmark::State& state)
{
    package();
    const auto firstLoad = [&] {
        QTemporaryDir root;
        qel::KeyMappingConfigManager store(configuration(root.path()));
        QElapsedTimer clock;
        clock.start();
        loadOnce(store);
        return double(clock.nsecsElapsed()) / 1e6;
    };
    const auto bsdtarAlone = [] {
        QTemporaryDir target;
        QElapsedTimer clock;
        clock.start();
        if (!qel::Process::run("/usr/bin/bsdtar", { "-xf", package().archive, "-C", target.path() }).succeeded())
            qel::bench::fail(QStringLiteral("bsdtar failed"));
        const double ms = double(clock.nsecsElapsed()) / 1e6;
        if (!QFileInfo(target.filePath("dir_kmps.dir")).isFile())
            qel::bench::fail(QStringLiteral("bsdtar did not unpack the index"));
        return ms;
    };
    firstLoad(); // warm-up
    bsdtarAlone();
    std::vector<double> loads;
    std::vector<double> bsdtars;
    std::vector<double> ratios;
    for (auto _ : state) {
        double load = 0;
        double bsdtar = 0;
        if (loads.size() % 2 == 0) {
            load = firstLoad();
            bsdtar = bsdtarAlone();
        } else {
            bsdtar = bsdtarAlone();
            load = firstLoad();
        }
        state.SetIterationTime(load / 1000);
        loads.push_back(load);
        bsdtars.push_back(bsdtar);
        ratios.push_back(load / bsdtar);
    }
    for (size_t round = 0; round < loads.size(); ++round)
        std::printf("round %2zu: first load %.1f ms, bsdtar -xf alone %.1f ms, ratio %.2f\n", round + 1, loads[round],
            bsdtars[round], ratios[round]);
    state.counters["first_load_ms"] = qel::bench::median(loads);
    state.counters["bsdtar_ms"] = qel::bench::median(bsdtars);
    state.counters["ratio"] = qel::bench::median(ratios);
}
BENCHMARK(FirstLoadBesideBsdtar)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(11);

void LaterRunLoad(benchmark::State& state)
{
    QTemporaryDir root;
    {
        qel::KeyMappingConfigManager unpacking(configuration(root.path()));
        loadOnce(unpacking);
    }
    for (auto _ : state) {
        qel::KeyMappingConfigManager store(configuration(root.path()));
        loadOnce(store);
    }
}
BENCHMARK(LaterRunLoad)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);

void WarmLoad(benchmark::State& state)
{
    QTemporaryDir root;
    qel::KeyMappingConfigManager store(configuration(root.path()));
    loadOnce(store);
    for (auto _ : state)
        loadOnce(store);
}
BENCHMARK(WarmLoad)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(50);

void MatchOnly(benchmark::State& state)
{
    QList<qel::KMPIndexEntry> index;
    for (int i = 0; i < entries; ++i) {
        qel::KMPIndexEntry e;
        e.packageNamePattern = pattern(i);
        e.fileName = QStringLiteral("plan_%1.kmp").arg(i);
        index.append(e);
    }
    for (auto _ : state) {
        const auto matched = qel::KeyMappingConfigManager::matchIndexEntries(game, index);
        if (matched.size() != matching)
            qel::bench::fail(QStringLiteral("the matcher found %1 plans, not %2").arg(matched.size()).arg(matching));
        benchmark::DoNotOptimize(matched);
    }
}
BENCHMARK(MatchOnly)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(50);

} // namespace

int main(int argc, char** argv)
{
    return qel::bench::runGuiBenchmarks(argc, argv);
}
