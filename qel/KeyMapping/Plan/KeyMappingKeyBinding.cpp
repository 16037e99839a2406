/*
 * Lists the identities of a direction's keys, converts the binding to and from JSON, and holds the
 * default W, A, S and D bindings. Absent key fields are allowed on reading, but a display name is
 * required.
 */
#include "qel/KeyMapping/Plan/KeyMappingKeyBinding.h"

#include "qel/KeyMapping/Input/KeyIdentity.h"
#include "qel/KeyMapping/Plan/KeyMappingJson.h"
#include "qel/Services/RecordCoding.h"

namespace qel {

QSet<QString> KeyMappingKeyBinding::keyIdentities() const
{
    QSet<QString> identities;
    if (auto first = keyIdentity(windowsKey, keyCode))
        identities.insert(*first);
    // Unlike a tap item, a binding stores a Mac key code for its second key as well, so both codes
    // are passed on.
    if (auto second = keyIdentity(secondWindowsKey, secondKeyCode))
        identities.insert(*second);
    return identities;
}

QJsonObject KeyMappingKeyBinding::toJson() const
{
    QJsonObject object;
    RecordCoding::put(object, QStringLiteral("keyCode"), keyCode);
    RecordCoding::put(object, QStringLiteral("windowsKey"), windowsKey);
    RecordCoding::put(object, QStringLiteral("secondKeyCode"), secondKeyCode);
    RecordCoding::put(object, QStringLiteral("secondWindowsKey"), secondWindowsKey);
    object.insert(QStringLiteral("displayName"), displayName);
    return object;
}

Result<KeyMappingKeyBinding> KeyMappingKeyBinding::fromJson(const QJsonValue& value)
{
    if (!value.isObject())
        return KeyMappingJson::decodingError(QStringLiteral("a key binding is not an object"));
    Json::StrictReader reader(value.toObject());
    KeyMappingKeyBinding binding;
    // All fields are read before the single check below. An object with just a displayName
    // therefore decodes to a binding without keys.
    binding.keyCode = KeyMappingJson::optionalKeyCode(reader, QStringLiteral("keyCode"));
    binding.windowsKey = KeyMappingJson::optionalInt(reader, QStringLiteral("windowsKey"));
    binding.secondKeyCode = KeyMappingJson::optionalKeyCode(reader, QStringLiteral("secondKeyCode"));
    binding.secondWindowsKey = KeyMappingJson::optionalInt(reader, QStringLiteral("secondWindowsKey"));
    binding.displayName = reader.requiredString(QStringLiteral("displayName"));
    if (!reader.ok())
        return KeyMappingJson::decodingError(reader.error());
    return binding;
}

const KeyMappingDirectionBindings& defaultDirectionBindings()
{
    // The values follow the field order: W has Mac key code 13 and Windows key 87, and the two
    // empty values mean no second key. The 0 for A is a real key code, not an absent one. The map
    // is built once, on the first call, and the reference stays valid until the program ends;
    // items copy it, so editing an item leaves the defaults unchanged.
    static const KeyMappingDirectionBindings bindings {
        { KeyMappingDirection::up, { 13, 87, std::nullopt, std::nullopt, QStringLiteral("W") } },
        { KeyMappingDirection::left, { 0, 65, std::nullopt, std::nullopt, QStringLiteral("A") } },
        { KeyMappingDirection::down, { 1, 83, std::nullopt, std::nullopt, QStringLiteral("S") } },
        { KeyMappingDirection::right, { 2, 68, std::nullopt, std::nullopt, QStringLiteral("D") } },
    };
    return bindings;
}

} // namespace qel
