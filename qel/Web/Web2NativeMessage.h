#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <optional>

namespace qel {

// One message from the web interface to native code.
struct Web2NativeMessage {
    QString type;
    std::optional<QString> macrequestid;
    // As the page sent it, JSON null included; an empty object when the page sent no "data".
    QJsonValue data = QJsonObject();

    // The page's JSON text: an object with a string "type". Nothing for anything else.
    static std::optional<Web2NativeMessage> fromJsonString(const QString& jsonString);
    static std::optional<Web2NativeMessage> fromDictionary(const QJsonObject& dictionary);

    // data's "deviceId", else its "deviceid", when it is an integral number within int64.
    std::optional<qint64> deviceId() const;
};

} // namespace qel
