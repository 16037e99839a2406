/*
 * Builds one handler per class and hands it to the processor once for each message type in that
 * class's routing table. The tables are the single source of the types, so a new route in a
 * handler needs no change here, while a new handler class needs an entry in
 * makeWebMessageHandlers. Apart from the debug handler, which the caller supplies, the handlers
 * are created afresh on each call.
 */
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

namespace qel {

namespace {
// The types come from the static table of the handler's class, so they don't depend on the object
// passed in.
template <typename Handler> WebMessageHandlerEntry entry(std::shared_ptr<Handler> handler)
{
    return { std::move(handler), Handler::routes().types() };
}
} // namespace

QList<WebMessageHandlerEntry> makeWebMessageHandlers(const std::shared_ptr<DebugChangeURLMessageHandler>& debugHandler)
{
    return {
        entry(std::make_shared<LogMessageHandler>()),
        entry(WindowMessageHandler::makeShared()),
        entry(std::make_shared<CloudphoneMessageHandler>(CloudphoneMessageHandler::Collaborators {
            LiveCloudphoneHandlerServices::shared(), Native2WebMessageSender::shared(), LocalImageServer::shared(),
            SettingsManager::shared(), WUVUserTool::shared() })),
        entry(std::make_shared<SettingMessageHandler>(SettingsManager::shared(), WUVUserTool::shared(),
            CloudPhoneCommunicator::shared(), Native2WebMessageSender::shared())),
        entry(std::make_shared<InstallMessageHandler>(
            CloudPhoneCommunicator::shared(), Native2WebMessageSender::shared())),
        entry(std::make_shared<DeviceApplicationHandler>()),
        entry(std::make_shared<MacroRecordHandler>()),
        entry(debugHandler),
    };
}

void registerWebMessageHandlers(
    Web2NativeMessageProcessor& processor, const std::shared_ptr<DebugChangeURLMessageHandler>& debugHandler)
{
    for (const WebMessageHandlerEntry& handler : makeWebMessageHandlers(debugHandler)) {
        // All types of an entry get the same object, so state set by one message, such as the file
        // chosen after openUpload, is there for a later startUpload.
        for (Web2NativeMessageType type : handler.types)
            processor.registerHandler(type, handler.handler);
    }
}

} // namespace qel
