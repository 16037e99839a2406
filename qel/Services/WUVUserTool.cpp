/*
 * Saves and deletes the stored user record and announces the result. Each notification is posted
 * only after the storage step has succeeded, so an observer of the sign-in can already load the
 * new record.
 */
#include "qel/Services/WUVUserTool.h"

#include "qel/Platform/Diagnostics.h"
#include "qel/Platform/NotificationCenter.h"
#include "qel/Platform/NotificationName.h"

namespace qel {

WUVUserTool::WUVUserTool(SecureStorageManager& storageManager, SignedOutAction onSignedOut)
    : storageManager_(storageManager)
    , onSignedOut_(std::move(onSignedOut))
{
}

WUVUserTool& WUVUserTool::shared()
{
    // Starts with no sign-out action; until setSignedOutAction() installs one, logout() skips that
    // step.
    static WUVUserTool tool(SecureStorageManager::shared(), {});
    return tool;
}

void WUVUserTool::setSignedOutAction(SignedOutAction onSignedOut)
{
    onSignedOut_ = std::move(onSignedOut);
}

bool WUVUserTool::saveUser(const QJDomesticUser& user)
{
    if (!storageManager_.saveEncrypted(user, userDataFile())) {
        Diagnostics::line(QStringLiteral("用户数据保存失败"));
        return false;
    }
    Diagnostics::line(QStringLiteral("用户数据保存成功"));
    NotificationCenter::shared().post(NotificationName::userLogin);
    return true;
}

bool WUVUserTool::logout()
{
    const bool deleted = storageManager_.deleteFile(userDataFile());
    // Runs after the delete attempt but before its result is checked: a failed delete still runs
    // the action, then returns false without a notification.
    if (onSignedOut_)
        onSignedOut_();
    if (!deleted) {
        Diagnostics::line(QStringLiteral("用户登出失败"));
        return false;
    }
    Diagnostics::line(QStringLiteral("用户登出成功"));
    NotificationCenter::shared().post(NotificationName::userLogout);
    return true;
}

} // namespace qel
