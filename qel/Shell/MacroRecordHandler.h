#pragma once

#include "qel/Web/Web2NativeMessageRoutes.h"

namespace qel {

// "request-start-macro-record", "request-start-macro-command" and "request-stop-macro-command":
// accepted and noted only; no reply, no device touched. Main thread.
class MacroRecordHandler : public RoutedWeb2NativeMessageHandler<MacroRecordHandler> {
public:
    static const Web2NativeMessageRoutes<MacroRecordHandler>& routes();

private:
    void requestStartMacroRecord(const Web2NativeMessage& message);
    void requestStartMacroCommand(const Web2NativeMessage& message);
    void requestStopMacroCommand(const Web2NativeMessage& message);
};

} // namespace qel
