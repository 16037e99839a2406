#pragma once

#include "qel/Services/ForceInfo.h"

#include <optional>

namespace qel {

// The release record that the start-up's version check chose; none until then and when the
// check failed or named none. Main thread only.
const std::optional<ForceInfo>& currentForceInfo();
void setCurrentForceInfo(std::optional<ForceInfo> forceInfo);

} // namespace qel
