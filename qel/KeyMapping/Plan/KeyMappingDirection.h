#pragma once

#include <QString>

#include <array>
#include <optional>

namespace qel {

// The directions of a move mapping, declared in the order every walk over them takes,
// so that a map keyed by direction iterates up, left, down, right.
enum class KeyMappingDirection { up, left, down, right };

QString rawValue(KeyMappingDirection direction);
// "上", "左", "下" or "右", as the editor names the directions.
QString directionCharacter(KeyMappingDirection direction);
std::optional<KeyMappingDirection> keyMappingDirectionFromRawValue(const QString& text);
const std::array<KeyMappingDirection, 4>& allKeyMappingDirections();

} // namespace qel
