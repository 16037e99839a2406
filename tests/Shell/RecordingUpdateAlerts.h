#pragma once

#include "qel/Platform/MainQueue.h"
#include "qel/Shell/UpdateAlertPresenter.h"

#include <QList>
#include <QPair>

#include <gtest/gtest.h>

namespace qel::test {

// Answers the update check's alerts at once, keeping each title and message.
class RecordingUpdateAlerts : public UpdateAlertPresenter {
public:
    void showUpdateAlert(const QString& title, const QString& message) override
    {
        EXPECT_TRUE(MainQueue::isMainThread());
        alerts.append({ title, message });
    }
    QList<QPair<QString, QString>> alerts;
};

} // namespace qel::test
