/*
 * Repairs a JSON user record before handing it to the ordinary QJDomesticUser decoder, so that one
 * bad member does not cost the whole record. Required texts are filled in, optional members of the
 * wrong type are removed, and linked accounts that fail to decode are filtered out.
 */
#include "qel/Shell/LenientUserDecoding.h"

#include "qel/Platform/Json.h"
#include "qel/Services/QJDomesticUserThirdAccount.h"

#include <QJsonArray>

#include <functional>
#include <utility>

namespace qel {

namespace {

using Fits = std::function<bool(const QJsonValue&)>;

bool isText(const QJsonValue& value)
{
    return value.isString();
}
bool isInteger(const QJsonValue& value)
{
    return Json::asInt(value).has_value();
}
bool isBoolean(const QJsonValue& value)
{
    return value.isBool();
}
// Being an integer is not enough here: the number must also map to a known bind type.
bool isBindType(const QJsonValue& value)
{
    const auto number = Json::asInt(value);
    return number && QJDomesticUser::thirdBindTypeFromInt(*number);
}

// Pairs each optional key with the test its value has to pass to be kept.
const std::vector<std::pair<QString, Fits>>& optionalMembers()
{
    static const std::vector<std::pair<QString, Fits>> members {
        { QStringLiteral("username"), isText },
        { QStringLiteral("nickname"), isText },
        { QStringLiteral("portraiturl"), isText },
        { QStringLiteral("isbindphone"), isInteger },
        { QStringLiteral("isadult"), isInteger },
        { QStringLiteral("phone"), isText },
        { QStringLiteral("firstlogin"), isInteger },
        { QStringLiteral("isreg"), isInteger },
        { QStringLiteral("realname"), isText },
        { QStringLiteral("cardID"), isText },
        { QStringLiteral("isbindwxqq"), isBindType },
        { QStringLiteral("sign"), isText },
        { QStringLiteral("qjYunVerify"), isInteger },
        { QStringLiteral("unsetPassword"), isBoolean },
        { QStringLiteral("createTime"), isText },
    };
    return members;
}

} // namespace

std::optional<QJDomesticUser> decodeUserLeniently(const QByteArray& text)
{
    const auto parsed = Json::parse(text);
    if (!parsed || !parsed->isObject())
        return std::nullopt;
    QJsonObject object = parsed->toObject();
    for (const QString& key : { QStringLiteral("uid"), QStringLiteral("token") }) {
        // An absent key yields an undefined value, which is not a string either, so missing and
        // mistyped are handled alike: a "uid" of 7 becomes "".
        if (!object.value(key).isString())
            object.insert(key, QString());
    }
    for (const auto& [key, fits] : optionalMembers()) {
        // A "nickname" of 5 or null is removed, so the decoder sees it as absent.
        if (object.contains(key) && !fits(object.value(key)))
            object.remove(key);
    }
    const QJsonValue accounts = object.value(QLatin1String("thirdAccountList"));
    QJsonArray readable;
    // A missing or non-array value converts to an empty array, so the list written back is then
    // empty. Readable accounts keep their order.
    for (const QJsonValue& account : accounts.toArray()) {
        if (QJDomesticUserThirdAccount::decode(account))
            readable.append(account);
    }
    object.insert(QStringLiteral("thirdAccountList"), readable);
    return QJDomesticUser::decode(object);
}

} // namespace qel
