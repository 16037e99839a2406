/*
 * Reads and writes one linked account, with the account type held as an enumeration in memory and
 * as text in the JSON. QJDomesticUser calls decode and encode for each element of its list, and
 * one failing account makes the whole user fail.
 */
#include "qel/Services/QJDomesticUserThirdAccount.h"

namespace qel {

namespace {
// Shared by decode and encode, so both use the same spelling.
const QString typeKey = QStringLiteral("thirdAccountType");
const QString nickNameKey = QStringLiteral("thirdAccountNickName");
const QString portraitKey = QStringLiteral("thirdAccountPortrait");
} // namespace

std::optional<QJDomesticUserThirdAccount::QJDomesticUserThirdAccountType> QJDomesticUserThirdAccount::typeFromText(
    const QString& text)
{
    if (text == QLatin1String("WX"))
        return QJDomesticUserThirdAccountType::WX;
    if (text == QLatin1String("QQ"))
        return QJDomesticUserThirdAccountType::QQ;
    return std::nullopt;
}

QString QJDomesticUserThirdAccount::typeText(QJDomesticUserThirdAccountType type)
{
    // Anything but WX yields "QQ", so a new enumerator needs its own case here and in
    // typeFromText.
    return type == QJDomesticUserThirdAccountType::WX ? QStringLiteral("WX") : QStringLiteral("QQ");
}

std::optional<QJDomesticUserThirdAccount> QJDomesticUserThirdAccount::decode(const QJsonValue& value, QString* error)
{
    const auto object = Json::asObject(value);
    if (!object) {
        if (error)
            *error = QStringLiteral("third account is not an object");
        return std::nullopt;
    }
    Json::StrictReader reader(*object);
    QJDomesticUserThirdAccount account;
    // A missing type is accepted and stays empty; a text such as "wx" is present but unknown and
    // fails the account.
    if (const auto text = reader.optionalString(typeKey)) {
        account.thirdAccountType_ = typeFromText(*text);
        if (!account.thirdAccountType_)
            reader.fail(QStringLiteral("\"%1\" is not a known account type").arg(typeKey));
    }
    account.thirdAccountNickName_ = reader.optionalString(nickNameKey);
    account.thirdAccountPortrait_ = reader.optionalString(portraitKey);
    // The caller's error string is optional and is written only here and in the check for an
    // object above.
    if (!reader.ok()) {
        if (error)
            *error = reader.error();
        return std::nullopt;
    }
    return account;
}

Json::OrderedObject QJDomesticUserThirdAccount::encode() const
{
    Json::OrderedObject out;
    // An account without any member is valid and is written as an empty object.
    if (thirdAccountType_)
        out.add(typeKey, typeText(*thirdAccountType_));
    if (thirdAccountNickName_)
        out.add(nickNameKey, *thirdAccountNickName_);
    if (thirdAccountPortrait_)
        out.add(portraitKey, *thirdAccountPortrait_);
    return out;
}

} // namespace qel
