/*
 * Sends commands to cloud phones and brings their replies back in the program's own error type. A
 * keyed command looks its device up among the streaming or the registered devices, while a form
 * without a key takes the playing device; both then share the small helpers that log and call the
 * SDK. Keyed touch, text and clipboard input goes through performInput instead, so that a
 * synchronised group can repeat it. When no device is found, commands with a completion report an
 * error through it at once, and the others just print a line.
 */
#include "qel/Streaming/CloudPhoneCommunicator.h"

#include "qel/Platform/Diagnostics.h"
#include "qel/Platform/MainQueue.h"

#include <QRegularExpression>

namespace qel {

namespace {

// The trailing dot lets an operation name be appended directly, both for log lines and for the
// error domain in makeDeviceError.
const QString typeName = QStringLiteral("CloudPhoneCommunicator.");
const QString notFound = QStringLiteral("设备不存在。");
// grep runs on the device, so just the lines on the focused window and app come back for
// extractPackageName to search.
const QString foregroundCommand = QStringLiteral("dumpsys window windows | grep -E 'mCurrentFocus|mFocusedApp'");

// Gives an empty string for a device without a config, so a log line can be built for any device.
QString idOf(const QJDevice& device)
{
    return device.config() ? device.config()->deviceID() : QString();
}

// An absent error means success and stays absent; the code is narrowed to int.
std::optional<Error> converted(const std::optional<QJError>& error)
{
    if (!error)
        return std::nullopt;
    return Error(error->domain, int(error->code), error->localizedDescription);
}

// For logs: {a: 1, b: 2} becomes "[a: 1, b: 2]", in key order. A value that QVariant can't turn
// into text, such as a nested map, shows as empty.
QString describe(const std::optional<QVariantMap>& map)
{
    if (!map)
        return QStringLiteral("nil");
    QStringList pairs;
    for (auto it = map->begin(); it != map->end(); ++it)
        pairs << it.key() + QStringLiteral(": ") + it.value().toString();
    return QStringLiteral("[") + pairs.join(QStringLiteral(", ")) + QStringLiteral("]");
}

// An empty reply prints as Optional("") and a missing one as nil, so the log tells the two apart.
QString describe(const std::optional<QString>& text)
{
    return text ? QStringLiteral("Optional(\"") + *text + QStringLiteral("\")") : QStringLiteral("nil");
}

QString describe(const std::optional<QJError>& error)
{
    return error ? error->description() : QStringLiteral("nil");
}

// The rate is in kbps, already converted from a VideoQuality by the caller. `name` tells in the
// log whether the keyed or the playing form was used.
void switchQuality(const QString& name, QJDevice& device, int rate)
{
    Diagnostics::line(
        name + QStringLiteral(".kbps:") + QString::number(rate) + QStringLiteral(",到设备:") + idOf(device));
    device.switchVideoQuality(rate);
}

// The enum value itself is the SDK's mode, 0 for external and 1 for buildIn, so the enumerators
// must not be renumbered.
void switchKeyboard(const QString& name, QJDevice& device, CloudPhoneCommunicator::DeviceKeyboardType type)
{
    Diagnostics::line(name + QStringLiteral(".设置键盘类型:") + CloudPhoneCommunicator::label(type)
        + QStringLiteral(",到设备:") + idOf(device));
    device.switchIme(int(type), 0);
}

// Both enum values go to the SDK as they are: home with down becomes sendFunctionKey(2, 1), and
// back with downAndUp becomes sendFunctionKey(1, 0).
void functionKey(const QString& name, QJDevice& device, CloudPhoneCommunicator::DeviceTouchName key,
    CloudPhoneCommunicator::DeviceTouchEvent event)
{
    Diagnostics::line(name + QStringLiteral("发送触碰事件:") + CloudPhoneCommunicator::label(key)
        + QStringLiteral(",到设备:") + idOf(device));
    device.sendFunctionKey(int(key), int(event));
}

// Typed and clipboard text stays out of the logs; its length tells enough.
void textLine(const QString& name, const QString& text, QJDevice& device)
{
    Diagnostics::line(name + QStringLiteral(".文本:") + QStringLiteral("<%1 characters>").arg(text.size())
        + QStringLiteral(",到设备:") + idOf(device));
}

// An empty completion is allowed and drops the result. Otherwise it runs on whichever thread the
// SDK replied on, with no hop to the main queue.
void forwardError(const CloudPhoneCommunicator::ErrorCompletion& completion, const std::optional<QJError>& error)
{
    if (completion)
        completion(converted(error));
}

// The completion is copied into the callback because the reply can arrive after the caller has
// returned.
void shell(const QString& name, QJDevice& device, const QString& command,
    const CloudPhoneCommunicator::ErrorCompletion& completion)
{
    Diagnostics::line(name + QStringLiteral(".设备:") + idOf(device) + QStringLiteral(",cmd:") + quotedInput(command));
    device.sendAdbCommand(
        command, [completion](const std::optional<QJError>& error) { forwardError(completion, error); });
}

// A transfer or installation by address.
void byAddress(const QString& name, QJDevice& device, const QString& address, bool install,
    const CloudPhoneCommunicator::ErrorCompletion& completion)
{
    // The address is kept out of the line; only the operation and the device are named.
    Diagnostics::line(name + QStringLiteral(".设备:") + idOf(device));
    // Both SDK calls take the same callback, so transfers and installations report their outcome
    // alike.
    auto done = [completion](const std::optional<QJError>& error) { forwardError(completion, error); };
    if (install)
        device.installWithUrl(address, done);
    else
        device.transferWithUrl(address, done);
}

} // namespace

QString CloudPhoneCommunicator::label(DeviceKeyboardType type)
{
    return type == DeviceKeyboardType::buildIn ? QStringLiteral("内置") : QStringLiteral("原生");
}

// The labels follow the order of DeviceTouchName, which starts at 1, hence the index less one:
// volumeUp is 5 and reads labels[4], "音量+". A new key needs its label at the same place in this
// array, or the lookup reads the wrong entry or runs past the end.
QString CloudPhoneCommunicator::label(DeviceTouchName name)
{
    static const char* const labels[] = { "返回", "主页", "概览", "音量-", "音量+", "电源", "静音", "按键上", "按键下",
        "按键左", "按键右", "按键退格", "按键回车", "按键删除" };
    return QString::fromUtf8(labels[int(name) - 1]);
}

// The activity is joined to the package by a slash in shellText, so it may be a full class name or
// the short form with a leading dot.
CloudPhoneCommunicator::ADBCommand CloudPhoneCommunicator::ADBCommand::launchApp(
    const QString& packageName, const QString& activity)
{
    return ADBCommand { Kind::launchApp, packageName, activity, {} };
}

CloudPhoneCommunicator::ADBCommand CloudPhoneCommunicator::ADBCommand::custom(const QString& commandLine)
{
    return ADBCommand { Kind::custom, {}, {}, commandLine };
}

// packageName and activity matter for launchApp alone and commandLine for custom; the remaining
// kinds have a fixed text and ignore all three.
QString CloudPhoneCommunicator::ADBCommand::shellText() const
{
    switch (kind) {
    case Kind::launchApp:
        // Package "com.a.b" with activity ".Main" gives "am start com.a.b/.Main".
        return QStringLiteral("am start ") + packageName + QStringLiteral("/") + activity;
    case Kind::custom:
        return commandLine;
    case Kind::reboot:
        return QStringLiteral("reboot");
    case Kind::root:
        return QStringLiteral("root");
    case Kind::home:
        // Reaches the launcher by starting its activity, and -W makes the command wait until the
        // launch is done. keyEventHome below gets there by injecting the home key instead.
        return QStringLiteral("am start -W -c android.intent.category.HOME -a android.intent.action.MAIN");
    case Kind::keyEventHome:
        // The numbers here and in the next two cases are Android key codes, which differ from the
        // SDK codes in DeviceTouchName: home is 3 here but 2 there.
        return QStringLiteral("input keyevent 3");
    case Kind::keyEventBack:
        return QStringLiteral("input keyevent 4");
    case Kind::keyEventBrowser:
        return QStringLiteral("input keyevent 64");
    case Kind::launchDocumentApp:
        return QStringLiteral(
            "am start com.google.android.apps.nbu.files/com.google.android.apps.nbu.files.home.HomeActivity");
    }
    // Reached only by a value outside the enum, since the switch covers each kind and has no
    // default. That lets a compiler warn when a new kind is left out.
    return commandLine;
}

// `operation` is the bare method name, such as "sendCommand", giving the domain
// "CloudPhoneCommunicator.sendCommand". The keyed and the playing form pass the same name, so
// callers can't tell them apart by the error.
Error CloudPhoneCommunicator::makeDeviceError(const QString& operation)
{
    // The text sits under "msg" only: the error's own description stays the generic one.
    return Error(typeName + operation, -1, QString(), { { QStringLiteral("msg"), notFound } });
}

// From "mCurrentFocus=Window{1a2 u0 com.foo/com.foo.Main}" the pattern takes
// "com.foo/com.foo.Main", and the part before the slash, "com.foo", is returned. Output without
// such a pair, for example when no window has the focus, gives none. Later pairs are ignored.
std::optional<QString> CloudPhoneCommunicator::extractPackageName(const QString& output)
{
    static const QRegularExpression pair(QStringLiteral("[A-Za-z0-9_.$]+/[A-Za-z0-9_.$]+"));
    const QRegularExpressionMatch match = pair.match(output);
    if (!match.hasMatch())
        return std::nullopt;
    // The pattern demands at least one character on both sides of its single slash, so a match
    // splits into two non-empty pieces.
    const QStringList pieces = match.captured().split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (pieces.isEmpty())
        return std::nullopt;
    return pieces.first();
}

// Streaming-device commands.

void CloudPhoneCommunicator::setVideoQuality(VideoQuality quality, const QString& deviceID)
{
    const QString name = typeName + QStringLiteral("setVideoQuality(_:forDevice:)");
    // A device that is registered but not streaming is not found here. The shared pointer keeps
    // the device alive through the SDK call even if its stream is stopped meanwhile.
    const auto found = realTimeDevice(deviceID);
    if (!found)
        return Diagnostics::line(name + QStringLiteral(", 设备") + deviceID + QStringLiteral("未实时连接"));
    // The SDK takes a bit rate rather than a resolution, so the quality is translated first.
    switchQuality(name, *found, bitrateKbps(quality));
}

void CloudPhoneCommunicator::setKeyboard(DeviceKeyboardType kbType, const QString& deviceID)
{
    const QString name = typeName + QStringLiteral("setKeyboard(kbType:forDevice:)");
    const auto found = realTimeDevice(deviceID);
    if (!found)
        return Diagnostics::line(name + QStringLiteral(", 设备") + deviceID + QStringLiteral("未实时连接"));
    switchKeyboard(name, *found, kbType);
}

void CloudPhoneCommunicator::disableAudioStream(bool disabled, const QString& deviceID)
{
    // The flag is passed on as the mute state: true silences the device's sound, false brings it
    // back.
    if (const auto found = realTimeDevice(deviceID))
        return found->mute(disabled);
    Diagnostics::line(
        typeName + QStringLiteral("disableAudioStream(_:forDevice:), 设备") + deviceID + QStringLiteral("未实时连接"));
}

void CloudPhoneCommunicator::setLanguage(const QString& locale, const QString& deviceID)
{
    if (const auto found = realTimeDevice(deviceID))
        return found->switchSystemLocale(locale);
    Diagnostics::line(
        typeName + QStringLiteral("setLanguage(_:forDevice:), 设备") + deviceID + QStringLiteral("未实时连接"));
}

void CloudPhoneCommunicator::shakeDevice(const QString& deviceID)
{
    if (const auto found = realTimeDevice(deviceID))
        return found->shake();
    Diagnostics::line(
        typeName + QStringLiteral("shakeDevice(deviceID:), 设备") + deviceID + QStringLiteral("未实时连接"));
}

// Input commands, through batch input synchronisation.

void CloudPhoneCommunicator::sendTouchEvent(DeviceTouchName name, DeviceTouchEvent event, const QString& deviceID)
{
    const QString operation = typeName + QStringLiteral("sendTouchEvent(name:event:toDevice:)");
    // Being registered is enough here; unlike the commands above, input doesn't ask for a running
    // stream at this point.
    if (!hasDevice(deviceID))
        return Diagnostics::line(operation + QStringLiteral(", 设备") + deviceID + QStringLiteral("尚未没添加"));
    // The action may run on several devices and after a delay, so it captures by value and works
    // on `target`. Using deviceID inside it would name the leading device in the log line of every
    // member.
    performInput(deviceID, [operation, name, event](QJDevice& target) { functionKey(operation, target, name, event); });
}

void CloudPhoneCommunicator::sendText(const QString& text, const QString& deviceID)
{
    const QString operation = typeName + QStringLiteral("sendText(_:toDevice:)");
    if (!hasDevice(deviceID))
        return Diagnostics::line(operation + QStringLiteral(", 设备") + deviceID + QStringLiteral("尚未添加"));
    // The text is held by the action itself, because a delayed replay can outlast this call and
    // its arguments.
    performInput(deviceID, [operation, text](QJDevice& target) {
        textLine(operation, text, target);
        target.sendText(text);
    });
}

void CloudPhoneCommunicator::copyTextToPasteboard(const QString& text, const QString& deviceID)
{
    const QString operation = typeName + QStringLiteral("copyTextToPasteboard(_:toDevice:)");
    if (!hasDevice(deviceID))
        return Diagnostics::line(operation + QStringLiteral(", 设备") + deviceID + QStringLiteral("尚未添加"));
    // Log line and clipboard write sit in one action, so each device that receives the text also
    // gets its own line.
    performInput(deviceID, [operation, text](QJDevice& target) {
        textLine(operation, text, target);
        target.sendClipdata(text);
    });
}

// Registered-device commands with a reply.

void CloudPhoneCommunicator::sendCommand(
    const ADBCommand& command, const QString& deviceID, ErrorCompletion completionHandler)
{
    // Shell commands need a registered device but no running stream.
    const auto found = device(deviceID);
    if (!found) {
        // Runs before this method returns, on the caller's thread, whereas a reply comes later on
        // an SDK thread. A completion must cope with both.
        if (completionHandler)
            completionHandler(makeDeviceError(QStringLiteral("sendCommand")));
        return;
    }
    shell(typeName + QStringLiteral("sendCommand(_:toDevice:completionHandler:)"), *found, command.shellText(),
        completionHandler);
}

void CloudPhoneCommunicator::fetchActivePackageName(const QString& deviceID, TextCompletion completionHandler)
{
    // The streaming device of the key is preferred, and the registered one serves when no stream
    // is running.
    auto found = realTimeDevice(deviceID);
    if (!found)
        found = device(deviceID);
    if (!found) {
        if (completionHandler)
            completionHandler(std::nullopt, makeDeviceError(QStringLiteral("fetchActivePackageName")));
        return;
    }
    Diagnostics::line(typeName + QStringLiteral("fetchActivePackageName(for:completionHandler:).设备:") + idOf(*found)
        + QStringLiteral(",cmd:") + foregroundCommand);
    // The output itself is never printed.
    found->sendAdbCommandForResult(foregroundCommand,
        [completionHandler](const std::optional<QJError>& error, const std::optional<QString>& output) {
            // Parsed on the replying thread, so only the short package name crosses to the main
            // queue. A reply without a package/activity pair leaves both package and error empty,
            // so a missing error doesn't promise a name.
            const std::optional<QString> package = output ? extractPackageName(*output) : std::nullopt;
            const std::optional<Error> failure = converted(error);
            // The reply reaches the completion on the main queue, unlike the other fetches in this
            // class, which call back on the SDK's thread. The hop is made even for an empty
            // completion, which is then skipped.
            MainQueue::async([completionHandler, package, failure] {
                if (completionHandler)
                    completionHandler(package, failure);
            });
        });
}

void CloudPhoneCommunicator::fetchDiskInfo(const QString& deviceID, MapCompletion completionHandler)
{
    // The lookup is by registration, so disk details can be asked for before a stream starts.
    const auto found = device(deviceID);
    if (!found) {
        Diagnostics::line(typeName + QStringLiteral("fetchDiskInfo(for:completionHandler:), Device[") + deviceID
            + QStringLiteral("] is null"));
        if (completionHandler)
            completionHandler(std::nullopt, makeDeviceError(QStringLiteral("fetchDiskInfo")));
        return;
    }
    // The callback captures the key and the completion but not this object, so a late reply
    // doesn't depend on the communicator still existing.
    found->queryDiskDetail(
        [deviceID, completionHandler](const std::optional<QVariantMap>& info, const std::optional<QJError>& error) {
            Diagnostics::line(QStringLiteral("CloudPhoneCommunicator.queryDiskDetail, device:") + deviceID
                + QStringLiteral(",Info:") + quotedInput(describe(info)) + QStringLiteral(",error:") + describe(error));
            // Info and error are passed on together as they came; whichever the SDK left out stays
            // empty.
            if (completionHandler)
                completionHandler(info, converted(error));
        });
}

void CloudPhoneCommunicator::fetchLaunchableAppInfo(const QString& deviceID, TextCompletion completionHandler)
{
    const auto found = device(deviceID);
    if (!found) {
        Diagnostics::line(typeName + QStringLiteral("fetchLaunchableAppInfo(for:completionHandler:), Device[")
            + deviceID + QStringLiteral("] is null"));
        if (completionHandler)
            completionHandler(std::nullopt, makeDeviceError(QStringLiteral("fetchLaunchableAppInfo")));
        return;
    }
    // The text is handed on unparsed, and this reply is not logged, in contrast to
    // fetchUninstallableAppInfo.
    found->getAppForStart([completionHandler](const std::optional<QString>& info, const std::optional<QJError>& error) {
        if (completionHandler)
            completionHandler(info, converted(error));
    });
}

void CloudPhoneCommunicator::fetchUninstallableAppInfo(const QString& deviceID, TextCompletion completionHandler)
{
    const auto found = device(deviceID);
    if (!found) {
        Diagnostics::line(typeName + QStringLiteral("fetchUninstallableAppInfo(for:completionHandler:), Device[")
            + deviceID + QStringLiteral("] is null"));
        if (completionHandler)
            completionHandler(std::nullopt, makeDeviceError(QStringLiteral("fetchUninstallableAppInfo")));
        return;
    }
    // The SDK's text is passed through as it came, and reading it is up to the caller. The line is
    // printed first, so the reply is on record even when no completion was given.
    found->getAppForUninstall(
        [deviceID, completionHandler](const std::optional<QString>& info, const std::optional<QJError>& error) {
            Diagnostics::line(QStringLiteral("CloudPhoneCommunicator.getAppForUninstall, device:") + deviceID
                + QStringLiteral(",msg:") + quotedInput(describe(info)) + QStringLiteral(",error:") + describe(error));
            if (completionHandler)
                completionHandler(info, converted(error));
        });
}

void CloudPhoneCommunicator::fetchCloudPhoneResourceInfo(const QString& deviceID, MapCompletion completionHandler)
{
    const auto found = device(deviceID);
    if (!found) {
        Diagnostics::line(typeName + QStringLiteral("fetchCloudPhoneResourceInfo(for:completionHandler:), Device[")
            + deviceID + QStringLiteral("] is null"));
        if (completionHandler)
            completionHandler(std::nullopt, makeDeviceError(QStringLiteral("fetchCloudPhoneResourceInfo")));
        return;
    }
    // Values are flattened to text for the log line alone; the completion receives the original
    // map with its types.
    found->getResourceDetail(
        [deviceID, completionHandler](const std::optional<QVariantMap>& info, const std::optional<QJError>& error) {
            Diagnostics::line(QStringLiteral("CloudPhoneCommunicator.getResourceDetail, device:") + deviceID
                + QStringLiteral(",msg:") + quotedInput(describe(info)) + QStringLiteral(",error:") + describe(error));
            if (completionHandler)
                completionHandler(info, converted(error));
        });
}

void CloudPhoneCommunicator::transferFile(
    const QString& address, const QString& deviceID, ErrorCompletion completionHandler)
{
    const QString name = typeName + QStringLiteral("transferFile(at:toDevice:completionHandler:)");
    const auto found = device(deviceID);
    if (!found) {
        Diagnostics::line(name + QStringLiteral(", Device is null"));
        if (completionHandler)
            completionHandler(makeDeviceError(QStringLiteral("transferFile")));
        return;
    }
    // The false picks a plain transfer; installFile passes true and is otherwise built the same
    // way.
    byAddress(name, *found, address, false, completionHandler);
}

void CloudPhoneCommunicator::installFile(
    const QString& address, const QString& deviceID, ErrorCompletion completionHandler)
{
    const QString name = typeName + QStringLiteral("installFile(at:toDevice:completionHandler:)");
    const auto found = device(deviceID);
    if (!found) {
        Diagnostics::line(name + QStringLiteral(", Device is null"));
        if (completionHandler)
            completionHandler(makeDeviceError(QStringLiteral("installFile")));
        return;
    }
    // The completion gets an empty error on success and a converted SDK error otherwise, through
    // the callback made in byAddress.
    byAddress(name, *found, address, true, completionHandler);
}

// Forms on the playing device.

namespace {

// The playing device, or none after printing `name` + ", 没有实时连接的设备".
std::shared_ptr<QJDevice> playing(
    const std::optional<std::pair<QString, std::shared_ptr<QJDevice>>>& entry, const QString& name)
{
    // The pair also holds the key, which isn't needed here because the helpers read the device's
    // id from its config.
    if (entry)
        return entry->second;
    Diagnostics::line(name + QStringLiteral(", 没有实时连接的设备"));
    return nullptr;
}

} // namespace

// Acts on the playing device directly, without performInput, so the key is not repeated on the
// other members of a synchronised group. The keyed form is the one to use for that.
void CloudPhoneCommunicator::sendTouchEvent(DeviceTouchName name, DeviceTouchEvent event)
{
    const QString operation = typeName + QStringLiteral("sendTouchEvent(name:event:)");
    if (const auto found = playing(playingDevice(), operation))
        functionKey(operation, *found, name, event);
}

void CloudPhoneCommunicator::sendText(const QString& text)
{
    const QString operation = typeName + QStringLiteral("sendText(_:)");
    // The device is picked once and used for both the line and the text, so the log names the
    // device that received it.
    if (const auto found = playing(playingDevice(), operation)) {
        textLine(operation, text, *found);
        found->sendText(text);
    }
}

void CloudPhoneCommunicator::copyTextToPasteboard(const QString& text)
{
    const QString operation = typeName + QStringLiteral("copyTextToPasteboard(_:)");
    // Like the text form above, this reaches a single device even while input synchronisation is
    // on.
    if (const auto found = playing(playingDevice(), operation)) {
        textLine(operation, text, *found);
        found->sendClipdata(text);
    }
}

void CloudPhoneCommunicator::setVideoQuality(VideoQuality quality)
{
    const QString operation = typeName + QStringLiteral("setVideoQuality(_:)");
    // playingDevice is asked again at each call, so the target can change between two commands
    // when streams start or stop.
    if (const auto found = playing(playingDevice(), operation))
        switchQuality(operation, *found, bitrateKbps(quality));
}

void CloudPhoneCommunicator::setKeyboard(DeviceKeyboardType kbType)
{
    const QString operation = typeName + QStringLiteral("setKeyboard(kbType:)");
    if (const auto found = playing(playingDevice(), operation))
        switchKeyboard(operation, *found, kbType);
}

void CloudPhoneCommunicator::disableAudioStream(bool disabled)
{
    // Without a streaming device the request is printed and dropped; it is not kept for a stream
    // that starts later.
    if (const auto found = playing(playingDevice(), typeName + QStringLiteral("disableAudioStream(_:)")))
        found->mute(disabled);
}

void CloudPhoneCommunicator::setLanguage(const QString& locale)
{
    if (const auto found = playing(playingDevice(), typeName + QStringLiteral("setLanguage(_:)")))
        found->switchSystemLocale(locale);
}

void CloudPhoneCommunicator::shakeDevice()
{
    if (const auto found = playing(playingDevice(), typeName + QStringLiteral("shakeDevice()")))
        found->shake();
}

void CloudPhoneCommunicator::transferFile(const QString& address, ErrorCompletion completionHandler)
{
    const QString operation = typeName + QStringLiteral("transferFile(at:completionHandler:)");
    // The completion also learns of a missing device, with the same error as in the keyed form.
    // The lookup differs, though: a phone that is registered but not streaming can take a file by
    // key, not through this form.
    if (const auto found = playing(playingDevice(), operation))
        byAddress(operation, *found, address, false, completionHandler);
    else if (completionHandler)
        completionHandler(makeDeviceError(QStringLiteral("transferFile")));
}

void CloudPhoneCommunicator::installFile(const QString& address, ErrorCompletion completionHandler)
{
    const QString operation = typeName + QStringLiteral("installFile(at:completionHandler:)");
    // The else belongs to the lookup, so the completion is called here only when nothing was
    // handed to the SDK, and the caller doesn't get two results.
    if (const auto found = playing(playingDevice(), operation))
        byAddress(operation, *found, address, true, completionHandler);
    else if (completionHandler)
        completionHandler(makeDeviceError(QStringLiteral("installFile")));
}

void CloudPhoneCommunicator::sendCommand(const ADBCommand& command, ErrorCompletion completionHandler)
{
    const QString operation = typeName + QStringLiteral("sendCommand(_:completionHandler:)");
    // The command becomes text only once a device is found, and from there it takes the same path
    // through shell as the keyed form.
    if (const auto found = playing(playingDevice(), operation))
        shell(operation, *found, command.shellText(), completionHandler);
    else if (completionHandler)
        completionHandler(makeDeviceError(QStringLiteral("sendCommand")));
}

} // namespace qel
