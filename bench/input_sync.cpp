// One simulated tap on the main phone of a synchronised group of 1, 10 and 50 devices on the
// SDK stand-in, "sync-time" 0: the time from the input call to the last SDK touch call of the
// fan-out (the replay runs inside the call when there is no delay). Reports the median and
// the 99th percentile of the single taps.
#include "VUDevodi/testing/VUDevodiTestControl.h"
#include "bench/support/Failure.h"
#include "bench/support/GuiBenchmarkMain.h"
#include "bench/support/Samples.h"
#include "bench/support/StandInPhones.h"

#include <QWidget>

#include <benchmark/benchmark.h>

#include <chrono>
#include <vector>

namespace {

using qel::CloudPhoneCommunicator;

void BM_SynchronisedTap(benchmark::State& state)
{
    qel::bench::StandInPhones phones(static_cast<int>(state.range(0)));
    CloudPhoneCommunicator& communicator = phones.communicator;
    const QString main = phones.keys.first();
    QWidget container;
    container.resize(400, 800);
    communicator.startRealTimePlay(main, { QSizeF(720, 1280) }, nullptr, nullptr, &container);
    communicator.configureInputSync(main, phones.keys);

    const auto endedTaps = [&] {
        int ends = 0;
        for (const QString& key : phones.keys)
            ends += VUDevodiTestControl::record(key).value_or(QJDeviceRecord()).touchEnds;
        return ends;
    };
    const int endedBefore = endedTaps();
    std::vector<double> micros;
    micros.reserve(1 << 16);
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        communicator.simulateTap(main, QPointF(100, 600));
        micros.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
    }
    if (endedTaps() - endedBefore != int(state.iterations()) * int(phones.keys.size()))
        qel::bench::fail(QStringLiteral("a tap did not end on every phone"));
    qel::bench::reportMedianAndP99(state, std::move(micros));
}
BENCHMARK(BM_SynchronisedTap)->Arg(1)->Arg(10)->Arg(50)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    return qel::bench::runGuiBenchmarks(argc, argv);
}
