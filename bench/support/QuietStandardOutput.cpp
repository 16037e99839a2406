/*
 * Swaps the descriptor beneath stdout for /dev/null and later puts the saved one back.
 */
#include "bench/support/QuietStandardOutput.h"

#include "qel/Platform/Diagnostics.h"

#include <unistd.h>

namespace qel::bench {

QuietStandardOutput::QuietStandardOutput()
{
    // Text still buffered at the switch would end up in /dev/null.
    Diagnostics::flush();
    std::fflush(stdout);
    saved_ = ::dup(STDOUT_FILENO);
    devNull_ = std::fopen("/dev/null", "w");
    ::dup2(fileno(devNull_), STDOUT_FILENO);
}

QuietStandardOutput::~QuietStandardOutput()
{
    // Text buffered while quiet would otherwise surface on the restored output.
    Diagnostics::flush();
    std::fflush(stdout);
    ::dup2(saved_, STDOUT_FILENO);
    ::close(saved_);
    std::fclose(devNull_);
}

} // namespace qel::bench
