#include "qel/Streaming/CloudPhoneCommunicator.h"

#include "qel/Platform/Diagnostics.h"

namespace qel {

std::optional<QString> CloudPhoneCommunicator::inputSyncMainDeviceID() const
{
    std::lock_guard lock(mutex_);
    return inputSyncMainDeviceID_;
}

bool CloudPhoneCommunicator::isInputSyncEnabled() const
{
    std::lock_guard lock(mutex_);
    return isInputSyncEnabled_;
}

void CloudPhoneCommunicator::stopInputSync()
{
    releaseSyncTouches();
    {
        std::lock_guard lock(mutex_);
        ++inputSyncGeneration_;
        inputSyncMainDeviceID_.reset();
        inputSyncDeviceIDs_.clear();
        isInputSyncEnabled_ = false;
    }
    Diagnostics::line(QStringLiteral("批量输入同步已关闭"));
}

// Lifts held touches on every registered member of a running group.
void CloudPhoneCommunicator::releaseSyncTouches()
{
    std::vector<std::shared_ptr<QJDevice>> members;
    {
        std::lock_guard lock(mutex_);
        if (!isInputSyncEnabled_)
            return;
        QSet<QString> keys = inputSyncDeviceIDs_;
        if (inputSyncMainDeviceID_)
            keys.insert(*inputSyncMainDeviceID_);
        for (const QString& key : keys) {
            if (auto device = deviceMap_.value(key))
                members.push_back(device);
        }
    }
    for (const auto& device : members)
        device->touchEnd();
}

} // namespace qel
