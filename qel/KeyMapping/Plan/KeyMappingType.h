#pragma once

#include <QString>

#include <array>
#include <optional>

namespace qel {

// What a mapping does. Plans may name `joystick`; the model treats it like `tap`.
enum class KeyMappingType { tap, move, joystick };

QString rawValue(KeyMappingType type);
std::optional<KeyMappingType> keyMappingTypeFromRawValue(const QString& text);
const std::array<KeyMappingType, 3>& allKeyMappingTypes();

} // namespace qel
