/*
 * Checks the page's two device-application messages and writes a log line for them. Both methods
 * are reached through the static route table and share no state. The control message is read in
 * steps: first its fields, then the range of its command number, then the name for the log.
 */
#include "qel/Shell/DeviceApplicationHandler.h"

#include "qel/Platform/Diagnostics.h"
#include "qel/Platform/Json.h"
#include "qel/Shell/WebMessageData.h"
#include "qel/Web/Web2NativeMessageType.h"

#include <array>

namespace qel {

namespace {
// Names of the application commands 0...3: stop, start, uninstall, screenshot.
const std::array<QString, 4> commandNames
    = { QStringLiteral("停止"), QStringLiteral("启动"), QStringLiteral("卸载"), QStringLiteral("截图") };
} // namespace

const Web2NativeMessageRoutes<DeviceApplicationHandler>& DeviceApplicationHandler::routes()
{
    using T = Web2NativeMessageType;
    static const Web2NativeMessageRoutes<DeviceApplicationHandler> table {
        { T::requestDeivceApplication, &DeviceApplicationHandler::requestDeivceApplication },
        { T::controlDeivceApplication, &DeviceApplicationHandler::controlDeivceApplication },
    };
    return table;
}

void DeviceApplicationHandler::requestDeivceApplication(const Web2NativeMessage&)
{
    Diagnostics::line(QStringLiteral("📋 请求获取设备应用列表"));
}

void DeviceApplicationHandler::controlDeivceApplication(const Web2NativeMessage& message)
{
    const QJsonObject data = WebMessageData::dictionary(message);
    const auto devices = WebMessageData::objectList(data.value(QLatin1String("devices")));
    const auto type = Json::asInt(data.value(QLatin1String("type")));
    // The device list must be well formed, although only the command goes into the log line.
    if (!devices || !type) {
        Diagnostics::line(QStringLiteral("❌ 控制设备应用参数不完整"));
        return;
    }
    // Guards the array access below: 3 is the last valid index, while -1 or 4 returns without a
    // log line.
    if (*type < 0 || *type >= qint64(commandNames.size()))
        return;
    Diagnostics::line(QStringLiteral("🎮 控制设备应用: ") + commandNames[size_t(*type)]);
}

} // namespace qel
