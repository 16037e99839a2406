#pragma once

#include <optional>

namespace qel {

// The REST client's retry rule for a failed attempt: only server statuses are retried,
// at most three times, each one second after the failed attempt.
class CustomInterceptor {
public:
    static constexpr int retryDelayMs = 1000;

    // `status` is none without an HTTP response; `retryCount` is the number of retries
    // already made. Answers the delay before the next attempt, or nothing for no retry.
    static std::optional<int> retry(std::optional<int> status, int retryCount);
};

} // namespace qel
