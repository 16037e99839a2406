#pragma once

#include <optional>

namespace qel {

class SettingsManager;

// What the settings change in a stream's options before each start.
struct StreamStartSettings {
    // Only "off", exactly, plays the sound; absent or anything else mutes.
    bool muted = true;
    // "standby-mode" present: 600 when it reads "true" in any case, else 0; absent: unchanged.
    std::optional<int> operationTimeout;

    static StreamStartSettings read(const SettingsManager& settings);
};

} // namespace qel
