/*
 * Builds, compares, titles and serializes one mapping. New items come from the public constructor,
 * which draws an id and fills in a move item's defaults; decoded items come from the private one,
 * which keeps the stored id and leaves defaults to fromJson. Titles put placeholder names where a
 * key is missing. toJson and fromJson must stay in step, above all on the bindings, which are
 * stored as one flat array of alternating directions and bindings.
 */
#include "qel/KeyMapping/Plan/KeyMappingItem.h"

#include "qel/KeyMapping/Input/KeyIdentity.h"
#include "qel/KeyMapping/Input/WindowsKeyTable.h"
#include "qel/KeyMapping/Plan/KeyMappingJson.h"
#include "qel/KeyMapping/Plan/KeyMappingSlot.h"
#include "qel/Services/RecordCoding.h"

#include <QJsonArray>

namespace qel {

namespace {

// Indexed by the enum's integer value, so the entries must stay in the order up, left, down,
// right.
const QString moveTitleFallbacks[]
    = { QStringLiteral("W"), QStringLiteral("A"), QStringLiteral("S"), QStringLiteral("D") };

Result<KeyMappingDirectionBindings> bindingsFromJson(const QJsonArray& array)
{
    // Each pair takes two elements, so ["up", {…}, "left", {…}] has size 4. Refusing an odd size
    // also keeps the read of element i + 1 below inside the array.
    if (array.size() % 2 != 0)
        return KeyMappingJson::decodingError(
            QStringLiteral("\"directionBindings\" does not pair every direction with a binding"));
    KeyMappingDirectionBindings bindings;
    for (qsizetype i = 0; i < array.size(); i += 2) {
        const std::optional<KeyMappingDirection> direction = keyMappingDirectionFromRawValue(array.at(i).toString());
        // The index in the error is the position in the flat array: a bad direction in the second
        // pair is reported at 2.
        if (!array.at(i).isString() || !direction)
            return KeyMappingJson::decodingError(
                QStringLiteral("\"directionBindings\" names no direction at %1").arg(i));
        Result<KeyMappingKeyBinding> binding = KeyMappingKeyBinding::fromJson(array.at(i + 1));
        if (const Error* error = failure(binding))
            return *error;
        // A direction that is listed twice keeps the later binding; one that is left out stays
        // without an entry.
        bindings[*direction] = std::get<KeyMappingKeyBinding>(std::move(binding));
    }
    return bindings;
}

} // namespace

KeyMappingItem::KeyMappingItem(KeyMappingType type_, QPointF normalizedPoint_)
    : KeyMappingItem(QUuid::createUuid(), type_, normalizedPoint_)
{
    // Only new items get defaults here. The private constructor leaves both fields empty, so that
    // fromJson can tell stored values from missing ones.
    if (type == KeyMappingType::move) {
        directionBindings = defaultDirectionBindings();
        moveRadius = defaultMoveRadius;
    }
}

KeyMappingItem::KeyMappingItem(const QUuid& id, KeyMappingType type_, QPointF normalizedPoint_)
    : type(type_)
    , normalizedPoint(normalizedPoint_)
    , id_(id)
{
}

bool KeyMappingItem::operator==(const KeyMappingItem& other) const
{
    // The coordinates are compared one by one because QPointF's own operator== is approximate and
    // could take a very small move for no change.
    return id_ == other.id_ && type == other.type && keyCode == other.keyCode && windowsKey == other.windowsKey
        && secondWindowsKey == other.secondWindowsKey && keyDisplayName == other.keyDisplayName
        && actionDescription == other.actionDescription && directionBindings == other.directionBindings
        && moveRadius == other.moveRadius && normalizedPoint.x() == other.normalizedPoint.x()
        && normalizedPoint.y() == other.normalizedPoint.y();
}

QString KeyMappingItem::tapKeyTitle() const
{
    QString title = keyDisplayName.isEmpty() ? unsetKeyDisplayName : keyDisplayName;
    // A second key below 1 counts as none, so a stored 0 adds no "+" to the title.
    if (secondWindowsKey && *secondWindowsKey >= 1)
        title += QLatin1Char('+') + windowsKeyDisplayName(*secondWindowsKey);
    return title;
}

QString defaultMoveKeyTitle(KeyMappingDirection direction)
{
    // Up is 0 and gives W, right is 3 and gives D. The argument must be one of the four
    // enumerators, as it is used directly as an index.
    return moveTitleFallbacks[static_cast<int>(direction)];
}

std::map<KeyMappingDirection, QString> KeyMappingItem::moveKeyTitles() const
{
    std::map<KeyMappingDirection, QString> titles;
    for (const KeyMappingDirection direction : allKeyMappingDirections()) {
        const auto binding = directionBindings.find(direction);
        // Only a missing binding falls back to the default letter; a binding with an empty name
        // keeps that empty name.
        titles[direction]
            = binding != directionBindings.end() ? binding->second.displayName : defaultMoveKeyTitle(direction);
    }
    return titles;
}

QString KeyMappingItem::displayTitle() const
{
    // Joystick items take this branch too.
    if (type != KeyMappingType::move)
        return tapKeyTitle();
    QString title;
    // The map iterates in enum order, so the defaults join to "WASD", and a right binding named
    // "F" makes it "WASF".
    for (const auto& [direction, name] : moveKeyTitles())
        title += name;
    return title;
}

QSet<QString> KeyMappingItem::keyIdentities() const
{
    // Covers the item's own two keys only; the keys of a move item come from keyIdentities of its
    // bindings. As this is a set, two keys with the same identity count once.
    QSet<QString> identities;
    if (auto first = keyIdentity(windowsKey, keyCode))
        identities.insert(*first);
    // An item stores no Mac key code for its second key, so the Windows key alone identifies it.
    if (auto second = keyIdentity(secondWindowsKey, std::nullopt))
        identities.insert(*second);
    return identities;
}

QString KeyMappingItem::idText() const
{
    return mappingIDText(id_);
}

QJsonObject KeyMappingItem::toJson() const
{
    QJsonObject object;
    object.insert(QStringLiteral("id"), idText());
    object.insert(QStringLiteral("type"), rawValue(type));
    RecordCoding::put(object, QStringLiteral("keyCode"), keyCode);
    RecordCoding::put(object, QStringLiteral("windowsKey"), windowsKey);
    RecordCoding::put(object, QStringLiteral("secondWindowsKey"), secondWindowsKey);
    object.insert(QStringLiteral("keyDisplayName"), keyDisplayName);
    RecordCoding::put(object, QStringLiteral("actionDescription"), actionDescription);
    QJsonArray bindings;
    // The array is written even when it is empty, because fromJson gives a move item the default
    // bindings when the field is absent. Leaving it out would bring cleared bindings back as W, A,
    // S and D.
    for (const auto& [direction, binding] : directionBindings) {
        bindings.append(rawValue(direction));
        bindings.append(binding.toJson());
    }
    object.insert(QStringLiteral("directionBindings"), bindings);
    RecordCoding::put(object, QStringLiteral("moveRadius"), moveRadius);
    object.insert(QStringLiteral("normalizedPoint"), KeyMappingJson::pointArray(normalizedPoint));
    return object;
}

Result<KeyMappingItem> KeyMappingItem::fromJson(const QJsonValue& value)
{
    if (!value.isObject())
        return KeyMappingJson::decodingError(QStringLiteral("a mapping is not an object"));
    Json::StrictReader reader(value.toObject());
    const QString idText = reader.requiredString(QStringLiteral("id"));
    const QString typeText = reader.requiredString(QStringLiteral("type"));
    const QJsonValue pointValue = value.toObject().value(QStringLiteral("normalizedPoint"));
    // Both texts are used below, so a missing or mistyped one has to end the decoding here.
    if (!reader.ok())
        return KeyMappingJson::decodingError(reader.error());
    const QUuid id = QUuid::fromString(idText);
    // QUuid::fromString reports malformed text by returning a null id.
    if (id.isNull())
        return KeyMappingJson::decodingError(QStringLiteral("\"id\" is not a UUID"));
    std::optional<KeyMappingType> type = keyMappingTypeFromRawValue(typeText);
    if (!type)
        return KeyMappingJson::decodingError(QStringLiteral("\"type\" is not a mapping type"));
    // A joystick becomes a tap on reading, so saving the item again writes "tap".
    if (*type == KeyMappingType::joystick)
        type = KeyMappingType::tap;
    if (pointValue.isUndefined() || pointValue.isNull())
        return KeyMappingJson::decodingError(QStringLiteral("missing \"normalizedPoint\""));
    const std::optional<QPointF> point = KeyMappingJson::pointFromArray(pointValue);
    if (!point)
        return KeyMappingJson::decodingError(QStringLiteral("\"normalizedPoint\" is not a point"));

    KeyMappingItem item(id, *type, *point);
    item.keyCode = KeyMappingJson::optionalKeyCode(reader, QStringLiteral("keyCode"));
    item.windowsKey = KeyMappingJson::optionalInt(reader, QStringLiteral("windowsKey"));
    item.secondWindowsKey = KeyMappingJson::optionalInt(reader, QStringLiteral("secondWindowsKey"));
    item.keyDisplayName = reader.optionalString(QStringLiteral("keyDisplayName")).value_or(unsetKeyDisplayName);
    item.actionDescription = reader.optionalString(QStringLiteral("actionDescription"));
    const std::optional<QJsonArray> bindings = reader.optionalArray(QStringLiteral("directionBindings"));
    const std::optional<double> radius = reader.optionalDouble(QStringLiteral("moveRadius"));
    // One check covers all the optional reads above. A keyCode of 70000, for example, is failed by
    // the range check in KeyMappingJson and ends the decoding here.
    if (!reader.ok())
        return KeyMappingJson::decodingError(reader.error());
    // A stored array is taken as it is: one that names only "up" is not topped up with defaults.
    // Without the array a move item gets all four default bindings and a tap item gets none.
    if (bindings) {
        Result<KeyMappingDirectionBindings> decoded = bindingsFromJson(*bindings);
        if (const Error* error = failure(decoded))
            return *error;
        item.directionBindings = std::get<KeyMappingDirectionBindings>(std::move(decoded));
    } else if (item.type == KeyMappingType::move) {
        item.directionBindings = defaultDirectionBindings();
    }
    // A stored radius is kept for either type; only a move item without one gets 0.12.
    if (radius)
        item.moveRadius = radius;
    else if (item.type == KeyMappingType::move)
        item.moveRadius = defaultMoveRadius;
    return item;
}

} // namespace qel
