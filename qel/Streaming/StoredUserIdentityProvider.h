#pragma once

#include "qel/Services/WUVUserTool.h"
#include "qel/Streaming/UserIdentityProviding.h"

namespace qel {

// The stored user as the SDK's identity: its "uid" and "sign", read from the encrypted store
// at every call; empty texts when no user is stored or it has no "sign".
class StoredUserIdentityProvider : public UserIdentityProviding {
public:
    explicit StoredUserIdentityProvider(WUVUserTool& userTool);

    QString userID() const override;
    QString userToken() const override;

private:
    WUVUserTool& userTool_;
};

} // namespace qel
