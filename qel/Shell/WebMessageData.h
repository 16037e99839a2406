#pragma once

#include "qel/Platform/QuotedInput.h"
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
// The message as the page's JSON object ("type", "data" and "macrequestid" when set).
QJsonObject object(const Web2NativeMessage& message);
// The same object's members, for a diagnostics line to quote without the object being made.
QList<JsonMember> members(const Web2NativeMessage& message);
// The message's compact JSON text as a diagnostics line quotes it.
QString quotedText(const Web2NativeMessage& message);

} // namespace qel::WebMessageData
