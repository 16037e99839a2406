#pragma once

#include "VUDevodi/QJError.h"
#include "VUDevodi/VUDevodiParamsObc.h"
#include "VUDevodi/internal/ForegroundApps.h"
#include "VUDevodi/internal/SdkScheduler.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QVariant>

#include <memory>
#include <mutex>
#include <optional>
#include <vector>

class QJDevice;
struct DeviceRecordBox;

// The process-wide state of the simulated SDK: its threads, the devices it made and the
// behaviour that the test controls script.
class SdkRuntime {
public:
    // What getDeviceParams answers for an id.
    enum class ParamsAnswer { parameters, error, nothing };

    static SdkRuntime& instance();

    // Answers, device and stream events.
    SdkScheduler& events() { return events_; }
    // Frames and statistics.
    SdkScheduler& render() { return render_; }
    bool isSdkThread() const { return events_.isCurrentThread() || render_.isCurrentThread(); }

    void adopt(const std::shared_ptr<QJDevice>& device);
    std::vector<std::shared_ptr<QJDevice>> devices(const QString& deviceID) const;
    std::vector<std::shared_ptr<QJDevice>> liveDevices() const;
    // The records of every device made for the id since the last reset, oldest first.
    std::vector<std::shared_ptr<DeviceRecordBox>> records(const QString& deviceID) const;
    // Closes every device and stops both threads.
    void cleanup();

    struct Settings {
        int callbackDelayMs = 5;
        int transferStepMs = 400;
        QString logPath;
        std::optional<VUDevodiParamsObc> clientParams;
        QHash<QString, ParamsAnswer> paramsAnswers;
        QHash<QString, int> paramsRequests;
        QSet<QString> refusedDevices;
        QHash<QString, QHash<QString, QJError>> failures; // device, operation
        QHash<QString, QHash<QString, QVariant>> replies; // device, operation
        ForegroundApps foregroundApps = ForegroundApps::fromEnvironment();
    };
    // Runs `read` with the settings under their lock.
    template <typename F> auto withSettings(F&& read)
    {
        std::lock_guard lock(mutex_);
        return read(settings_);
    }
    void resetSettings();

    std::optional<QJError> failure(const QString& deviceID, const QString& operation);
    std::optional<QVariant> reply(const QString& deviceID, const QString& operation);
    int callbackDelayMs();

private:
    SdkRuntime() = default;

    mutable std::mutex mutex_;
    Settings settings_;
    struct Known {
        QString deviceID;
        std::weak_ptr<QJDevice> device;
        std::shared_ptr<DeviceRecordBox> record;
    };
    std::vector<Known> devices_;
    SdkScheduler events_;
    SdkScheduler render_;
};
