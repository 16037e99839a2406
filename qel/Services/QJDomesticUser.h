/*
 * Holds one user record between reading and writing. A first instance comes from decode or
 * fromJson, as the default constructor is private; callers then read members through getters,
 * replace all but the uid and token through setters, and get JSON of the current values from
 * encode or toJson.
 */
#pragma once

#include "qel/Platform/Json.h"
#include "qel/Services/QJDomesticUserThirdAccount.h"

#include <QByteArray>
#include <QJsonValue>
#include <QString>

#include <optional>
#include <vector>

namespace qel {

// The signed-in user as the web interface describes it. Every instance comes from
// decoding its JSON object; members the client does not interpret are carried and
// written back exactly as received.
class QJDomesticUser {
public:
    // The values are the numbers used in the JSON, and wxqq is the sum of the other two, 1 + 2 =
    // 3. A further value also needs the upper bound in thirdBindTypeFromInt raised.
    enum class ThirdBindType : int { none = 0, wx = 1, qq = 2, wxqq = 3 };
    // Gives nothing for a number outside 0 to 3.
    static std::optional<ThirdBindType> thirdBindTypeFromInt(qint64 value);

    // Strict: "uid" and "token" must be strings; other members may be missing or null
    // (absent), any other wrong type or an out-of-range enumeration fails the whole record.
    static std::optional<QJDomesticUser> decode(const QJsonValue& value, QString* error = nullptr);
    // JSON text of one object; an invalid text fails like a wrong value.
    static std::optional<QJDomesticUser> fromJson(const QByteArray& text, QString* error = nullptr);

    // Present members only, in coding-key order; "thirdAccountList" always.
    Json::OrderedObject encode() const;
    QByteArray toJson() const { return encode().toJson(); }

    // These two have no setter; changing them takes the assignment of a whole user. Like the other
    // getters, they return references into this object, which must not outlive it.
    const QString& uid() const { return uid_; }
    const QString& token() const { return token_; }

    const std::optional<QString>& sign() const { return sign_; }
    // For the optional members, setting nothing drops the key from the next encode, while an empty
    // string counts as present and is written as "".
    void setSign(std::optional<QString> value) { sign_ = std::move(value); }
    const std::optional<QString>& username() const { return username_; }
    void setUsername(std::optional<QString> value) { username_ = std::move(value); }
    const std::optional<QString>& nickname() const { return nickname_; }
    void setNickname(std::optional<QString> value) { nickname_ = std::move(value); }
    const std::optional<QString>& portraiturl() const { return portraiturl_; }
    void setPortraiturl(std::optional<QString> value) { portraiturl_ = std::move(value); }
    const std::optional<qint64>& isbindphone() const { return isbindphone_; }
    // The integer members are stored as given, without a range check.
    void setIsbindphone(std::optional<qint64> value) { isbindphone_ = value; }
    const std::optional<qint64>& isadult() const { return isadult_; }
    void setIsadult(std::optional<qint64> value) { isadult_ = value; }
    const std::optional<QString>& phone() const { return phone_; }
    void setPhone(std::optional<QString> value) { phone_ = std::move(value); }
    const std::optional<qint64>& firstlogin() const { return firstlogin_; }
    void setFirstlogin(std::optional<qint64> value) { firstlogin_ = value; }
    const std::optional<qint64>& isreg() const { return isreg_; }
    void setIsreg(std::optional<qint64> value) { isreg_ = value; }
    const std::optional<QString>& realname() const { return realname_; }
    void setRealname(std::optional<QString> value) { realname_ = std::move(value); }
    const std::optional<QString>& cardID() const { return cardID_; }
    void setCardID(std::optional<QString> value) { cardID_ = std::move(value); }
    const std::optional<ThirdBindType>& isbindwxqq() const { return isbindwxqq_; }
    // Takes the enumeration, so a raw number has to pass through thirdBindTypeFromInt first.
    void setIsbindwxqq(std::optional<ThirdBindType> value) { isbindwxqq_ = value; }
    const std::optional<qint64>& qjYunVerify() const { return qjYunVerify_; }
    void setQjYunVerify(std::optional<qint64> value) { qjYunVerify_ = value; }
    const std::vector<QJDomesticUserThirdAccount>& thirdAccountList() const { return thirdAccountList_; }
    // Replaces the whole list. encode keeps the order of its elements.
    void setThirdAccountList(std::vector<QJDomesticUserThirdAccount> value) { thirdAccountList_ = std::move(value); }
    const std::optional<bool>& unsetPassword() const { return unsetPassword_; }
    void setUnsetPassword(std::optional<bool> value) { unsetPassword_ = value; }
    const std::optional<QString>& createTime() const { return createTime_; }
    void setCreateTime(std::optional<QString> value) { createTime_ = std::move(value); }

    // Compares every member, the token and the order of linked accounts included; an absent string
    // differs from an empty one.
    bool operator==(const QJDomesticUser&) const = default;

private:
    // Private so that outside code cannot make a user that lacks a decoded uid and token; decode
    // starts from this empty state and fills it.
    QJDomesticUser() = default;

    QString uid_;
    QString token_;
    std::optional<QString> sign_;
    std::optional<QString> username_;
    std::optional<QString> nickname_;
    std::optional<QString> portraiturl_;
    std::optional<qint64> isbindphone_;
    std::optional<qint64> isadult_;
    std::optional<QString> phone_;
    std::optional<qint64> firstlogin_;
    std::optional<qint64> isreg_;
    std::optional<QString> realname_;
    std::optional<QString> cardID_;
    std::optional<ThirdBindType> isbindwxqq_;
    std::optional<qint64> qjYunVerify_;
    // Not optional, so a missing, null or empty list all end up as an empty vector.
    std::vector<QJDomesticUserThirdAccount> thirdAccountList_;
    std::optional<bool> unsetPassword_;
    std::optional<QString> createTime_;
};

} // namespace qel
