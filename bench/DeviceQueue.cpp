// 100 announced cloud phones opened through the add-device queue on the SDK stand-in, whose
// parameter fetch (the add) answers after 10 ms: time until every add has completed, and
// the process's peak resident memory.
#include "VUDevodi/testing/VUDevodiTestControl.h"
#include "bench/support/Failure.h"
#include "bench/support/GuiBenchmarkMain.h"
#include "qel/Services/SentryService.h"
#include "qel/Services/SettingsManager.h"
#include "qel/Streaming/DeviceResourceRegistry.h"
#include "tests/support/TestSupport.h"

#include <QApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <sys/resource.h>

namespace {

constexpr int phones = 100;

void OpenHundredPhones(benchmark::State& state)
{
    QTemporaryDir folder;
    qel::SentryClient sentryClient;
    qel::SentryService sentry(sentryClient, {}, {});
    qel::SettingsManager settings(folder.filePath(QStringLiteral("settings")));
    // Runs on across all iterations, so each one compares against its own starting value and the
    // total serves the average at the end.
    int opened = 0;
    for (auto _ : state) {
        // Setup is kept out of the measured time. The delay must be set after the reset, which
        // would put it back to the default 5 ms.
        state.PauseTiming();
        VUDevodiTestControl::reset();
        VUDevodiTestControl::setCallbackDelayMs(10);
        qel::CloudPhoneCommunicator communicator(sentry, settings);
        communicator.setupWithLogPath(folder.path());
        communicator.config({ std::nullopt, qel::CloudPhoneCommunicator::ClientInitOptions::Area::domestic }, nullptr);
        qel::DeviceResourceRegistry registry([&](qint64, const QString&) { ++opened; });
        // Every id needs its entry before the requests start, keyed by the number as text: "1" to
        // "100".
        for (int id = 1; id <= phones; ++id)
            registry.entries.insert(QString::number(id), { std::nullopt, QStringLiteral("u"), QStringLiteral("t") });
        state.ResumeTiming();

        const int openedBefore = opened;
        for (int id = 1; id <= phones; ++id)
            registry.requestOpen(id, QStringLiteral("phone"), communicator);
        // Checked apart from the count below: the queue can become inactive although some phones
        // did not open, and such a run must not pass as a fast one.
        if (!qel::test::waitUntil([&] { return !registry.isActive(); }, 20000))
            qel::bench::fail(QStringLiteral("the queue did not finish"));
        if (opened - openedBefore != phones)
            qel::bench::fail(QStringLiteral("%1 of %2 phones opened").arg(opened - openedBefore).arg(phones));

        // Keeps this shutdown call out of the measured time. The timer has to run again before the
        // iteration ends, because the library pauses it itself after the last one and the next one
        // begins by pausing it.
        state.PauseTiming();
        communicator.destory();
        state.ResumeTiming();
    }
    // The peak covers the whole process since its start, not one iteration. Linux reports it in
    // kilobytes, so 204800 becomes 200 MB.
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    state.counters["peak_rss_MB"] = double(usage.ru_maxrss) / 1024.0;
    // With 10 iterations of 100 phones this is 1000 / 10 = 100.
    state.counters["windows_per_run"] = double(opened) / double(state.iterations());
}
// Wall-clock time is used because much of a run is spent waiting for delayed answers, which CPU
// time would not show.
BENCHMARK(OpenHundredPhones)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

} // namespace

int main(int argc, char** argv)
{
    return qel::bench::runGuiBenchmarks(argc, argv);
}
