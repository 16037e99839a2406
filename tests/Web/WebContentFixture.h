/*
 * Gives the web content tests a manager whose folders lie in a temporary home, and a recorder for
 * what its callbacks report. A test makes a manager, installs the recorder, starts a run and then
 * calls `waitForEnd`. The results collect in `run`, which a test must reset before it starts a
 * second run.
 */
#pragma once

#include "qel/Web/WebContentManager.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QStringList>

#include <gtest/gtest.h>

#include <memory>

namespace qel::test {

// A manager over a temporary home, with every callback of its runs recorded.
class WebContentFixture : public ::testing::Test {
protected:
    struct Run {
        // Repeats that follow one another are stored once; `progress` keeps each update.
        QStringList messages;
        QList<DownloadStep> steps;
        QList<DownloadProgress> progress;
        std::optional<QUrl> completed;
        std::optional<Error> failed;
        QStringList order; // "step:<n>", "completed", "failed"
        bool ended() const { return completed || failed; }
    };

    // Fields not set here keep their defaults, among them the unzip program and the place of the
    // packaged copy.
    WebContentManager::Configuration configuration() const
    {
        WebContentManager::Configuration config;
        config.documentsPath = home.filePath(QStringLiteral("Documents"));
        config.legacyDocumentsPath = home.filePath(QStringLiteral("legacy"));
        config.temporaryPath = home.filePath(QStringLiteral("private/tmp"));
        return config;
    }

    std::unique_ptr<WebContentManager> makeManager(WebContentManager::Configuration config)
    {
        auto manager = std::make_unique<WebContentManager>(std::move(config));
        // Delivered now, before a test installs its recorder, so the update does not appear in
        // `run`.
        spin(20); // the start-up check's update
        return manager;
    }

    // The callbacks write into this fixture, so it must outlive the managers that hold them.
    DownloadCompletion recorder()
    {
        DownloadCompletion completion;
        completion.onProgress = [this](const DownloadProgress& p) {
            run.progress.append(p);
            if (run.messages.isEmpty() || run.messages.last() != p.statusMessage)
                run.messages.append(p.statusMessage);
        };
        completion.onStepChanged = [this](DownloadStep step) {
            run.steps.append(step);
            run.order.append(QStringLiteral("step:%1").arg(downloadStepNumber(step)));
        };
        completion.onCompleted = [this](const QUrl& url) {
            run.completed = url;
            run.order.append(QStringLiteral("completed"));
        };
        completion.onFailed = [this](const Error& error) {
            run.failed = error;
            run.order.append(QStringLiteral("failed"));
        };
        return completion;
    }

    // Waits for the run's outcome and the updates queued with it.
    void waitForEnd(int timeoutMs = 8000)
    {
        ASSERT_TRUE(waitUntil([this] { return run.ended(); }, timeoutMs));
        // The last step and progress updates arrive after the outcome itself.
        spin(30);
    }

    QString contentFile(const WebContentManager& manager, const QString& relative) const
    {
        return QDir(manager.webContentPath()).filePath(relative);
    }

    TemporaryHome home;
    Run run;
};

} // namespace qel::test
