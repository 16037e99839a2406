/*
 * Maps move directions to and from the text that documents and controls carry. Parsing has no
 * spelling table of its own: it walks the shared list and compares with what rawValue writes, so
 * both ways agree.
 */
#include "qel/KeyMapping/Plan/KeyMappingDirection.h"

namespace qel {

QString rawValue(KeyMappingDirection direction)
{
    switch (direction) {
    case KeyMappingDirection::up:
        return QStringLiteral("up");
    case KeyMappingDirection::left:
        return QStringLiteral("left");
    case KeyMappingDirection::down:
        return QStringLiteral("down");
    case KeyMappingDirection::right:
        return QStringLiteral("right");
    }
    // Reached only with a value outside the four enumerators; the caller then gets a null string.
    return {};
}

QString directionCharacter(KeyMappingDirection direction)
{
    switch (direction) {
    case KeyMappingDirection::up:
        return QStringLiteral("上");
    case KeyMappingDirection::left:
        return QStringLiteral("左");
    case KeyMappingDirection::down:
        return QStringLiteral("下");
    case KeyMappingDirection::right:
        return QStringLiteral("右");
    }
    return {};
}

std::optional<KeyMappingDirection> keyMappingDirectionFromRawValue(const QString& text)
{
    // The comparison is exact and case-sensitive: "left" is found, "Left" is not.
    for (const KeyMappingDirection direction : allKeyMappingDirections()) {
        if (rawValue(direction) == text)
            return direction;
    }
    return std::nullopt;
}

const std::array<KeyMappingDirection, 4>& allKeyMappingDirections()
{
    // Same order as the enum declaration, so walks over this list and over a map keyed by
    // direction agree.
    static constexpr std::array<KeyMappingDirection, 4> all { KeyMappingDirection::up, KeyMappingDirection::left,
        KeyMappingDirection::down, KeyMappingDirection::right };
    return all;
}

} // namespace qel
