/*
 * Maps the stages of a run to their display texts and numbers, and texts back to stages. The
 * reverse lookup compares against the same display texts, so rewording one also changes what
 * downloadStepFromRawValue accepts.
 */
#include "qel/Web/DownloadStep.h"

namespace qel {

QString downloadStepRawValue(DownloadStep step)
{
    switch (step) {
    case DownloadStep::idle:
        return QStringLiteral("准备就绪");
    case DownloadStep::downloading:
        return QStringLiteral("正在下载");
    case DownloadStep::downloaded:
        return QStringLiteral("下载完成");
    case DownloadStep::extracting:
        return QStringLiteral("正在解压");
    case DownloadStep::cleaning:
        return QStringLiteral("清理文件");
    case DownloadStep::completed:
        return QStringLiteral("全部完成");
    case DownloadStep::failed:
        return QStringLiteral("失败");
    }
    return {};
}

// The number is the enumerator's position, so reordering the enum changes it: idle is 0 and
// completed is 5, equal to downloadStepTotal. The failed step would be 6, past that total, and
// gives -1 instead.
int downloadStepNumber(DownloadStep step)
{
    return step == DownloadStep::failed ? -1 : static_cast<int>(step);
}

std::optional<DownloadStep> downloadStepFromRawValue(const QString& text)
{
    for (DownloadStep step : allDownloadSteps()) {
        if (downloadStepRawValue(step) == text)
            return step;
    }
    return std::nullopt;
}

const std::array<DownloadStep, 7>& allDownloadSteps()
{
    static const std::array<DownloadStep, 7> steps { DownloadStep::idle, DownloadStep::downloading,
        DownloadStep::downloaded, DownloadStep::extracting, DownloadStep::cleaning, DownloadStep::completed,
        DownloadStep::failed };
    return steps;
}

} // namespace qel
