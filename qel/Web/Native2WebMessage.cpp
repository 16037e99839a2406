/*
 * Turns a message into compact JSON and, where a script is wanted, into a call that passes this
 * JSON as a single-quoted string. Both text forms build on compactJSON(), so data that JSON cannot
 * carry yields nothing in either of them.
 */
#include "qel/Web/Native2WebMessage.h"

#include "qel/Platform/Json.h"

#include <QJsonArray>

#include <algorithm>
#include <cmath>

namespace qel {

// Goes down through arrays and objects and stops at the first bad value; empty containers are
// valid.
bool isValidJSONValue(const QJsonValue& value)
{
    switch (value.type()) {
    case QJsonValue::Undefined:
        return false;
    case QJsonValue::Double:
        return std::isfinite(value.toDouble());
    case QJsonValue::Array: {
        const QJsonArray array = value.toArray();
        return std::all_of(array.begin(), array.end(), [](const QJsonValue& v) { return isValidJSONValue(v); });
    }
    case QJsonValue::Object: {
        const QJsonObject object = value.toObject();
        return std::all_of(object.begin(), object.end(), [](const QJsonValue& v) { return isValidJSONValue(v); });
    }
    default:
        return true;
    }
}

std::optional<QByteArray> Native2WebMessage::compactJSON() const
{
    // Checked on the record's own data: inserting undefined into an object would drop the member.
    if (!isValidJSONValue(data))
        return std::nullopt;
    QJsonObject object { { QStringLiteral("type"), type }, { QStringLiteral("data"), data } };
    // Presence decides, not content: an empty request id or a deviceId of 0 is still written.
    if (macrequestid)
        object.insert(QStringLiteral("macrequestid"), *macrequestid);
    if (deviceId)
        object.insert(QStringLiteral("deviceId"), *deviceId);
    return Json::compact(object);
}

std::optional<QString> Native2WebMessage::toJSONString() const
{
    const std::optional<QByteArray> json = compactJSON();
    if (!json)
        return std::nullopt;
    return QString::fromUtf8(*json);
}

std::optional<QString> Native2WebMessage::javaScriptCall() const
{
    const std::optional<QByteArray> json = compactJSON();
    if (!json)
        return std::nullopt;
    return javaScriptCallOf(*json);
}

// For {"a":"it's"} the script is window.receiveNativeMessage('{"a":"it\'s"}'). A backslash of the
// JSON is doubled, so the page's string literal turns it back into one and the JSON's own escapes
// survive.
QString javaScriptCallOf(const QByteArray& json)
{
    static constexpr char prefix[] = "window.receiveNativeMessage('";
    static constexpr char suffix[] = "')";
    // The characters that would end or break the string literal are escaped (a multi-byte
    // sequence never holds an ASCII byte), into a buffer sized once: a count, then one copy.
    const auto escaped = [](char c) { return c == '\\' || c == '\'' || c == '\n' || c == '\r'; };
    const qsizetype escapes = std::count_if(json.begin(), json.end(), escaped);
    QByteArray script;
    // The -1 leaves out each literal's closing zero byte. The example above needs 29 + 12 + 1 + 2
    // = 44 bytes.
    script.reserve(qsizetype(sizeof prefix - 1) + json.size() + escapes + qsizetype(sizeof suffix - 1));
    script.append(prefix, sizeof prefix - 1);
    const char* from = json.constData();
    const char* const end = from + json.size();
    // from marks the start of the text not yet copied. Each round copies the run before a special
    // character and then its escape; the append after the loop adds the rest, or the whole text
    // when nothing needed escaping.
    for (const char* at = std::find_if(from, end, escaped); at != end; at = std::find_if(at + 1, end, escaped)) {
        script.append(from, at - from);
        script.append('\\');
        script.append(*at == '\n' ? 'n' : *at == '\r' ? 'r' : *at);
        from = at + 1;
    }
    script.append(from, end - from);
    script.append(suffix, sizeof suffix - 1);
    return QString::fromUtf8(script);
}

} // namespace qel
