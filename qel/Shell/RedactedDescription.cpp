/*
 * Strips secret members from JSON before it is turned into text for diagnostics. Both descriptions
 * go through redactedValue, which rebuilds objects and arrays recursively and returns other values
 * as they are.
 */
#include "qel/Shell/RedactedDescription.h"

#include "qel/Platform/Json.h"
#include "qel/Shell/WebMessageData.h"

#include <QJsonArray>
#include <QJsonObject>

#include <array>

namespace qel {

namespace {
// Compares whole names: "TOKEN" matches, "tokenCount" does not.
bool isSecretKey(const QString& key)
{
    static const std::array<QLatin1String, 3> secretKeys { QLatin1String("token"), QLatin1String("sign"),
        QLatin1String("auth_params") };
    for (const QLatin1String& secret : secretKeys) {
        if (key.compare(secret, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}
} // namespace

QJsonValue redactedValue(const QJsonValue& value)
{
    if (value.isObject()) {
        const QJsonObject object = value.toObject();
        QJsonObject kept;
        for (auto it = object.begin(); it != object.end(); ++it) {
            // A secret member goes together with everything nested in it; the rest is searched
            // further down.
            if (!isSecretKey(it.key()))
                kept.insert(it.key(), redactedValue(it.value()));
        }
        return kept;
    }
    if (value.isArray()) {
        QJsonArray kept;
        for (const QJsonValue& element : value.toArray())
            kept.append(redactedValue(element));
        return kept;
    }
    return value;
}

QString redactedDescription(const QJsonValue& value)
{
    return QString::fromUtf8(Json::compact(redactedValue(value)));
}

QString redactedDescription(const Web2NativeMessage& message)
{
    // Works on a copy, so the message being handled keeps its full data.
    Web2NativeMessage redacted = message;
    redacted.data = redactedValue(message.data);
    return QString::fromUtf8(Json::compact(WebMessageData::object(redacted)));
}

} // namespace qel
