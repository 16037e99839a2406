/*
 * Runs the registered Google Benchmark cases while a QApplication exists.
 */
#include "bench/support/GuiBenchmarkMain.h"

#include "tests/support/QtTestEnvironment.h"

#include <QApplication>

#include <benchmark/benchmark.h>

namespace qel::bench {

int runGuiBenchmarks(int argc, char** argv)
{
    // Has to precede QApplication, which picks its platform plugin during construction.
    test::prepareQtTestEnvironment();
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

} // namespace qel::bench
