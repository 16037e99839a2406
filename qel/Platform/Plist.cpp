/*
 * Turns an XML property list into nested QVariants by recursive descent, with one stream reader
 * passed through the calls. parse steps inside the plist root to its first value, readValue
 * chooses the conversion by element name, and readDict and readArray call it again for their
 * contents. A nested value that gives nothing makes its container give nothing too, so no partial
 * result comes back.
 */
#include "qel/Platform/Plist.h"

#include <QDateTime>
#include <QFile>
#include <QXmlStreamReader>

namespace qel {

namespace {

std::optional<QVariant> readValue(QXmlStreamReader& xml);

std::optional<QVariant> readDict(QXmlStreamReader& xml)
{
    QVariantMap map;
    // False at the dict's end tag, but also on a syntax error, which parse checks for at the end.
    while (xml.readNextStartElement()) {
        if (xml.name() != QLatin1String("key"))
            return std::nullopt;
        const QString key = xml.readElementText();
        // A key with no value after it refuses the whole dict.
        if (!xml.readNextStartElement())
            return std::nullopt;
        auto value = readValue(xml);
        if (!value)
            return std::nullopt;
        // A repeated key keeps its last value.
        map.insert(key, *value);
    }
    return QVariant(map);
}

std::optional<QVariant> readArray(QXmlStreamReader& xml)
{
    QVariantList list;
    while (xml.readNextStartElement()) {
        auto value = readValue(xml);
        if (!value)
            return std::nullopt;
        list.append(*value);
    }
    return QVariant(list);
}

// Called with the reader on a start element; leaves it on the matching end element.
std::optional<QVariant> readValue(QXmlStreamReader& xml)
{
    const auto name = xml.name();
    if (name == QLatin1String("dict"))
        return readDict(xml);
    if (name == QLatin1String("array"))
        return readArray(xml);
    if (name == QLatin1String("string"))
        return QVariant(xml.readElementText());
    if (name == QLatin1String("integer")) {
        bool ok = false;
        const qlonglong value = xml.readElementText().trimmed().toLongLong(&ok);
        // Text that is not a decimal number, or does not fit 64 bits, gives nothing.
        return ok ? std::optional<QVariant>(QVariant(value)) : std::nullopt;
    }
    if (name == QLatin1String("real")) {
        bool ok = false;
        const double value = xml.readElementText().trimmed().toDouble(&ok);
        return ok ? std::optional<QVariant>(QVariant(value)) : std::nullopt;
    }
    if (name == QLatin1String("true") || name == QLatin1String("false")) {
        const bool value = name == QLatin1String("true");
        // Moves on to the element's end tag; left unread, that tag would look to the enclosing
        // dict or array like its own end.
        xml.skipCurrentElement();
        return QVariant(value);
    }
    if (name == QLatin1String("data"))
        return QVariant(QByteArray::fromBase64(xml.readElementText().toLatin1()));
    if (name == QLatin1String("date"))
        return QVariant(QDateTime::fromString(xml.readElementText().trimmed(), Qt::ISODate));
    return std::nullopt;
}

} // namespace

std::optional<QVariant> Plist::parse(const QByteArray& data)
{
    QXmlStreamReader xml(data);
    if (!xml.readNextStartElement() || xml.name() != QLatin1String("plist"))
        return std::nullopt;
    if (!xml.readNextStartElement())
        return std::nullopt;
    auto value = readValue(xml);
    // Input cut off inside a container ends its loop just as an end tag does, so hasError is what
    // tells the two apart.
    if (!value || xml.hasError())
        return std::nullopt;
    return value;
}

std::optional<QVariantMap> Plist::readFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    auto value = parse(file.readAll());
    // A valid list whose root is an array or a scalar is refused here.
    if (!value || value->typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    return value->toMap();
}

} // namespace qel
