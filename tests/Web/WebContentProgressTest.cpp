/*
 * Drives the manager's progress updates through a sequence of steps and checks the overall figure,
 * the state flags and the number of callbacks after each. A single manager lives through all the
 * rows, so a row may depend on what earlier ones left behind. A separate test pins the mapping
 * between steps, their Chinese raw values and their numbers in both directions.
 */
#include "tests/Web/WebContentFixture.h"

using namespace qel;
using namespace qel::test;

namespace {

using Progress = WebContentFixture;

TEST_F(Progress, UpdatesFollowTheStepTable)
{
    auto manager = makeManager(configuration());
    manager->setCompletion(recorder());
    manager->setProgress(DownloadProgress {});

    struct Row {
        DownloadStep step;
        std::optional<double> download;
        std::optional<double> extraction;
        double overall;
        bool processing;
    };
    // Order matters. Downloading fills the first 0.4 of the whole: 0.5 gives 0.4 × 0.5 = 0.2 and
    // 0.75 gives 0.3. Failing keeps the 0.95 reached by cleaning, and idle drops it to zero.
    const Row rows[] = {
        { DownloadStep::downloading, 0.5, std::nullopt, 0.2, true },
        { DownloadStep::downloading, 0.75, std::nullopt, 0.3, true },
        { DownloadStep::downloaded, std::nullopt, std::nullopt, 0.4, false },
        { DownloadStep::extracting, std::nullopt, 0.2, 0.5, true },
        { DownloadStep::cleaning, std::nullopt, 1.0, 0.95, true },
        { DownloadStep::failed, std::nullopt, std::nullopt, 0.95, false },
        { DownloadStep::idle, std::nullopt, std::nullopt, 0.0, false },
    };
    for (const Row& row : rows) {
        manager->updateProgress(row.step, row.download, row.extraction, std::nullopt);
        spin(5);
        EXPECT_EQ(manager->progress().currentStep, row.step);
        EXPECT_NEAR(manager->progress().overallProgress, row.overall, 1e-9)
            << downloadStepRawValue(row.step).toStdString();
        EXPECT_EQ(manager->isProcessing(), row.processing);
        EXPECT_EQ(manager->isDownloading(), row.step == DownloadStep::downloading);
        EXPECT_EQ(manager->isExtracting(), row.step == DownloadStep::extracting);
    }
    // One step change per row except the repeated step; every update reports progress.
    EXPECT_EQ(run.steps.size(), 6);
    EXPECT_EQ(run.progress.size(), 7);
    // Later rows pass no download fraction, so the last one given is kept.
    EXPECT_DOUBLE_EQ(manager->downloadProgress(), 0.75);
    // No update carried a message: the start-up check's stays.
    EXPECT_EQ(manager->statusMessage(), QStringLiteral("No web content found"));
}

TEST(DownloadStepTable, RawValuesAndNumbers)
{
    const QStringList raw { QStringLiteral("准备就绪"), QStringLiteral("正在下载"), QStringLiteral("下载完成"),
        QStringLiteral("正在解压"), QStringLiteral("清理文件"), QStringLiteral("全部完成"), QStringLiteral("失败") };
    // Numbers follow the table's positions except for failure, which is -1.
    const int numbers[] = { 0, 1, 2, 3, 4, 5, -1 };
    for (int i = 0; i < 7; ++i) {
        const DownloadStep step = allDownloadSteps()[static_cast<size_t>(i)];
        EXPECT_EQ(downloadStepRawValue(step), raw[i]);
        EXPECT_EQ(downloadStepNumber(step), numbers[i]);
        EXPECT_EQ(downloadStepFromRawValue(raw[i]), step);
    }
    // Matching is exact: a trailing space yields no step.
    EXPECT_FALSE(downloadStepFromRawValue(QStringLiteral("失败 ")));
}

} // namespace
