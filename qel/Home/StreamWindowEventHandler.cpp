/*
 * Turns the callbacks of a streaming device into log lines and, for some of them, into calls on
 * the window. Orientation, keyboard state, copied text, network delay and the first video frame
 * reach the window; the other events only leave lines. Window calls are queued through onWindow,
 * except for the first frame, which is passed on directly. Loosely typed input, such as the
 * network map or a notice's JSON, is read through helpers that fall back to a default. The
 * handlers keep no state but their weak window pointer, so events do not depend on earlier ones.
 */
#include "qel/Home/StreamWindowEventHandler.h"

#include "qel/Home/AspectRatioWindowController.h"
#include "qel/Platform/DecimalText.h"
#include "qel/Platform/Diagnostics.h"
#include "qel/Platform/Json.h"
#include "qel/Platform/MainQueue.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

#include <algorithm>

namespace qel {

namespace {

// Both handlers put this name on their lines, so ".callback." against ".callback.rt." is what
// tells them apart.
const QString typeName = QStringLiteral("AspectRatioWindowController");

// The error and connection lines of both handlers; `callback` is ".callback." or ".callback.rt.".
void errorLine(const QString& callback, const QString& device, qint64 code)
{
    Diagnostics::line(typeName + callback + QStringLiteral("didEncounterError,device:") + device
        + QStringLiteral(",code:") + QString::number(code));
}

void connectionLine(const QString& callback, const QString& device, qint64 state, const std::optional<QString>& message)
{
    // A missing message is written as the word nil and passes through quotedInput like a real one,
    // so the line looks the same as for a message that reads "nil".
    Diagnostics::line(typeName + callback + QStringLiteral("didUpdateConnection,device:") + device
        + QStringLiteral(",state:") + QString::number(state) + QStringLiteral(",message:")
        + quotedInput(message.value_or(QStringLiteral("nil"))));
}

// QVariantMap iterates in key order, so equal reports give equal lines: rtt 35 and fps 30 become
// ["fps": 30, "rtt": 35], and an empty map becomes []. Key and value go into one arg call, so a
// "%2" inside a key is not taken for a place marker.
QString describe(const QVariantMap& map)
{
    QStringList pairs;
    for (auto it = map.cbegin(); it != map.cend(); ++it)
        pairs << QStringLiteral("\"%1\": %2").arg(it.key(), it.value().toString());
    return QLatin1Char('[') + pairs.join(QStringLiteral(", ")) + QLatin1Char(']');
}

// Goes by the stored type, not by whether QVariant could convert the value. A bool, the text "35"
// and the double 35.0 are therefore all refused.
bool isInteger(const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::Short:
    case QMetaType::UShort:
        return true;
    default:
        return false;
    }
}

qint64 integerOrZero(const QVariantMap& map, const QString& key)
{
    // A missing key yields an invalid QVariant, which isInteger refuses, so absent and wrongly
    // typed values both end as 0.
    const QVariant value = map.value(key);
    return isInteger(value) ? value.toLongLong() : 0;
}

// Takes floating-point values as well as integers, so 2 and 2.5 are both read; text still gives 0.
double numberOrZero(const QVariantMap& map, const QString& key)
{
    const QVariant value = map.value(key);
    if (isInteger(value) || value.typeId() == QMetaType::Double || value.typeId() == QMetaType::Float)
        return value.toDouble();
    return 0;
}

// The phone's notice: JSON text of an object with "type" and "desc". Its lines go to the system
// log too; the restart and start-up hints only to standard output.
void logNotice(const QString& id, const std::optional<QString>& message)
{
    // A missing message and an empty one are reported alike, and neither reaches the parser.
    if (!message || message->isEmpty()) {
        Diagnostics::systemLogLine(QStringLiteral("收到来自设备 ") + id + QStringLiteral(" 的空通知"));
        return;
    }
    const QByteArray data = message->toUtf8();
    const std::optional<QJsonValue> parsed = Json::parse(data);
    if (!parsed) {
        // Json::parse gives only a value or nothing, so the text is parsed a second time, on this
        // failure path alone, to obtain an error description for the line.
        QJsonParseError error;
        QJsonDocument::fromJson(data, &error);
        Diagnostics::systemLogLine(QStringLiteral("解析设备 ") + id + QStringLiteral(" 的通知失败: ")
            + error.errorString() + QStringLiteral("，原始内容: ") + quotedInput(*message));
        return;
    }
    // Valid JSON can also be an array or a bare value, which has no "type" or "desc" to read.
    if (!parsed->isObject()) {
        Diagnostics::systemLogLine(
            QStringLiteral("设备 ") + id + QStringLiteral(" 的通知JSON格式不正确: ") + quotedInput(*message));
        return;
    }
    const QJsonObject notice = parsed->toObject();
    // The fallback -1 matches neither hint below, so a notice without a type is logged and nothing
    // more.
    const qint64 type = Json::intOr(notice, QStringLiteral("type"), -1);
    const QString desc = Json::stringOr(notice, QStringLiteral("desc"), QStringLiteral("未知通知"));
    Diagnostics::systemLogLine(QStringLiteral("收到设备 ") + id + QStringLiteral(" 的通知 - 类型: ")
        + QString::number(type) + QStringLiteral(", 描述: ") + quotedInput(desc));
    if (type == 6)
        Diagnostics::line(QStringLiteral("重启中，请稍后重新连接设备"));
    else if (type == 11)
        Diagnostics::line(QStringLiteral("系统初始化中,请稍后再连"));
}

// Runs on the main queue while the window lives.
void onWindow(
    const QPointer<AspectRatioWindowController>& window, std::function<void(AspectRatioWindowController&)> work)
{
    // The pointer is tested when the block runs, not when it is queued, so work for a window that
    // has gone in the meantime is dropped. The work runs after the callback may have returned; it
    // must hold copies of what it needs, not references to the callback's arguments.
    MainQueue::async([window, work = std::move(work)] {
        if (window)
            work(*window);
    });
}

} // namespace

