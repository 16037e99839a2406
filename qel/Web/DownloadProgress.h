#pragma once

#include "qel/Platform/Error.h"
#include "qel/Web/DownloadStep.h"

#include <QString>

#include <optional>

namespace qel {

// Where a web package run stands; the default value is the reset value.
struct DownloadProgress {
    DownloadStep currentStep = DownloadStep::idle;
    double downloadProgress = 0;
    double extractionProgress = 0;
    double overallProgress = 0;
    QString statusMessage;
    std::optional<Error> error;
};

} // namespace qel
