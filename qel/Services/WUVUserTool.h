#pragma once

#include "qel/Services/QJDomesticUser.h"
#include "qel/Services/SecureStorageManager.h"

#include <QString>

#include <functional>

namespace qel {

// The stored user: names its file, and announces sign-in and sign-out. Readers load
// a fresh record with storageManager().loadEncrypted(userDataFile()).
class WUVUserTool {
public:
    // Run at every sign-out, whether or not a stored user was removed (the streaming
    // facade releases its devices here; the application installs that on the shared tool).
    using SignedOutAction = std::function<void()>;

    WUVUserTool(SecureStorageManager& storageManager, SignedOutAction onSignedOut);
    static WUVUserTool& shared();
    void setSignedOutAction(SignedOutAction onSignedOut);

    SecureStorageManager& storageManager() const { return storageManager_; }
    static QString userDataFile() { return QStringLiteral("user_data.encrypted"); }

    // Posts "user_login" after a successful save.
    bool saveUser(const QJDomesticUser& user);
    // Posts "user_logout" when the stored file was deleted.
    bool logout();

private:
    SecureStorageManager& storageManager_;
    SignedOutAction onSignedOut_;
};

} // namespace qel
