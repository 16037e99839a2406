/*
 * Reads loosely typed event maps and codes into the communicator's own types, and answers locked
 * lookups about handlers and streaming devices. A map value of an unexpected type counts as absent
 * instead of being converted. The device and handler lookups copy shared pointers under mutex_, so
 * a result stays usable after its entry has been removed.
 */
#include "qel/Streaming/CloudPhoneCommunicator.h"

#include "qel/Streaming/CloudPhonePlayerView.h"

#include "VUDevodi/QJDeviceVideoView.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace qel {

namespace {

// Tests the stored type, not whether a conversion would work: the text "1" is no number here, and
// neither is a Boolean.
bool isNumber(const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::Double:
    case QMetaType::Float:
        return true;
    default:
        return false;
    }
}

// A Boolean, or a number that counts as true when it is not zero.
std::optional<bool> flag(const QVariantMap& map, const QString& key)
{
    const QVariant value = map.value(key);
    if (value.typeId() == QMetaType::Bool)
        return value.toBool();
    if (isNumber(value))
        return value.toDouble() != 0;
    return std::nullopt;
}

// A floating value is cast, which drops the fraction, so 3.9 gives 3; QVariant's own conversion
// would round it to 4. The cast expects a value within the range of qint64.
std::optional<qint64> integer(const QVariantMap& map, const QString& key)
{
    const QVariant value = map.value(key);
    if (!isNumber(value))
        return std::nullopt;
    return value.typeId() == QMetaType::Double || value.typeId() == QMetaType::Float ? qint64(value.toDouble())
                                                                                     : value.toLongLong();
}

std::optional<QString> text(const QVariantMap& map, const QString& key)
{
    const QVariant value = map.value(key);
    if (value.typeId() != QMetaType::QString)
        return std::nullopt;
    return value.toString();
}

// "desc" as a map, or the map that its text holds as JSON.
std::optional<QVariantMap> detail(const QVariantMap& map)
{
    const QVariant value = map.value(QStringLiteral("desc"));
    if (value.typeId() == QMetaType::QVariantMap)
        return value.toMap();
    if (value.typeId() != QMetaType::QString)
        return std::nullopt;
    // Empty or malformed text gives a null document, and a JSON array is no object, so both end as
    // no detail.
    const QJsonDocument document = QJsonDocument::fromJson(value.toString().toUtf8());
    if (!document.isObject())
        return std::nullopt;
    return document.object().toVariantMap();
}

} // namespace

// The range is checked on the wide type before the cast, so -1 and 5 both give unknown and a large
// code cannot wrap into a valid reason.
CloudPhoneCommunicator::TerminatedReason CloudPhoneCommunicator::terminatedReason(long long code)
{
    if (code < 0 || code > 4)
        return TerminatedReason::unknown;
    return TerminatedReason(code);
}

// The two flags fall back to false, while the other fields stay unset when absent. "desc" is read
// twice: as plain text for the description and decoded for the details, so a "desc" that arrives
// as a map fills the details but leaves the description unset.
CloudPhoneCommunicator::DeviceKeyboardState::DeviceKeyboardState(const QVariantMap& imeStatus)
    : imeActive(flag(imeStatus, QStringLiteral("ime_active")).value_or(false))
    , show(flag(imeStatus, QStringLiteral("soft")).value_or(false))
    , type(text(imeStatus, QStringLiteral("type")))
    , action(text(imeStatus, QStringLiteral("action")))
    , description(text(imeStatus, QStringLiteral("desc")))
{
    if (const auto details = detail(imeStatus)) {
        imeIsActive = flag(*details, QStringLiteral("IMEIsActive"));
        inputType = integer(*details, QStringLiteral("inputType"));
        imeOptions = integer(*details, QStringLiteral("imeOptions"));
    }
}

// Gives null when no handler is stored for the ID.
std::shared_ptr<CloudPhoneEventProtocol> CloudPhoneCommunicator::deviceEventHandler(const QString& deviceID) const
{
    std::lock_guard lock(mutex_);
    return deviceEventHandlers_.value(deviceID);
}

std::shared_ptr<CloudPhoneStreamProtocol> CloudPhoneCommunicator::streamEventHandler(const QString& deviceID) const
{
    std::lock_guard lock(mutex_);
    return streamEventHandlers_.value(deviceID);
}

std::shared_ptr<QJDevice> CloudPhoneCommunicator::realTimeDevice(const QString& deviceID) const
{
    std::lock_guard lock(mutex_);
    return realTimeDevices_.value(deviceID);
}

std::optional<std::pair<int, int>> CloudPhoneCommunicator::playerFrameRates(const QString& deviceID) const
{
    // The lock is held until both rates are read, since the view belongs to the player and may go
    // with it once the lock is released.
    std::lock_guard lock(mutex_);
    // The player leaves the map, under this lock, before it is deleted on the main thread
    // (stopped, or its container deleted first: see forgetPlayer).
    const CloudPhonePlayerView* player = realTimeDevicePlayerMap_.value(deviceID).data();
    const QJDeviceVideoView* view = player ? player->renderView() : nullptr;
    if (!view)
        return std::nullopt;
    // Both rates are safe to read from any thread.
    return std::pair { view->fps(), view->netFps() };
}

// Takes the first entry in the map's own order, which need not be the stream that started first.
std::optional<std::pair<QString, std::shared_ptr<QJDevice>>> CloudPhoneCommunicator::playingDevice() const
{
    std::lock_guard lock(mutex_);
    if (realTimeDevices_.isEmpty())
        return std::nullopt;
    return std::pair { realTimeDevices_.begin().key(), realTimeDevices_.begin().value() };
}

} // namespace qel
