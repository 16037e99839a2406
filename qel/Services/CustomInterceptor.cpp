/*
 * Retries statuses from 500 up while the count is 0 to 2: 503 at count 2 gives 1000, at count 3
 * nothing.
 */
#include "qel/Services/CustomInterceptor.h"

namespace qel {

std::optional<int> CustomInterceptor::retry(std::optional<int> status, int retryCount)
{
    if (!status || *status == 401 || *status < 500 || retryCount > 2)
        return std::nullopt;
    return retryDelayMs;
}

} // namespace qel
