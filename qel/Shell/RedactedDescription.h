#pragma once

#include "qel/Web/Web2NativeMessage.h"

#include <QJsonValue>
#include <QString>

namespace qel {

// The page's data with every member named "token", "sign" or "auth_params" (in any letter case)
// left out, at any depth, arrays included: what diagnostic lines may show of a message.
QJsonValue redactedValue(const QJsonValue& value);
// The redacted value as compact JSON text.
QString redactedDescription(const QJsonValue& value);
// The whole message, its data redacted.
QString redactedDescription(const Web2NativeMessage& message);

} // namespace qel
