#pragma once

#include "qel/Web/Web2NativeMessage.h"

#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

namespace qel::WebMessageData {

// The message's data as a dictionary; any other value counts as an empty one.
QJsonObject dictionary(const Web2NativeMessage& message);
// A list whose every element is an object; anything else is nothing.
std::optional<QList<QJsonObject>> objectList(const QJsonValue& value);
// A device entry's id: its "deviceId", or its "deviceid" only when "deviceId" is absent.
std::optional<qint64> entryDeviceId(const QJsonObject& entry);
// The message as one line of text, for diagnostics.
QString text(const Web2NativeMessage& message);

} // namespace qel::WebMessageData
