/*
 * Sends commands to a cloud phone by its id: video bitrate, keyboard type and a disk query. The
 * two setters need a device that is streaming, found through getRealTimeDevice; without one they
 * log the fact and return, so the caller learns nothing of it. The disk query uses the device()
 * lookup instead and reports both success and failure through its completion handler.
 */
#include "qel/Streaming/CloudPhoneCommunicator.h"

#include "qel/Platform/Diagnostics.h"

#include <QDebug>

namespace qel {

namespace {

const QString typeName = QStringLiteral("CloudPhoneCommunicator.");

// Used for log text; a device without a config gives an empty id.
QString deviceIDOf(const QJDevice& device)
{
    const auto config = device.config();
    return config ? config->deviceID() : QString();
}

QString debugText(const auto& value)
{
    QString text;
    // The temporary QDebug is destroyed at the end of this statement, so its output is complete in
    // the text before it is returned.
    QDebug(&text).nospace() << value;
    return text;
}

// The streaming device of the key; prints that it does not stream otherwise.
std::shared_ptr<QJDevice> streamingDevice(
    const CloudPhoneCommunicator& communicator, const QString& deviceID, const QString& name)
{
    auto streaming = communicator.getRealTimeDevice(deviceID);
    if (!streaming)
        Diagnostics::line(name + QStringLiteral(", 设备") + deviceID + QStringLiteral("未实时连接"));
    return streaming;
}

} // namespace

// The same message serves as the description and as the "msg" entry of the details; the
// operation's name is appended to the error's domain text, as in
// "CloudPhoneCommunicator.fetchDiskInfo".
Error CloudPhoneCommunicator::makeDeviceError(const QString& operation)
{
    return Error(typeName + operation, -1, QStringLiteral("设备不存在。"),
        { { QStringLiteral("msg"), QStringLiteral("设备不存在。") } });
}

void CloudPhoneCommunicator::setVideoQuality(VideoQuality quality, const QString& deviceID)
{
    const QString name = typeName + QStringLiteral("setVideoQuality(_:forDevice:)");
    const auto streaming = streamingDevice(*this, deviceID, name);
    if (!streaming)
        return;
    // The SDK takes a number, so the quality level is converted first and the log shows the value
    // actually sent.
    const int bitrate = bitrateKbps(quality);
    Diagnostics::line(name + QStringLiteral(".kbps:%1,到设备:").arg(bitrate) + deviceIDOf(*streaming));
    streaming->switchVideoQuality(bitrate);
}

void CloudPhoneCommunicator::setKeyboard(DeviceKeyboardType kbType, const QString& deviceID)
{
    const QString name = typeName + QStringLiteral("setKeyboard(kbType:forDevice:)");
    const auto streaming = streamingDevice(*this, deviceID, name);
    if (!streaming)
        return;
    // The label is for the log alone: any type but buildIn reads as the native one, while the SDK
    // receives the enum's own number.
    const QString label = kbType == DeviceKeyboardType::buildIn ? QStringLiteral("内置") : QStringLiteral("原生");
    Diagnostics::line(
        name + QStringLiteral(".设置键盘类型:") + label + QStringLiteral(",到设备:") + deviceIDOf(*streaming));
    streaming->switchIme(static_cast<int>(kbType), 0);
}

void CloudPhoneCommunicator::fetchDiskInfo(const QString& deviceID, MapCompletion completionHandler)
{
    const auto registered = device(deviceID);
    if (!registered) {
        Diagnostics::line(typeName + QStringLiteral("fetchDiskInfo(for:completionHandler:), Device[") + deviceID
            + QStringLiteral("] is null"));
        // Called directly, before fetchDiskInfo returns, so a caller must be ready for its handler
        // to run inside the call.
        if (completionHandler)
            completionHandler(std::nullopt, makeDeviceError(QStringLiteral("fetchDiskInfo")));
        return;
    }
    registered->queryDiskDetail(
        [deviceID, completionHandler](const std::optional<QVariantMap>& info, const std::optional<QJError>& error) {
            // Logged ahead of the handler check, so the result leaves a trace even when nobody
            // waits for it.
            Diagnostics::line(QStringLiteral("CloudPhoneCommunicator.queryDiskDetail, device:") + deviceID
                + QStringLiteral(",Info:") + (info ? debugText(*info) : QStringLiteral("nil"))
                + QStringLiteral(",error:") + (error ? error->description() : QStringLiteral("nil")));
            if (!completionHandler)
                return;
            std::optional<Error> converted;
            if (error)
                converted = Error(error->domain, static_cast<int>(error->code), error->localizedDescription);
            // Info and error are passed on independently: if the SDK delivers both, the handler
            // sees both.
            completionHandler(info, converted);
        });
}

} // namespace qel
