/*
 * Loads the stored user again for each answer and keeps nothing between calls, so an ID and a
 * token asked for one after the other may come from different states of the store.
 */
#include "qel/Streaming/StoredUserIdentityProvider.h"

namespace qel {

StoredUserIdentityProvider::StoredUserIdentityProvider(WUVUserTool& userTool)
    : userTool_(userTool)
{
}

QString StoredUserIdentityProvider::userID() const
{
    const auto user = userTool_.storageManager().loadEncrypted(WUVUserTool::userDataFile());
    return user ? user->uid() : QString();
}

QString StoredUserIdentityProvider::userToken() const
{
    const auto user = userTool_.storageManager().loadEncrypted(WUVUserTool::userDataFile());
    return user ? user->sign().value_or(QString()) : QString();
}

} // namespace qel
