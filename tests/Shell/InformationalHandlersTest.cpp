/*
 * Feeds a table of web messages to the device application handler and the macro handler and checks
 * exactly which diagnostic lines come out. Each row gives a message type, its data and the one
 * line expected, or none. Both handlers receive every row, so a row also shows that the handler it
 * is not meant for stays silent. The handlers live through the whole loop, while the capture of
 * lines is made anew for each row.
 */
#include "qel/Platform/Diagnostics.h"
#include "qel/Platform/Json.h"
#include "qel/Shell/DeviceApplicationHandler.h"
#include "qel/Shell/MacroRecordHandler.h"
#include "tests/support/TestSupport.h"

#include <QJsonArray>
#include <QJsonObject>

#include <gtest/gtest.h>

using namespace qel;

namespace {

struct Case {
    const char* type;
    QJsonValue data;
    // The one line written, or none.
    std::optional<QString> line;
};

Web2NativeMessage message(const Case& c)
{
    Web2NativeMessage m;
    m.type = c.type;
    m.data = c.data;
    return m;
}

// Starts from a complete macro command, then applies the changes and last the removals, so a key
// named in both ends up absent. Adding "cycleNumber" and removing "cycleNumbe" gives data that the
// table expects to be refused, because the handler goes by the key as spelled in the base object.
QJsonObject command(const QJsonObject& changes, const QStringList& removed = {})
{
    QJsonObject data { { "deviceArr", QJsonArray { QJsonObject { { "deviceId", 1 } } } }, { "macroRecordUcid", "m-1" },
        { "cycleNumbe", 3 }, { "cycleInterval", 5 } };
    for (auto it = changes.begin(); it != changes.end(); ++it)
        data.insert(it.key(), it.value());
    for (const QString& key : removed)
        data.remove(key);
    return data;
}

TEST(InformationalHandlers, AcceptAndNoteTheirMessages)
{
    const QJsonArray devices { QJsonObject { { "deviceId", 1 } } };
    // Types 0 to 3 each have their own text. The numbers just outside, -1 and 4, are well formed
    // but write nothing, whereas a type sent as text or a device list holding a plain number
    // counts as incomplete. An empty device list is still accepted.
    const std::vector<Case> cases {
        { "request-deivce-application", QJsonObject {}, QString("📋 请求获取设备应用列表") },
        { "request-deivce-application", QJsonValue("anything"), QString("📋 请求获取设备应用列表") },
        { "control-deivce-application", QJsonObject { { "devices", devices }, { "type", 0 } },
            QString("🎮 控制设备应用: 停止") },
        { "control-deivce-application", QJsonObject { { "devices", devices }, { "type", 1 } },
            QString("🎮 控制设备应用: 启动") },
        { "control-deivce-application", QJsonObject { { "devices", QJsonArray {} }, { "type", 2 } },
            QString("🎮 控制设备应用: 卸载") },
        { "control-deivce-application", QJsonObject { { "devices", devices }, { "type", 3 } },
            QString("🎮 控制设备应用: 截图") },
        { "control-deivce-application", QJsonObject { { "devices", devices }, { "type", 4 } }, std::nullopt },
        { "control-deivce-application", QJsonObject { { "devices", devices }, { "type", -1 } }, std::nullopt },
        { "control-deivce-application", QJsonObject { { "devices", devices }, { "type", "3" } },
            QString("❌ 控制设备应用参数不完整") },
        { "control-deivce-application", QJsonObject { { "devices", QJsonArray { 1 } }, { "type", 3 } },
            QString("❌ 控制设备应用参数不完整") },
        { "control-deivce-application", QJsonObject { { "type", 3 } }, QString("❌ 控制设备应用参数不完整") },
        { "request-start-macro-record", QJsonObject { { "macroRecordUcid", "m-9" } }, QString("🎬 开始宏录制: m-9") },
        { "request-start-macro-record", QJsonObject { { "macroRecordUcid", 9 } }, QString("❌ 开始宏录制参数不完整") },
        { "request-start-macro-command", command({}), QString("▶️ 执行宏指令: m-1, 循环3次, 间隔5秒") },
        { "request-start-macro-command", command({ { "macroRecordUcid", "%1%2" } }),
            QString("▶️ 执行宏指令: %1%2, 循环3次, 间隔5秒") },
        { "request-start-macro-command", command({ { "cycleNumber", 3 } }, { "cycleNumbe" }),
            QString("❌ 执行宏指令参数不完整") },
        { "request-start-macro-command", command({ { "cycleInterval", 1.5 } }), QString("❌ 执行宏指令参数不完整") },
        { "request-start-macro-command", command({}, { "deviceArr" }), QString("❌ 执行宏指令参数不完整") },
        { "request-start-macro-command", command({}, { "macroRecordUcid" }), QString("❌ 执行宏指令参数不完整") },
        { "request-stop-macro-command", QJsonObject {}, QString("⏹️ 停止执行宏指令") },
        { "request-stop-macro-command", QJsonValue(QJsonValue::Null), QString("⏹️ 停止执行宏指令") },
    };
    DeviceApplicationHandler applications;
    MacroRecordHandler macros;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.type) + " " + Json::compact(c.data).toStdString());
        // Must exist before the handlers run and end with the row, so that it holds this row's
        // lines alone.
        Diagnostics::Capture capture;
        applications.handle(message(c));
        macros.handle(message(c));
        // Compares the whole list, so a repeated line or one from the other handler fails the row
        // too.
        EXPECT_EQ(capture.lines(), c.line ? QStringList { *c.line } : QStringList {});
    }
}

} // namespace
