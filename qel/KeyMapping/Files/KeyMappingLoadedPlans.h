#pragma once

#include "qel/KeyMapping/Plan/ImportedKeyMappingPlan.h"
#include "qel/Platform/Error.h"

#include <QList>

#include <optional>

namespace qel {

// What a load offers for a game: the plans, and, when the plan package could not be had,
// why its plans are missing from them (the user's own plans are offered all the same).
struct KeyMappingLoadedPlans {
    QList<ImportedKeyMappingPlan> plans;
    std::optional<Error> packageError;
};

} // namespace qel
