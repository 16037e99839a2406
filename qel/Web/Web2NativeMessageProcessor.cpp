/*
 * Routes messages from the page to native handlers. Both process() forms parse into a message and
 * pass it to dispatch(), which looks up its type string and calls the handlers synchronously, one
 * after another; a bad message is logged and dropped.
 */
#include "qel/Web/Web2NativeMessageProcessor.h"

#include "qel/Platform/Diagnostics.h"
#include "qel/Platform/Json.h"

namespace qel {

namespace {
// The page's messages carry tokens and user data: a failure shows only the size.
void reportParseFailure(qsizetype bytes)
{
    Diagnostics::line(QStringLiteral("❌ 消息解析失败: (%1 bytes)").arg(bytes));
}
} // namespace

Web2NativeMessageProcessor& Web2NativeMessageProcessor::shared()
{
    static Web2NativeMessageProcessor instance;
    return instance;
}

void Web2NativeMessageProcessor::registerHandler(
    Web2NativeMessageType type, std::shared_ptr<Web2NativeMessageHandler> handler)
{
    // Nothing checks for duplicates: a handler registered twice for a type is called twice per
    // message.
    handlers_[rawValue(type)].append(std::move(handler));
}

void Web2NativeMessageProcessor::process(const QString& jsonString)
{
    if (auto message = Web2NativeMessage::fromJsonString(jsonString)) {
        dispatch(*message);
        return;
    }
    // Counted in UTF-8 bytes, not characters, so a single Chinese character usually adds three.
    reportParseFailure(jsonString.toUtf8().size());
}

void Web2NativeMessageProcessor::process(const QJsonObject& dictionary)
{
    if (auto message = Web2NativeMessage::fromDictionary(dictionary)) {
        dispatch(*message);
        return;
    }
    reportParseFailure(Json::compact(dictionary).size());
}

void Web2NativeMessageProcessor::dispatch(const Web2NativeMessage& message)
{
    const auto found = handlers_.constFind(message.type);
    // An unknown type is not an error for the page; it is logged and no reply is sent from here.
    if (found == handlers_.constEnd()) {
        Diagnostics::line(DiagnosticsLine("⚠️ 未找到类型 ").quoted(message.type) << " 的处理器");
        return;
    }
    Diagnostics::line(DiagnosticsLine("type类型 ").quoted(message.type) << " 的处理器");
    // A copy: a handler that registers another must not change the walk under way.
    const HandlerList handlers = found.value();
    for (const auto& handler : handlers)
        handler->handle(message);
}

} // namespace qel
