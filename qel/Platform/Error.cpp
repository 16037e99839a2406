/*
 * Fills an error's fields and picks its user-facing text, building the generic one only on
 * request.
 */
#include "qel/Platform/Error.h"

namespace qel {

Error::Error(QString domain_, int code_, QString description_, QVariantMap userInfo_)
    : domain(std::move(domain_))
    , code(code_)
    , description(std::move(description_))
    , userInfo(std::move(userInfo_))
{
}

QString Error::localizedDescription() const
{
    if (!description.isEmpty())
        return description;
    // Domain "net" and code 7 end in "(net error 7.)".
    return QStringLiteral("The operation couldn’t be completed. (%1 error %2.)").arg(domain).arg(code);
}

} // namespace qel
