/*
 * Reads a release record from JSON and writes it back. Both directions go through forEachMember,
 * the one place that pairs keys with members: decode fills a record through it, and toJson puts
 * each member into an object.
 */
#include "qel/Services/ForceInfo.h"

#include "qel/Platform/Json.h"
#include "qel/Services/RecordCoding.h"

namespace qel {

namespace {

// Visits the members in their coding-key order.
template <typename Info, typename Visitor> void forEachMember(Info& info, Visitor&& visit)
{
    // Info is deduced as const or not, so the same list serves reading and writing. A member that
    // is added to the struct but not listed here is neither decoded nor written.
    visit(QStringLiteral("NVERSION"), info.NVERSION);
    visit(QStringLiteral("webPublishTime"), info.webPublishTime);
    visit(QStringLiteral("pcClientVersion"), info.pcClientVersion);
    visit(QStringLiteral("pcClientDownload"), info.pcClientDownload);
    visit(QStringLiteral("pcClientWebVersion"), info.pcClientWebVersion);
    visit(QStringLiteral("pcClientPublishTime"), info.pcClientPublishTime);
    visit(QStringLiteral("pcClientWebDownload"), info.pcClientWebDownload);
    visit(QStringLiteral("pcClientUpdateContent"), info.pcClientUpdateContent);
    visit(QStringLiteral("pcClientSHA256"), info.pcClientSHA256);
    visit(QStringLiteral("pcClientIsMandatory"), info.pcClientIsMandatory);
}

} // namespace

Result<ForceInfo> ForceInfo::decode(const QJsonValue& value)
{
    return RecordCoding::decode<ForceInfo>(value, QStringLiteral("A release record is not an object."),
        [](ForceInfo& info, auto&& visit) { forEachMember(info, visit); });
}

QJsonObject ForceInfo::toJson() const
{
    QJsonObject object;
    forEachMember(*this, [&object](const QString& key, const auto& member) { RecordCoding::put(object, key, member); });
    return object;
}

} // namespace qel
