/*
 * Converts a device record from and to JSON through one list of key and member pairs. decode and
 * toJson each hand a visitor to forEachCodedMember, so the two directions cannot disagree on a key
 * or on the order, and RecordCoding does the work for the single member.
 */
#include "qel/Services/QELDeviceModel.h"

#include "qel/Platform/Json.h"
#include "qel/Services/RecordCoding.h"

namespace qel {

namespace {

// Visits the coded members in their coding-key order.
template <typename Model, typename Visitor> void forEachCodedMember(Model& model, Visitor&& visit)
{
    // A member missing from this list is neither read nor written. The order here is the order of
    // the output and differs from the declaration order in the struct.
    visit(QStringLiteral("note"), model.note);
    visit(QStringLiteral("lock"), model.lock);
    visit(QStringLiteral("cardType"), model.cardType);
    // The key ends in "Id" while the member ends in "ID"; "groupId" below differs from its member
    // in the same way.
    visit(QStringLiteral("deviceId"), model.deviceID);
    visit(QStringLiteral("deviceStatus"), model.deviceStatus);
    visit(QStringLiteral("deviceStatusDesc"), model.deviceStatusDesc);
    visit(QStringLiteral("endTime"), model.endTime);
    visit(QStringLiteral("expireTime"), model.expireTime);
    visit(QStringLiteral("groupId"), model.groupID);
    visit(QStringLiteral("alias"), model.alias);
    visit(QStringLiteral("remainTime"), model.remainTime);
    visit(QStringLiteral("startTime"), model.startTime);
    visit(QStringLiteral("uid"), model.uid);
    visit(QStringLiteral("groupName"), model.groupName);
    visit(QStringLiteral("lenderUid"), model.lenderUid);
    visit(QStringLiteral("useStatus"), model.useStatus);
    visit(QStringLiteral("maintainInfo"), model.maintainInfo);
    visit(QStringLiteral("maintainStatus"), model.maintainStatus);
    visit(QStringLiteral("maintainRenew"), model.maintainRenew);
    visit(QStringLiteral("autopay"), model.autopay);
    visit(QStringLiteral("root"), model.root);
    visit(QStringLiteral("lendEndTime"), model.lendEndTime);
    visit(QStringLiteral("borrowEndTime"), model.borrowEndTime);
    visit(QStringLiteral("borrowRemainTime"), model.borrowRemainTime);
    visit(QStringLiteral("lendRemainTime"), model.lendRemainTime);
    visit(QStringLiteral("msgId"), model.msgId);
}

} // namespace

Result<QELDeviceModel> QELDeviceModel::decode(const QJsonValue& value)
{
    return RecordCoding::decode<QELDeviceModel>(value, QStringLiteral("A device record is not an object."),
        [](QELDeviceModel& model, auto&& visit) { forEachCodedMember(model, visit); });
}

QByteArray QELDeviceModel::toJson() const
{
    Json::OrderedObject object;
    // Model is deduced as const here, so the visitor sees read-only members; decode passes a
    // mutable model through the same template and can fill it.
    forEachCodedMember(
        *this, [&object](const QString& key, const auto& member) { RecordCoding::put(object, key, member); });
    return object.toJson();
}

} // namespace qel
