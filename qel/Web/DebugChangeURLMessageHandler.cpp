#include "qel/Web/DebugChangeURLMessageHandler.h"

#include "qel/Platform/Diagnostics.h"
#include "qel/Platform/Json.h"
#include "qel/Platform/MainQueue.h"
#include "qel/Web/NativeWebView.h"

namespace qel {

void DebugChangeURLMessageHandler::handle(const Web2NativeMessage& message)
{
    Diagnostics::line(QStringLiteral("debug-change-url"));
    const auto url = Json::asString(message.data.toObject().value(QLatin1String("url")));
    if (message.type != QLatin1String("debug-change-url") || !message.data.isObject() || !url || url->isEmpty()) {
        Diagnostics::line(QStringLiteral("❌ debug-change-url 缺少有效的 data.url"));
        return;
    }
    QPointer<NativeWebView> target = webView_;
    MainQueue::async([target, address = *url] {
        if (target)
            target->loadDebugAddress(address);
    });
}

} // namespace qel
