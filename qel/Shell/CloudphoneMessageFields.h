#pragma once

#include "qel/Streaming/CloudPhoneCommunicator.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>

#include <optional>

namespace qel {

// Typed reads of the page's cloud-phone messages beside WebMessageData. A field of the wrong type
// counts as missing.
namespace CloudphoneMessageFields {

// Every element an integer, else nothing (one bad element fails the whole list).
std::optional<QList<qint64>> intList(const QJsonValue& value);

// The direct address of an "add-cloundphone" entry: a non-empty "ip" and a "port" in 1...65535
// (an integer, else an integer text). Nothing when either is missing or invalid.
std::optional<CloudPhoneCommunicator::DeviceOptions> parseDeviceOptions(const QJsonObject& entry);

// The id text of a batch-control entry's id value: non-empty text as is, an integer in decimal,
// any other number in its shortest form; nothing otherwise.
std::optional<QString> deviceIDText(const QJsonValue& value);
// deviceIDText of the entry's "deviceId", else of its "deviceid".
std::optional<QString> entryDeviceIDText(const QJsonObject& entry);

// [1, 2, 3]
QString listText(const QList<qint64>& ids);

} // namespace CloudphoneMessageFields

} // namespace qel