QString reasonName(CloudPhoneCommunicator::TerminatedReason reason)
{
    using Reason = CloudPhoneCommunicator::TerminatedReason;
    switch (reason) {
    // Leaves the switch, so this case shares the final return with values outside the enumeration.
    case Reason::unknown:
        break;
    case Reason::duplicatedChannel:
        return QStringLiteral("duplicatedChannel");
    case Reason::invalidAuthorization:
        return QStringLiteral("invalidAuthorization");
    case Reason::restartingUnavailable:
        return QStringLiteral("restartingUnavailable");
    case Reason::occupied:
        return QStringLiteral("occupied");
    }
    return QStringLiteral("unknown");
}

QString reasonName(CloudPhoneCommunicator::DeviceTimeoutReason reason)
{
    // Only stream is tested for; any other value reads "inactivity".
    return reason == CloudPhoneCommunicator::DeviceTimeoutReason::stream ? QStringLiteral("stream")
                                                                         : QStringLiteral("inactivity");
}

QString describe(const CloudPhoneCommunicator::DeviceKeyboardState& state)
{
    // Quotes keep a present but empty text, shown as "", apart from a missing one, shown as nil
    // without quotes.
    const auto text = [](const std::optional<QString>& value) {
        return value ? QLatin1Char('"') + *value + QLatin1Char('"') : QStringLiteral("nil");
    };
    const auto number
        = [](const std::optional<qint64>& value) { return value ? QString::number(*value) : QStringLiteral("nil"); };
    const auto flag = [](bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); };
    // All eight values go into a single arg call. With chained calls, a "%7" inside the device's
    // own text would be replaced by a later value.
    return QStringLiteral("DeviceKeyboardState(imeActive: %1, show: %2, type: %3, action: %4, description: %5, "
                          "imeIsActive: %6, inputType: %7, imeOptions: %8)")
        .arg(flag(state.imeActive), flag(state.show), text(state.type), text(state.action), text(state.description),
            state.imeIsActive ? flag(*state.imeIsActive) : QStringLiteral("nil"), number(state.inputType),
            number(state.imeOptions));
}

int networkDelayForReport(const QVariantMap& networkInfo)
{
    // The clamp works on the 64-bit value before it is narrowed to int, so 5000000000 becomes 999
    // instead of wrapping round; -3 becomes 0.
    return int(std::clamp<qint64>(integerOrZero(networkInfo, QStringLiteral("rtt")), 0, 999));
}

StreamWindowEventHandler::StreamWindowEventHandler(AspectRatioWindowController* window)
    : window_(window)
{
}

void StreamWindowEventHandler::didLoseControl(const QString& device, CloudPhoneCommunicator::TerminatedReason reason)
{
    Diagnostics::line(typeName + QStringLiteral(".callback.didLoseControl,device:") + device
        + QStringLiteral(",reason:") + reasonName(reason));
}

void StreamWindowEventHandler::didAdd(const QString& device, bool successfully)
{
    Diagnostics::line(typeName + QStringLiteral(".callback.didAdd,device:") + device + QStringLiteral(",successfully:")
        + (successfully ? QStringLiteral("true") : QStringLiteral("false")));
}

void StreamWindowEventHandler::didEncounterError(const QString& device, int code)
{
    errorLine(QStringLiteral(".callback."), device, code);
}

void StreamWindowEventHandler::didUpdateConnection(
    const QString& device, int state, const std::optional<QString>& message)
{
    connectionLine(QStringLiteral(".callback."), device, state, message);
}

void StreamWindowEventHandler::didUpdateScreenSize(const QString& device, const QSizeF& newSize)
{
    // The window keeps its own size: it follows the phone's rotation, not its screen size.
    Diagnostics::line(typeName + QStringLiteral(".callback.didUpdateScreenSize,device:") + device
        + QStringLiteral(",newSize:(%1, %2)").arg(decimalText(newSize.width()), decimalText(newSize.height())));
}

