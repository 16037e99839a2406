/*
 * Keeps one process-wide record in a function-local static; the getter returns a reference to it,
 * so a later set shows through.
 */
#include "qel/Services/CurrentForceInfo.h"

namespace qel {

namespace {
std::optional<ForceInfo>& storage()
{
    static std::optional<ForceInfo> value;
    return value;
}
} // namespace

const std::optional<ForceInfo>& currentForceInfo()
{
    return storage();
}

void setCurrentForceInfo(std::optional<ForceInfo> forceInfo)
{
    storage() = std::move(forceInfo);
}

} // namespace qel
