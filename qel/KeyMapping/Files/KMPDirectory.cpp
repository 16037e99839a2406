/*
 * Decodes the JSON package index into a list of entries, all or nothing. decode() checks the outer
 * object and its "kmps" array, then hands each element to readEntry(); the first one that fails
 * ends the decoding with its error. Fields are read through a strict reader that is asked for
 * errors once after a group of reads, so what was read counts only after that test. Entries keep
 * the order of the array, which KMPIndexMatcher relies on to settle ties.
 */
#include "qel/KeyMapping/Files/KMPDirectory.h"

#include "qel/KeyMapping/Plan/KeyMappingJson.h"

namespace qel {

namespace {

Result<KMPIndexEntry> readEntry(const QJsonValue& value)
{
    if (!value.isObject())
        return KeyMappingJson::decodingError(QStringLiteral("an index entry is not an object"));
    Json::StrictReader reader(value.toObject());
    KMPIndexEntry entry;
    const std::optional<QString> pattern = reader.optionalString(QStringLiteral("packageNamePattern"));
    const std::optional<QString> fallback = reader.optionalString(QStringLiteral("packageNamePatternWj"));
    // The choice goes by presence, not by content: the second key is used only when the first
    // gives no value. With neither, the pattern is empty and the matcher finds no alternatives in
    // it, so the entry fits no package.
    entry.packageNamePattern = pattern ? *pattern : fallback.value_or(QString());
    entry.resolutionType = KeyMappingJson::optionalInt(reader, QStringLiteral("resolutionType"));
    if (const auto resolution = reader.optionalObject(QStringLiteral("resolutionPattern"))) {
        Json::StrictReader size(*resolution);
        entry.resolutionPattern = ResolutionPattern { size.requiredDouble(QStringLiteral("width")),
            size.requiredDouble(QStringLiteral("height")) };
        // The nested reader keeps its own errors. Without passing them on, a bad width or height
        // would get past the test of the outer reader below.
        if (!size.ok())
            reader.fail(QStringLiteral("\"resolutionPattern\": ") + size.error());
    }
    entry.priority = KeyMappingJson::optionalInt(reader, QStringLiteral("priority"));
    entry.fileName = reader.requiredString(QStringLiteral("fileName"));
    if (!reader.ok())
        return KeyMappingJson::decodingError(reader.error());
    return entry;
}

} // namespace

Result<KMPDirectory> KMPDirectory::decode(const QByteArray& data)
{
    Result<QJsonObject> object = KeyMappingJson::parseObject(data, QStringLiteral("the index"));
    if (const Error* error = failure(object))
        return *error;
    Json::StrictReader reader(std::get<QJsonObject>(object));
    const QJsonArray entries = reader.requiredArray(QStringLiteral("kmps"));
    if (!reader.ok())
        return KeyMappingJson::decodingError(reader.error());
    KMPDirectory directory;
    directory.kmps.reserve(entries.size());
    for (const QJsonValue& value : entries) {
        Result<KMPIndexEntry> entry = readEntry(value);
        if (const Error* error = failure(entry))
            return *error;
        directory.kmps.append(std::get<KMPIndexEntry>(std::move(entry)));
    }
    return directory;
}

} // namespace qel
