#pragma once

#include <memory>

namespace qel {

class DebugChangeURLMessageHandler;
class Web2NativeMessageProcessor;

// Registers every handler of the web interface's messages, in their fixed order.
void registerWebMessageHandlers(
    Web2NativeMessageProcessor& processor, const std::shared_ptr<DebugChangeURLMessageHandler>& debugHandler);

} // namespace qel
