/*
 * Builds the bundle from the process-wide singletons. Only the key-mapping dialogs are left at
 * their null default, which selects the modal ones.
 */
#include "qel/Home/StreamWindowServices.h"

#include "qel/Home/FileViewer.h"
#include "qel/Home/WindowActiveManager.h"
#include "qel/KeyMapping/Files/KeyMappingConfigManager.h"
#include "qel/Platform/NotificationCenter.h"
#include "qel/Services/SentryService.h"
#include "qel/Services/SettingsManager.h"
#include "qel/Streaming/CloudPhoneCommunicator.h"
#include "qel/Web/Native2WebMessageSender.h"

namespace qel {

StreamWindowServices StreamWindowServices::shared()
{
    // The values are matched to the fields by position, so this list must follow the struct's
    // field order.
    return { &CloudPhoneCommunicator::shared(), &SettingsManager::shared(), &NotificationCenter::shared(),
        &WindowActiveManager::shared(), &SentryService::shared(), &Native2WebMessageSender::shared(),
        [](const QString& path) { FileViewer::reveal(path); }, &KeyMappingConfigManager::shared() };
}

} // namespace qel
