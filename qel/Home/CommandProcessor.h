#pragma once

#include "qel/Platform/NotificationCenter.h"

#include <QString>

#include <array>
#include <optional>

namespace qel {

// Aspect-ratio commands from the application menu to the stream windows.
//
// The notification NotificationName::aspectRatioCommand carries, with no object:
//   "aspectRatio" → the ratio (width ÷ height) as a double;
//   "deviceID"    → an int: the device whose window applies it, 0 or less for every window.
// Sender and observers name the target by the device id on both sides.
class CommandProcessor {
public:
    enum class AspectRatio { portrait_9_16, portrait_3_4, square, landscape_4_3, landscape_16_9, landscape_21_9 };

    static inline const QString aspectRatioKey = QStringLiteral("aspectRatio");
    static inline const QString deviceIDKey = QStringLiteral("deviceID");
    // The smallest ratio a window applies.
    static constexpr double minimumAppliedRatio = 0.1;

    static const std::array<AspectRatio, 6>& allAspectRatios();
    static QString rawValue(AspectRatio ratio);
    // Exactly one of the six raw texts, else none.
    static std::optional<AspectRatio> aspectRatio(const QString& rawValue);
    static double ratio(AspectRatio ratio);

    // Posts synchronously: every observer has run when this returns. The menu passes 0 (all windows).
    static void sendAspectRatioCommand(
        AspectRatio ratio, int deviceID, NotificationCenter& center = NotificationCenter::shared());
};

// One received aspect-ratio command, as a stream window reads it.
struct AspectRatioCommand {
    int deviceID = 0;
    double aspectRatio = 0;

    // None when "deviceID" is not an int or "aspectRatio" is not a floating-point value.
    static std::optional<AspectRatioCommand> from(const Notification& notification);
    bool addresses(int windowDeviceID) const { return deviceID <= 0 || deviceID == windowDeviceID; }
    // The ratio to apply, raised to the minimum.
    double appliedRatio() const;
};

} // namespace qel
