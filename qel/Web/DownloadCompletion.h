#pragma once

#include "qel/Platform/Error.h"
#include "qel/Web/DownloadProgress.h"

#include <QUrl>

#include <functional>

namespace qel {

// The callbacks of one run, each called on the main queue when present.
struct DownloadCompletion {
    std::function<void(const DownloadProgress&)> onProgress;
    std::function<void(DownloadStep)> onStepChanged;
    std::function<void(const QUrl& indexFile)> onCompleted;
    std::function<void(const Error&)> onFailed;
};

} // namespace qel
