#pragma once

#include <QJsonValue>
#include <QLatin1String>
#include <QList>
#include <QString>

#include <variant>

namespace qel {

// Outside input (a page's message, a request, a phone's or a server's text) as a diagnostics
// line quotes it: whole when it is short, else its first `quotedInputCharacters` characters
// and "…(<n> bytes)", n being the size of the whole text in UTF-8. What is stored or
// forwarded is never cut: only the line is.
constexpr qsizetype quotedInputCharacters = 300;

QString quotedInput(const QString& text);
// The compact JSON text of the value, quoted the same way; a long value is not written out
// whole to find its size.
QString quotedJson(const QJsonValue& value);

// A member of a JSON object that is not made: its key and its value (a text or any value).
struct JsonMember {
    QLatin1String key;
    std::variant<QString, QJsonValue> value;
};
// The compact JSON text of the object the members make, quoted the same way, without making
// it. The members come in the order Qt keeps keys (sorted).
QString quotedJsonObject(const QList<JsonMember>& members);

// A piece of a JSON text given in parts: JSON written as it is (punctuation, keys), or a text
// that the JSON text holds as a string.
using JsonPart = std::variant<QLatin1String, QString>;
// The JSON text the parts make, quoted the same way.
QString quotedJsonText(const QList<JsonPart>& parts);

} // namespace qel