void StreamWindowEventHandler::didUpdateOrientation(const QString& device, int rotatedType)
{
    // The device name is captured by copy, since the reference passed in need not outlive this
    // call.
    onWindow(window_,
        [device, rotatedType](AspectRatioWindowController& window) { window.handleOrientation(device, rotatedType); });
}

void StreamWindowEventHandler::didUpdateKeyboardState(
    const QString& device, const CloudPhoneCommunicator::DeviceKeyboardState& newState)
{
    // Only this flag matters to the window, so it alone is copied into the queued work; the full
    // state appears just in the line.
    const bool imeActive = newState.imeActive;
    Diagnostics::line(QStringLiteral("callback.didUpdateKeyboardState,device:") + device + QStringLiteral(",newState:")
        + describe(newState));
    onWindow(window_, [imeActive](AspectRatioWindowController& window) { window.handleKeyboardState(imeActive); });
}

void StreamWindowEventHandler::didCopyText(const QString& device, const QString& copiedText)
{
    // The line tells that a copy took place but leaves out the copied text.
    Diagnostics::line(QStringLiteral("callback.didCopyText,device:") + device);
    // An empty copy stops here, so it does not replace what the system pasteboard holds.
    if (copiedText.isEmpty())
        return;
    onWindow(window_, [copiedText](AspectRatioWindowController& window) { window.copyToSystemPasteboard(copiedText); });
}

void StreamWindowEventHandler::didReceivePushMessage(const QString& device, const std::optional<QString>& message)
{
    logNotice(device, message);
}

StreamWindowStreamHandler::StreamWindowStreamHandler(AspectRatioWindowController* window)
    : window_(window)
{
}

void StreamWindowStreamHandler::didStreamReady(const QString& device, int rotation)
{
    Diagnostics::line(typeName + QStringLiteral(".callback.rt.didStreamReady,device:") + device
        + QStringLiteral(", rotation: ") + QString::number(rotation));
}

// Calls the window at once instead of through onWindow, and so depends on the caller being on the
// main queue. The check is still needed, because the handler may outlive the window.
void StreamWindowStreamHandler::didReceiveFirstVideoFrame(const QString& device, int rotation)
{
    // Already on the main queue.
    if (window_)
        window_->handleFirstVideoFrame(device, rotation);
}

void StreamWindowStreamHandler::didTimeout(const QString& device, CloudPhoneCommunicator::DeviceTimeoutReason reason)
{
    Diagnostics::line(typeName + QStringLiteral(".callback.rt.didTimeout,device:") + device
        + QStringLiteral(",networkInfo:") + reasonName(reason));
}

void StreamWindowStreamHandler::didUpdateNetworkStatus(const QString& device, const QVariantMap& networkInfo)
{
    // This line keeps the values as they arrived, while the summary below shows the checked ones:
    // an rtt of 1200 appears here as 1200 and below as 999.
    Diagnostics::line(typeName + QStringLiteral(".callback.rt.didUpdateNetworkStatus,device:") + device
        + QStringLiteral(",networkInfo:") + describe(networkInfo));
    const qint64 fps = integerOrZero(networkInfo, QStringLiteral("fps"));
    const double loss = numberOrZero(networkInfo, QStringLiteral("loss"));
    // The same clamped number goes into the summary and to the window, so the two agree.
    const int rtt = networkDelayForReport(networkInfo);
    const qint64 netFps = integerOrZero(networkInfo, QStringLiteral("netFps"));
    Diagnostics::line(QStringLiteral("设备 ") + device + QStringLiteral(" 网络状态："));
    // The loss is printed as received, without scaling. The "%" after "%2" is printed literally,
    // since no digit follows it.
    Diagnostics::line(QStringLiteral("视频帧率：%1fps | 丢包率：%2% | 延迟：%3ms | 传输帧率：%4fps")
                          .arg(QString::number(fps), decimalText(loss), QString::number(rtt), QString::number(netFps)));
    onWindow(window_, [rtt](AspectRatioWindowController& window) { window.handleNetworkDelay(rtt); });
}

void StreamWindowStreamHandler::didEncounterError(const QString& device, int code)
{
    Diagnostics::line(QStringLiteral("云手机出现了错误，错误码：") + QString::number(code) + QStringLiteral("。"));
    errorLine(QStringLiteral(".callback.rt."), device, code);
}

void StreamWindowStreamHandler::didUpdateConnection(
    const QString& device, int state, const std::optional<QString>& message)
{
    connectionLine(QStringLiteral(".callback.rt."), device, state, message);
}

void StreamWindowStreamHandler::StallDueToPoorNetwork(const QString& device)
{
    Diagnostics::line(typeName + QStringLiteral(".callback.rt.StallDueToPoorNetwork,device:") + device);
}

} // namespace qel
