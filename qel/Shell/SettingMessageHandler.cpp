#include "qel/Shell/SettingMessageHandler.h"

#include "qel/Platform/Diagnostics.h"
#include "qel/Platform/Json.h"
#include "qel/Services/SettingsManager.h"
#include "qel/Services/WUVUserTool.h"
#include "qel/Shell/LenientUserDecoding.h"
#include "qel/Shell/WebMessageData.h"
#include "qel/Streaming/CloudPhoneCommunicator.h"
#include "qel/Web/Native2WebMessageSender.h"
#include "qel/Web/Native2WebMessageType.h"
#include "qel/Web/Web2NativeMessageType.h"

#include <optional>

namespace qel {

namespace {

// The texts the platform's JSON writer accepts at the top level: objects and arrays.
std::optional<QString> jsonText(const QJsonValue& value)
{
    if (!(value.isObject() || value.isArray()) || !isValidJSONValue(value))
        return std::nullopt;
    return QString::fromUtf8(Json::compact(value));
}

// "🔍 获取: " and the message's text form. A message of a key and a text value alone, the
// common one, is given as the parts of its compact JSON text, in the order Qt writes its keys;
// any other is quoted here.
DiagnosticsLine messageLine(
    const Web2NativeMessage& message, bool keyAndTextAlone, const QString& key, const std::optional<QString>& text)
{
    DiagnosticsLine line("🔍 获取: ");
    if (message.macrequestid || !keyAndTextAlone)
        return std::move(line << WebMessageData::quotedText(message));
    return std::move(line.quotedJsonText({ QLatin1String("{\"data\":{\"key\":"), key, QLatin1String(",\"value\":"),
        *text, QLatin1String("},\"type\":"), message.type, QLatin1String("}") }));
}

bool isTextOrJsonKey(const QString& key)
{
    for (SettingKey named : { SettingKey::syncCtlCloseOtherDevices, SettingKey::syncTime,
             SettingKey::frontendArrangeCloudphone, SettingKey::cloudphonePositionCentre, SettingKey::closePanel }) {
        if (key == settingKeyName(named))
            return true;
    }
    return false;
}

} // namespace

SettingMessageHandler::SettingMessageHandler(SettingsManager& settings, WUVUserTool& userTool,
    CloudPhoneCommunicator& communicator, Native2WebMessageSender& sender)
    : settings_(settings)
    , userTool_(userTool)
    , communicator_(communicator)
    , sender_(sender)
    , cipher_(userTool.storageManager())
{
}

const Web2NativeMessageRoutes<SettingMessageHandler>& SettingMessageHandler::routes()
{
    using T = Web2NativeMessageType;
    static const Web2NativeMessageRoutes<SettingMessageHandler> table {
        { T::set, &SettingMessageHandler::set },
        { T::macGet, &SettingMessageHandler::macGet },
    };
    return table;
}

void SettingMessageHandler::set(const Web2NativeMessage& message)
{
    const QJsonObject data = WebMessageData::dictionary(message);
    // Each member looked up once, for the lines and the store alike.
    const auto keyAt = data.constFind(QLatin1String("key"));
    if (keyAt == data.constEnd() || !keyAt->isString()) {
        Diagnostics::line(QStringLiteral("❌ 设置参数不完整"));
        return;
    }
    const QString key = keyAt->toString();
    const auto valueAt = data.constFind(QLatin1String("value"));
    const bool hasValue = valueAt != data.constEnd();
    const QJsonValue value = hasValue ? QJsonValue(*valueAt) : QJsonValue(QString());
    // The value as text, when it is one: made once, for the line and the store.
    const std::optional<QString> text = Json::asString(value);
    const bool login = LoginSettingCipher::isLoginKey(key);
    if (login) {
        Diagnostics::line(QStringLiteral("⚙️ 设置: ") + key);
    } else {
        // The page's text goes into the lines bounded, put together on the sink's thread from
        // texts that the lines own, so that no line keeps the message's data.
        DiagnosticsLine setting("⚙️ 设置: ");
        setting.quoted(key) << " = ";
        if (text)
            setting.quoted(*text);
        else
            setting << quotedJson(value);
        Diagnostics::line(std::move(setting));
        Diagnostics::line(messageLine(message, text && hasValue && data.size() == 2, key, text));
    }

    if (login) {
        if (text)
            storeLoginText(key, *text);
        signInOrOut(value);
    } else if (key == settingKeyName(SettingKey::cloudphoneMuted)) {
        if (text) {
            settings_.set(*text, SettingKey::cloudphoneMuted);
            Diagnostics::line(QStringLiteral("  静音设置: ") + quotedInput(*text));
        }
    } else if (isTextOrJsonKey(key)) {
        if (const auto stored = text ? text : jsonText(value))
            settings_.set(*stored, key);
    } else if (text) {
        // "summarized-mode", "cloudphone-size" and the page's own keys.
        settings_.set(*text, key);
    }
}

void SettingMessageHandler::storeLoginText(const QString& key, const QString& text)
{
    const auto sealed = cipher_.seal(text);
    if (!sealed) {
        // Never in the clear: an earlier value must not outlive this write either.
        Diagnostics::line(QStringLiteral("❌ 登录信息加密失败: ") + key);
        settings_.set(std::nullopt, key);
        return;
    }
    settings_.set(*sealed, key);
}

void SettingMessageHandler::signInOrOut(const QJsonValue& value)
{
    const auto record = value.isString() ? std::optional<QString>(value.toString()) : jsonText(value);
    if (!record) {
        Diagnostics::line(QStringLiteral("⚠️ SDK 登录信息设置值格式错误: "));
        userTool_.logout();
        return;
    }
    const auto user = decodeUserLeniently(record->toUtf8());
    if (!user) {
        userTool_.logout();
        return;
    }
    communicator_.removeAllDevices();
    userTool_.saveUser(*user);
    communicator_.refreshUserToken();
}

void SettingMessageHandler::macGet(const Web2NativeMessage& message)
{
    const QJsonObject data = WebMessageData::dictionary(message);
    const auto key = Json::asString(data.value(QLatin1String("key")));
    const auto requestid = Json::asString(data.value(QLatin1String("requestid")));
    if (!key || !requestid) {
        Diagnostics::line(QStringLiteral("❌ 获取参数不完整"));
        return;
    }
    const QString text = WebMessageData::quotedText(message) + QStringLiteral("- ") + quotedInput(*key);
    Diagnostics::line(QStringLiteral("🔍 获取: ") + text);
    std::optional<QString> value = settings_.string(*key);
    if (!value) {
        Diagnostics::line(QStringLiteral("🔍 获取不到设置信息: ") + text);
    } else if (LoginSettingCipher::isLoginKey(*key)) {
        value = cipher_.open(*value);
        if (!value)
            Diagnostics::line(QStringLiteral("⚠️ 登录信息无法解密: ") + *key);
    }
    sender_.sendMacGetResponse(*requestid, value.value_or(QString()));
}

} // namespace qel
