#pragma once

#include "qel/Platform/Json.h"

#include <QJsonValue>
#include <QString>

#include <optional>

namespace qel {

// An account of another service linked to the signed-in user; carried as received.
class QJDomesticUserThirdAccount {
public:
    enum class QJDomesticUserThirdAccountType { WX, QQ };

    // Exactly "WX" or "QQ"; any other text (lower case included) is nothing.
    static std::optional<QJDomesticUserThirdAccountType> typeFromText(const QString& text);
    static QString typeText(QJDomesticUserThirdAccountType type);

    // Strict: missing or null members are absent, a wrong type or an unknown account type fails.
    static std::optional<QJDomesticUserThirdAccount> decode(const QJsonValue& value, QString* error = nullptr);
    // Present members only, in coding-key order.
    Json::OrderedObject encode() const;

    const std::optional<QJDomesticUserThirdAccountType>& thirdAccountType() const { return thirdAccountType_; }
    const std::optional<QString>& thirdAccountNickName() const { return thirdAccountNickName_; }
    const std::optional<QString>& thirdAccountPortrait() const { return thirdAccountPortrait_; }

    bool operator==(const QJDomesticUserThirdAccount&) const = default;

private:
    QJDomesticUserThirdAccount() = default;

    std::optional<QJDomesticUserThirdAccountType> thirdAccountType_;
    std::optional<QString> thirdAccountNickName_;
    std::optional<QString> thirdAccountPortrait_;
};

} // namespace qel
