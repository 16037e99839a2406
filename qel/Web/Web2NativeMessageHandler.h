#pragma once

#include "qel/Web/Web2NativeMessage.h"

namespace qel {

// What every handler of the web interface's messages implements. Called on the main thread.
class Web2NativeMessageHandler {
public:
    virtual ~Web2NativeMessageHandler() = default;
    virtual void handle(const Web2NativeMessage& message) = 0;
};

} // namespace qel
