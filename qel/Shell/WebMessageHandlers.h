#pragma once

#include "qel/Web/Web2NativeMessageType.h"

#include <QList>

#include <memory>

namespace qel {

class DebugChangeURLMessageHandler;
class Web2NativeMessageHandler;
class Web2NativeMessageProcessor;

// One handler object of a class, shared by the types of its table.
struct WebMessageHandlerEntry {
    std::shared_ptr<Web2NativeMessageHandler> handler;
    QList<Web2NativeMessageType> types;
};

// A handler of each class of the web interface's messages, in their fixed registration order.
QList<WebMessageHandlerEntry> makeWebMessageHandlers(const std::shared_ptr<DebugChangeURLMessageHandler>& debugHandler);

// Registers every handler of the web interface's messages, each for its types, in their fixed order.
void registerWebMessageHandlers(
    Web2NativeMessageProcessor& processor, const std::shared_ptr<DebugChangeURLMessageHandler>& debugHandler);

} // namespace qel
