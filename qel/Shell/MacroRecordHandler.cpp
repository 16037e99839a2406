/*
 * Checks the page's three macro messages for their required members and writes a diagnostic line
 * for each. The route table leads a message to its method, which either notes the missing
 * parameters and returns or describes the request. No state is kept between messages, so a stop is
 * noted whether or not a start came before it.
 */
#include "qel/Shell/MacroRecordHandler.h"

#include "qel/Platform/Diagnostics.h"
#include "qel/Platform/Json.h"
#include "qel/Shell/WebMessageData.h"
#include "qel/Web/Web2NativeMessageType.h"

namespace qel {

namespace {
// Shared by both start messages; holds nothing when the member cannot be read as text.
std::optional<QString> macroRecordUcid(const QJsonObject& data)
{
    return Json::asString(data.value(QLatin1String("macroRecordUcid")));
}
} // namespace

const Web2NativeMessageRoutes<MacroRecordHandler>& MacroRecordHandler::routes()
{
    using T = Web2NativeMessageType;
    static const Web2NativeMessageRoutes<MacroRecordHandler> table {
        { T::requestStartMacroRecord, &MacroRecordHandler::requestStartMacroRecord },
        { T::requestStartMacroCommand, &MacroRecordHandler::requestStartMacroCommand },
        { T::requestStopMacroCommand, &MacroRecordHandler::requestStopMacroCommand },
    };
    return table;
}

void MacroRecordHandler::requestStartMacroRecord(const Web2NativeMessage& message)
{
    const auto ucid = macroRecordUcid(WebMessageData::dictionary(message));
    if (!ucid) {
        Diagnostics::line(QStringLiteral("❌ 开始宏录制参数不完整"));
        return;
    }
    Diagnostics::line(QStringLiteral("🎬 开始宏录制: ") + quotedInput(*ucid));
}

void MacroRecordHandler::requestStartMacroCommand(const Web2NativeMessage& message)
{
    const QJsonObject data = WebMessageData::dictionary(message);
    const auto ucid = macroRecordUcid(data);
    const auto devices = WebMessageData::objectList(data.value(QLatin1String("deviceArr")));
    // The key must be spelled exactly as the page sends it; under another spelling the lookup
    // finds nothing and the request is refused.
    const auto count = Json::asInt(data.value(QLatin1String("cycleNumbe")));
    const auto interval = Json::asInt(data.value(QLatin1String("cycleInterval")));
    // The test is for presence, not size: an interval read as 0 still passes. One missing member
    // refuses the whole request.
    if (!devices || !ucid || !count || !interval) {
        Diagnostics::line(QStringLiteral("❌ 执行宏指令参数不完整"));
        return;
    }
    Diagnostics::line(QStringLiteral("▶️ 执行宏指令: ") + quotedInput(*ucid) + QStringLiteral(", 循环")
        + QString::number(*count) + QStringLiteral("次, 间隔") + QString::number(*interval) + QStringLiteral("秒"));
}

void MacroRecordHandler::requestStopMacroCommand(const Web2NativeMessage&)
{
    Diagnostics::line(QStringLiteral("⏹️ 停止执行宏指令"));
}

} // namespace qel
