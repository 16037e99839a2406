/*
 * Maps the six menu ratios to texts and numbers through one table and carries a chosen ratio to
 * the stream windows as a notification. sendAspectRatioCommand stores the ratio and device id
 * under two keys, and AspectRatioCommand::from reads them back under the same keys.
 */
#include "qel/Home/CommandProcessor.h"
#include "qel/Platform/NotificationName.h"

#include <QMetaType>
#include <QVariant>

#include <algorithm>

namespace qel {

namespace {

struct Row {
    CommandProcessor::AspectRatio ratio;
    const char* raw;
    double value;
};

// Rows must stand in enum order, because row() uses the enumerator as the index: square has the
// value 2 and finds row 2, "1:1". A new ratio also needs the array sizes and the list in
// allAspectRatios extended.
constexpr std::array<Row, 6> table = { {
    { CommandProcessor::AspectRatio::portrait_9_16, "9:16", 9.0 / 16.0 },
    { CommandProcessor::AspectRatio::portrait_3_4, "3:4", 3.0 / 4.0 },
    { CommandProcessor::AspectRatio::square, "1:1", 1.0 },
    { CommandProcessor::AspectRatio::landscape_4_3, "4:3", 4.0 / 3.0 },
    { CommandProcessor::AspectRatio::landscape_16_9, "16:9", 16.0 / 9.0 },
    { CommandProcessor::AspectRatio::landscape_21_9, "21:9", 21.0 / 9.0 },
} };

const Row& row(CommandProcessor::AspectRatio ratio)
{
    return table[static_cast<size_t>(ratio)];
}

} // namespace

const std::array<CommandProcessor::AspectRatio, 6>& CommandProcessor::allAspectRatios()
{
    static const std::array<AspectRatio, 6> all
        = { table[0].ratio, table[1].ratio, table[2].ratio, table[3].ratio, table[4].ratio, table[5].ratio };
    return all;
}

QString CommandProcessor::rawValue(AspectRatio ratio)
{
    return QString::fromLatin1(row(ratio).raw);
}

std::optional<CommandProcessor::AspectRatio> CommandProcessor::aspectRatio(const QString& rawValue)
{
    for (const Row& entry : table) {
        if (rawValue == QLatin1String(entry.raw))
            return entry.ratio;
    }
    return std::nullopt;
}

double CommandProcessor::ratio(AspectRatio ratio)
{
    return row(ratio).value;
}

void CommandProcessor::sendAspectRatioCommand(AspectRatio ratio, int deviceID, NotificationCenter& center)
{
    // The qualified name is needed because the parameter hides the function ratio.
    center.post(NotificationName::aspectRatioCommand, nullptr,
        { { aspectRatioKey, CommandProcessor::ratio(ratio) }, { deviceIDKey, deviceID } });
}

std::optional<AspectRatioCommand> AspectRatioCommand::from(const Notification& notification)
{
    const QVariant id = notification.userInfo.value(CommandProcessor::deviceIDKey);
    const QVariant ratio = notification.userInfo.value(CommandProcessor::aspectRatioKey);
    // The type is checked first because toInt would turn a missing id into 0, which addresses
    // every window.
    if (id.typeId() != QMetaType::Int)
        return std::nullopt;
    if (ratio.typeId() != QMetaType::Double && ratio.typeId() != QMetaType::Float)
        return std::nullopt;
    return AspectRatioCommand { id.toInt(), ratio.toDouble() };
}

double AspectRatioCommand::appliedRatio() const
{
    // A ratio of 0.05 becomes 0.1 and 1.5 stays. With this argument order NaN gives the minimum
    // too.
    return std::max(CommandProcessor::minimumAppliedRatio, aspectRatio);
}

} // namespace qel
