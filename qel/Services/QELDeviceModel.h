#pragma once

#include "qel/Services/JSONDecoding.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace qel {

// One cloud phone as the service's device list describes it, plus local display flags.
struct QELDeviceModel {
    std::optional<bool> lock;
    std::optional<QString> alias;
    std::optional<qint64> cardType;
    std::optional<qint64> deviceStatus;
    std::optional<qint64> deviceID; // "deviceId"
    std::optional<QString> deviceStatusDesc;
    std::optional<QString> expireTime;
    std::optional<QString> endTime;
    std::optional<QString> note;
    std::optional<qint64> remainTime;
    std::optional<QString> startTime;
    std::optional<QString> uid;
    std::optional<qint64> groupID; // "groupId"
    std::optional<QString> groupName;
    std::optional<qint64> root;
    std::optional<QString> maintainInfo;
    std::optional<qint64> maintainStatus;
    std::optional<QString> lenderUid;
    std::optional<qint64> maintainRenew;
    std::optional<qint64> useStatus;
    qint64 pushStatus = 0; // local, never coded
    bool isSelected = false; // local, never coded
    bool beAuthorized = false; // local, never coded
    std::optional<QString> lendEndTime;
    std::optional<QString> borrowEndTime;
    std::optional<qint64> borrowRemainTime;
    std::optional<qint64> lendRemainTime;
    std::optional<qint64> msgId;
    bool delayLoadSnapshot = false; // local, never coded
    std::optional<qint64> autopay;

    static Result<QELDeviceModel> decode(const QJsonValue& value);
    // One JSON object with the present coded members in their fixed key order.
    QByteArray toJson() const;
    bool operator==(const QELDeviceModel&) const = default;
};

} // namespace qel
