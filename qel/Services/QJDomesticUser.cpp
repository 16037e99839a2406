/*
 * Maps the user's JSON object to a QJDomesticUser and back. fromJson parses text and passes the
 * value to decode, which pulls each known key through one strict reader and hands out a user only
 * if that reader ends without an error. encode writes the same keys in the same order and skips
 * absent members, so a key that was null on input is missing on output.
 */
#include "qel/Services/QJDomesticUser.h"

namespace qel {

std::optional<QJDomesticUser::ThirdBindType> QJDomesticUser::thirdBindTypeFromInt(qint64 value)
{
    // Checked on the 64-bit value because the cast narrows to int: 4294967296 would become 0 and
    // pass as none. With the check, 3 gives wxqq and 4 gives nothing.
    if (value < 0 || value > 3)
        return std::nullopt;
    return static_cast<ThirdBindType>(value);
}

std::optional<QJDomesticUser> QJDomesticUser::decode(const QJsonValue& value, QString* error)
{
    // Callers may pass no error string; a given one is written on failure only and keeps its old
    // text on success.
    const auto fail = [error](const QString& message) -> std::optional<QJDomesticUser> {
        if (error)
            *error = message;
        return std::nullopt;
    };
    const auto object = Json::asObject(value);
    if (!object)
        return fail(QStringLiteral("user record is not an object"));

    // Read in coding-key order, so the first error reported is the first key that fails.
    Json::StrictReader reader(*object);
    QJDomesticUser user;
    user.uid_ = reader.requiredString(QStringLiteral("uid"));
    user.token_ = reader.requiredString(QStringLiteral("token"));
    user.username_ = reader.optionalString(QStringLiteral("username"));
    user.nickname_ = reader.optionalString(QStringLiteral("nickname"));
    user.portraiturl_ = reader.optionalString(QStringLiteral("portraiturl"));
    user.isbindphone_ = reader.optionalInt(QStringLiteral("isbindphone"));
    user.isadult_ = reader.optionalInt(QStringLiteral("isadult"));
    user.phone_ = reader.optionalString(QStringLiteral("phone"));
    user.firstlogin_ = reader.optionalInt(QStringLiteral("firstlogin"));
    user.isreg_ = reader.optionalInt(QStringLiteral("isreg"));
    user.realname_ = reader.optionalString(QStringLiteral("realname"));
    user.cardID_ = reader.optionalString(QStringLiteral("cardID"));
    // An absent value is fine and leaves the member empty. A number without a matching bind type
    // becomes a reader error, so the ok() check at the end rejects the record.
    if (const auto bind = reader.optionalInt(QStringLiteral("isbindwxqq"))) {
        user.isbindwxqq_ = thirdBindTypeFromInt(*bind);
        if (!user.isbindwxqq_)
            reader.fail(QStringLiteral("\"isbindwxqq\" is not a known bind type"));
    }
    user.sign_ = reader.optionalString(QStringLiteral("sign"));
    user.qjYunVerify_ = reader.optionalInt(QStringLiteral("qjYunVerify"));
    if (const auto list = reader.optionalArray(QStringLiteral("thirdAccountList"))) {
        // The first bad element ends the loop and its message is put behind the key, as in
        // "thirdAccountList": third account is not an object. Accounts added before it are dropped
        // with the unfinished user.
        for (const QJsonValue& element : *list) {
            QString accountError;
            auto account = QJDomesticUserThirdAccount::decode(element, &accountError);
            if (!account) {
                reader.fail(QStringLiteral("\"thirdAccountList\": %1").arg(accountError));
                break;
            }
            user.thirdAccountList_.push_back(std::move(*account));
        }
    }
    user.unsetPassword_ = reader.optionalBool(QStringLiteral("unsetPassword"));
    user.createTime_ = reader.optionalString(QStringLiteral("createTime"));
    // Single exit for all the reads above: none of them returns early, so user may be half filled
    // until this check has passed.
    if (!reader.ok())
        return fail(reader.error());
    return user;
}

std::optional<QJDomesticUser> QJDomesticUser::fromJson(const QByteArray& text, QString* error)
{
    const auto value = Json::parse(text);
    if (!value) {
        if (error)
            *error = QStringLiteral("not valid JSON text");
        return std::nullopt;
    }
    return decode(*value, error);
}

Json::OrderedObject QJDomesticUser::encode() const
{
    Json::OrderedObject out;
    const auto text = [&out](const char* key, const std::optional<QString>& value) {
        if (value)
            out.add(QLatin1String(key), *value);
    };
    const auto integer = [&out](const char* key, const std::optional<qint64>& value) {
        if (value)
            out.add(QLatin1String(key), QJsonValue(*value));
    };
    out.add(QStringLiteral("uid"), uid_);
    out.add(QStringLiteral("token"), token_);
    text("username", username_);
    text("nickname", nickname_);
    text("portraiturl", portraiturl_);
    integer("isbindphone", isbindphone_);
    integer("isadult", isadult_);
    text("phone", phone_);
    integer("firstlogin", firstlogin_);
    integer("isreg", isreg_);
    text("realname", realname_);
    text("cardID", cardID_);
    // Goes out as its number, wxqq as 3, which is the form thirdBindTypeFromInt reads back.
    if (isbindwxqq_)
        out.add(QStringLiteral("isbindwxqq"), static_cast<int>(*isbindwxqq_));
    text("sign", sign_);
    integer("qjYunVerify", qjYunVerify_);
    std::vector<Json::OrderedObject> accounts;
    for (const auto& account : thirdAccountList_)
        accounts.push_back(account.encode());
    // A user whose list was missing on input gets an empty array here.
    out.add(QStringLiteral("thirdAccountList"), accounts);
    if (unsetPassword_)
        out.add(QStringLiteral("unsetPassword"), *unsetPassword_);
    text("createTime", createTime_);
    return out;
}

} // namespace qel
