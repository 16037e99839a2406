#pragma once

#include "qel/Web/Web2NativeMessageHandler.h"

namespace qel {

// "request-start-macro-record", "request-start-macro-command" and "request-stop-macro-command":
// accepted and noted only; no reply, no device touched. Main thread.
class MacroRecordHandler : public Web2NativeMessageHandler {
public:
    void handle(const Web2NativeMessage& message) override;
};

} // namespace qel
