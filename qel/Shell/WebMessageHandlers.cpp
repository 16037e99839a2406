#include "qel/Shell/WebMessageHandlers.h"

#include "qel/Services/SettingsManager.h"
#include "qel/Services/WUVUserTool.h"
#include "qel/Shell/CloudphoneMessageHandler.h"
#include "qel/Shell/DeviceApplicationHandler.h"
#include "qel/Shell/InstallMessageHandler.h"
#include "qel/Shell/LiveCloudphoneHandlerServices.h"
#include "qel/Shell/LogMessageHandler.h"
#include "qel/Shell/MacroRecordHandler.h"
#include "qel/Shell/SettingMessageHandler.h"
#include "qel/Shell/WindowMessageHandler.h"
#include "qel/Streaming/CloudPhoneCommunicator.h"
#include "qel/Web/DebugChangeURLMessageHandler.h"
#include "qel/Web/LocalImageServer.h"
#include "qel/Web/Native2WebMessageSender.h"
#include "qel/Web/Web2NativeMessageProcessor.h"

#include <initializer_list>

namespace qel {

namespace {
void add(Web2NativeMessageProcessor& processor, const std::shared_ptr<Web2NativeMessageHandler>& handler,
    std::initializer_list<Web2NativeMessageType> types)
{
    for (Web2NativeMessageType type : types)
        processor.registerHandler(type, handler);
}
} // namespace

// One handler object per class, shared by its types, registered in this order. A class not
// written yet leaves its slot as a comment with its types: until its line replaces the comment,
// those types are reported as unhandled. A line reads, for example:
//   add(processor, std::make_shared<DeviceApplicationHandler>(), {T::requestDeivceApplication, ...});
void registerWebMessageHandlers(
    Web2NativeMessageProcessor& processor, const std::shared_ptr<DebugChangeURLMessageHandler>& debugHandler)
{
    using T = Web2NativeMessageType;
    add(processor, std::make_shared<LogMessageHandler>(), { T::writeLocalLog, T::requestUploadLog });
    add(processor, WindowMessageHandler::makeShared(),
        { T::windowMin, T::windowMax, T::windowNormal, T::windowClose, T::changeWndSize, T::showWindFrame,
            T::shieldTitleDbclick, T::requestCanOpenPrev, T::requestCanOpenMaxPrev, T::requestHasOpenPrev,
            T::startUpdate, T::downloadUpdate, T::openUpload, T::startUpload, T::closeUpload, T::requestUploadDelItem,
            T::openBrowser });
    add(processor,
        std::make_shared<CloudphoneMessageHandler>(CloudphoneMessageHandler::Collaborators {
            LiveCloudphoneHandlerServices::shared(), Native2WebMessageSender::shared(), LocalImageServer::shared(),
            SettingsManager::shared(), WUVUserTool::shared() }),
        { T::addCloundphone, T::updataToken, T::requestDeleteCloundphone, T::cloudphoneOpen, T::cloudphoneOpenAtExist,
            T::closeAllCloudphone, T::closeSelectCloudphone, T::moreCloudphoneOpen, T::batchRequestPreview,
            T::requestAdb, T::localPreviewPath, T::batchControl, T::batchControlStatus });
    add(processor,
        std::make_shared<SettingMessageHandler>(SettingsManager::shared(), WUVUserTool::shared(),
            CloudPhoneCommunicator::shared(), Native2WebMessageSender::shared()),
        { T::set, T::macGet });
    add(processor,
        std::make_shared<InstallMessageHandler>(CloudPhoneCommunicator::shared(), Native2WebMessageSender::shared()),
        { T::batchRequestInstall, T::queryTransfileTask });
    add(processor, std::make_shared<DeviceApplicationHandler>(),
        { T::requestDeivceApplication, T::controlDeivceApplication });
    add(processor, std::make_shared<MacroRecordHandler>(),
        { T::requestStartMacroRecord, T::requestStartMacroCommand, T::requestStopMacroCommand });
    add(processor, debugHandler, { T::debugChangeUrl });
}

} // namespace qel
