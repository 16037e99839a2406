/*
 * Sorts its own copy of the samples, then picks values by index.
 */
#include "bench/support/Samples.h"

#include <algorithm>

namespace qel::bench {

// Needs at least one sample, since an even count reads values[middle - 1].
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

void reportMedianAndP99(benchmark::State& state, std::vector<double> micros)
{
    if (micros.empty())
        return;
    std::sort(micros.begin(), micros.end());
    // An even count takes the upper middle (index 2 of 4), with no averaging as in median().
    state.counters["median_us"] = micros[micros.size() / 2];
    // Up to 100 samples this is the largest; 200 give index 198, the second largest.
    state.counters["p99_us"] = micros[std::min(micros.size() - 1, micros.size() * 99 / 100)];
}

} // namespace qel::bench
