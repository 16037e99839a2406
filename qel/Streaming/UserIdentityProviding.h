#pragma once

#include <QString>

namespace qel {

// The source of the signed-in user's identity for the streaming SDK. Asked afresh at every
// device add and token refresh; an empty answer is used as it is.
class UserIdentityProviding {
public:
    virtual ~UserIdentityProviding() = default;
    virtual QString userID() const = 0;
    virtual QString userToken() const = 0;
};

} // namespace qel
