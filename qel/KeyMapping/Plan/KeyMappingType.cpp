/*
 * Maps mapping types to and from their document text, with parsing done by comparing against what
 * rawValue writes.
 */
#include "qel/KeyMapping/Plan/KeyMappingType.h"

namespace qel {

QString rawValue(KeyMappingType type)
{
    switch (type) {
    case KeyMappingType::tap:
        return QStringLiteral("tap");
    case KeyMappingType::move:
        return QStringLiteral("move");
    case KeyMappingType::joystick:
        return QStringLiteral("joystick");
    }
    return {};
}

std::optional<KeyMappingType> keyMappingTypeFromRawValue(const QString& text)
{
    for (const KeyMappingType type : allKeyMappingTypes()) {
        if (rawValue(type) == text)
            return type;
    }
    return std::nullopt;
}

const std::array<KeyMappingType, 3>& allKeyMappingTypes()
{
    // Parsing accepts only types in this list. Joystick has to stay in it, or
    // KeyMappingItem::fromJson would reject such items before it could turn them into taps.
    static constexpr std::array<KeyMappingType, 3> all { KeyMappingType::tap, KeyMappingType::move,
        KeyMappingType::joystick };
    return all;
}

} // namespace qel
