#pragma once

namespace qel::bench {

// Runs the program's benchmarks inside a QApplication on the "offscreen" platform.
int runGuiBenchmarks(int argc, char** argv);

} // namespace qel::bench
