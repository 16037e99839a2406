#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <optional>

namespace qel {

// One message from native code to the web interface. Unset members are left out of its JSON.
struct Native2WebMessage {
    explicit Native2WebMessage(QString type, std::optional<QString> macrequestid = std::nullopt,
        QJsonValue data = QJsonObject(), std::optional<qint64> deviceId = std::nullopt)
        : type(std::move(type))
        , macrequestid(std::move(macrequestid))
        , data(std::move(data))
        , deviceId(deviceId)
    {
    }

    QString type;
    std::optional<QString> macrequestid;
    QJsonValue data = QJsonObject();
    std::optional<qint64> deviceId;

    // Compact JSON text; nothing when the data holds a value JSON cannot carry.
    std::optional<QString> toJSONString() const;
    std::optional<QByteArray> compactJSON() const;
    // The script that hands the JSON text, unchanged, to the page's window.receiveNativeMessage.
    std::optional<QString> javaScriptCall() const;
};

// That script for a message's compact JSON text (UTF-8).
QString javaScriptCallOf(const QByteArray& json);

// Whether JSON can carry the value: no undefined, no NaN or infinite number anywhere in it.
bool isValidJSONValue(const QJsonValue& value);

} // namespace qel
