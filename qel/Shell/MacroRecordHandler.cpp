#include "qel/Shell/MacroRecordHandler.h"

#include "qel/Platform/Diagnostics.h"
#include "qel/Platform/Json.h"
#include "qel/Shell/WebMessageData.h"
#include "qel/Web/Web2NativeMessageType.h"

namespace qel {

void MacroRecordHandler::handle(const Web2NativeMessage& message)
{
    const QJsonObject data = WebMessageData::dictionary(message);
    const auto ucid = Json::asString(data.value(QLatin1String("macroRecordUcid")));
    if (message.type == rawValue(Web2NativeMessageType::requestStartMacroRecord)) {
        if (!ucid) {
            Diagnostics::line(QStringLiteral("❌ 开始宏录制参数不完整"));
            return;
        }
        Diagnostics::line(QStringLiteral("🎬 开始宏录制: ") + quotedInput(*ucid));
    } else if (message.type == rawValue(Web2NativeMessageType::requestStartMacroCommand)) {
        const auto devices = WebMessageData::objectList(data.value(QLatin1String("deviceArr")));
        const auto count = Json::asInt(data.value(QLatin1String("cycleNumbe")));
        const auto interval = Json::asInt(data.value(QLatin1String("cycleInterval")));
        if (!devices || !ucid || !count || !interval) {
            Diagnostics::line(QStringLiteral("❌ 执行宏指令参数不完整"));
            return;
        }
        Diagnostics::line(QStringLiteral("▶️ 执行宏指令: ") + quotedInput(*ucid) + QStringLiteral(", 循环")
            + QString::number(*count) + QStringLiteral("次, 间隔") + QString::number(*interval) + QStringLiteral("秒"));
    } else if (message.type == rawValue(Web2NativeMessageType::requestStopMacroCommand)) {
        Diagnostics::line(QStringLiteral("⏹️ 停止执行宏指令"));
    }
}

} // namespace qel
