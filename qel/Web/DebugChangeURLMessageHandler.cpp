/*
 * Takes the address out of a debug-change-url message and passes it to the current web view on a
 * later turn of the main queue. A message that the route table does not accept and one without a
 * usable address end in the same diagnostics line.
 */
#include "qel/Web/DebugChangeURLMessageHandler.h"

#include "qel/Platform/Diagnostics.h"
#include "qel/Platform/Json.h"
#include "qel/Platform/MainQueue.h"
#include "qel/Web/NativeWebView.h"

namespace qel {

const Web2NativeMessageRoutes<DebugChangeURLMessageHandler>& DebugChangeURLMessageHandler::routes()
{
    static const Web2NativeMessageRoutes<DebugChangeURLMessageHandler> table {
        { Web2NativeMessageType::debugChangeUrl, &DebugChangeURLMessageHandler::debugChangeUrl },
    };
    return table;
}

void DebugChangeURLMessageHandler::handle(const Web2NativeMessage& message)
{
    Diagnostics::line(QStringLiteral("debug-change-url"));
    if (!routes().follow(*this, message))
        reportMissingUrl();
}

void DebugChangeURLMessageHandler::debugChangeUrl(const Web2NativeMessage& message)
{
    const auto url = Json::asString(message.data.toObject().value(QLatin1String("url")));
    if (!message.data.isObject() || !url || url->isEmpty()) {
        reportMissingUrl();
        return;
    }
    // The view is held weakly, because it can be destroyed between queuing and running; the load
    // is then dropped silently.
    QPointer<NativeWebView> target = webView_;
    MainQueue::async([target, address = *url] {
        if (target)
            target->loadDebugAddress(address);
    });
}

void DebugChangeURLMessageHandler::reportMissingUrl()
{
    Diagnostics::line(QStringLiteral("❌ debug-change-url 缺少有效的 data.url"));
}

} // namespace qel
