/*
 * Turns a raw number into a file kind, refusing anything outside the contiguous range 0 to 3.
 */
#include "qel/Services/FileType.h"

namespace qel {

std::optional<FileType> fileTypeFromRawValue(long long rawValue)
{
    if (rawValue < static_cast<long long>(FileType::all) || rawValue > static_cast<long long>(FileType::document))
        return std::nullopt;
    return static_cast<FileType>(rawValue);
}

} // namespace qel
