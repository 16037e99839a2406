#pragma once

#include <optional>

namespace qel {

// The kind of file the upload endpoint carries.
enum class FileType { all = 0, app = 1, picture = 2, document = 3 };

// The case with that raw value, or nothing.
std::optional<FileType> fileTypeFromRawValue(long long rawValue);

} // namespace qel
