#pragma once

#include <benchmark/benchmark.h>

#include <vector>

namespace qel::bench {

// The middle value of the samples; for an even count, the mean of the two middle ones.
double median(std::vector<double> values);

// The median and the 99th percentile of the samples (µs) as the counters "median_us" and
// "p99_us".
void reportMedianAndP99(benchmark::State& state, std::vector<double> micros);

} // namespace qel::bench
