#pragma once

#include <cstdio>

namespace qel::bench {

// While it lives, standard output goes to /dev/null: the client's diagnostics lines are still
// formatted and written, but the figures do not depend on the terminal the benchmark runs in.
// The lines handed over before and while it lives are written before it switches.
class QuietStandardOutput {
public:
    QuietStandardOutput();
    ~QuietStandardOutput();
    QuietStandardOutput(const QuietStandardOutput&) = delete;
    QuietStandardOutput& operator=(const QuietStandardOutput&) = delete;

private:
    int saved_;
    std::FILE* devNull_;
};

} // namespace qel::bench
