#pragma once

#include <QString>

#include <array>
#include <optional>

namespace qel {

// The stages of a web package run; the raw values are shown to the user as they stand.
enum class DownloadStep { idle, downloading, downloaded, extracting, cleaning, completed, failed };

QString downloadStepRawValue(DownloadStep step);
int downloadStepNumber(DownloadStep step);
// The step whose raw value equals the text exactly.
std::optional<DownloadStep> downloadStepFromRawValue(const QString& text);
const std::array<DownloadStep, 7>& allDownloadSteps();
// The number of the last step, printed as the total.
inline constexpr int downloadStepTotal = 5;

} // namespace qel
