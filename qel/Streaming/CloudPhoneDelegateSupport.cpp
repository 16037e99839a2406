/*
 * Turns a callback's device into its lookup key, empty when the device or its config is null, and
 * a variant map into compact one-line JSON.
 */
#include "qel/Streaming/CloudPhoneDelegateSupport.h"

#include "VUDevodi/QJDevice.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace qel::delegate_support {

QString deviceKey(const std::shared_ptr<QJDevice>& device)
{
    if (!device || !device->config())
        return QString();
    return device->config()->deviceID();
}

QString describe(const QVariantMap& map)
{
    return QString::fromUtf8(QJsonDocument(QJsonObject::fromVariantMap(map)).toJson(QJsonDocument::Compact));
}

} // namespace qel::delegate_support
