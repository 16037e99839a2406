#pragma once

#include "VUDevodi/QJError.h"
#include "VUDevodi/QJRotationObc.h"
#include "VUDevodi/VUDevodiParamsObc.h"
#include "VUDevodi/internal/QJDeviceRecord.h"
#include "VUDevodi/internal/SdkRuntime.h"

#include <QImage>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <functional>
#include <optional>

class QJDeviceVideoView;

// Test controls of the simulated SDK; not part of the SDK's surface. Events are delivered to
// the newest open device of the id, on an SDK thread, after the callback delay.
class VUDevodiTestControl {
public:
    // Default behaviour, no scripts, no devices known (does not stop threads: see sdkCleanup).
    static void reset();

    // Delay of every answer and event (default 5 ms).
    static void setCallbackDelayMs(int ms);
    // Length of one step of a file-transfer task (default 400 ms; download 3 steps, install 2).
    static void setTransferStepMs(int ms);

    // getDeviceParams answers for the id: parameters (default), an error, or neither.
    using ParamsAnswer = SdkRuntime::ParamsAnswer;
    static void setDeviceParamsAnswer(const QString& deviceID, ParamsAnswer answer);
    static void markUnknownDevice(const QString& deviceID) { setDeviceParamsAnswer(deviceID, ParamsAnswer::error); }
    static int deviceParamsRequests(const QString& deviceID);
    // createDevice fails for the id.
    static void refuseDeviceCreation(const QString& deviceID);

    // Every later call of `operation` (the QJDevice method name) on the id fails with `error`.
    static void setFailure(const QString& deviceID, const QString& operation, const QJError& error);
    // The reply of queryDiskDetail, getResourceDetail (maps), getAppForStart, getAppForUninstall (texts);
    // an invalid QVariant for getPreview makes it answer with neither an image nor an error.
    static void setReply(const QString& deviceID, const QString& operation, const QVariant& reply);
    // The package in the foreground, as "dumpsys window" reports it.
    static void setForegroundPackage(const QString& deviceID, const QString& package);

    // Device events.
    static void sendError(const QString& deviceID, long long code);
    static void authenticationFailure(const QString& deviceID) { sendError(deviceID, 3); }
    static void kickout(const QString& deviceID, long long reason);
    static void exceptionStatus(const QString& deviceID, long long status, const std::optional<QString>& msg);
    static void rotate(const QString& deviceID, QJRotationObc rotation);
    static void imeStatus(const QString& deviceID, const QVariantMap& ime);
    static void deviceClipboard(const QString& deviceID, const QString& text);
    static void pushMessage(const QString& deviceID, const QString& msg);
    // Stream events, only while the device streams.
    static void streamTimeout(const QString& deviceID);
    static void noOpTimeout(const QString& deviceID);
    static void realPlayError(const QString& deviceID, long long code);
    static void realPlayExceptionStatus(const QString& deviceID, long long status, const std::optional<QString>& msg);
    static void networkStuck(const QString& deviceID);

    // What the newest device of the id received; none when no device was made for it.
    static std::optional<QJDeviceRecord> record(const QString& deviceID);
    static int createdDeviceCount(const QString& deviceID);
    static int openDeviceCount();
    static QString logPath();
    static std::optional<VUDevodiParamsObc> clientParams();

    // Spins the Qt event loop until no answer or event is pending on the SDK threads.
    static bool waitUntilIdle(int timeoutMs = 5000);
    static void runOnSdkThread(std::function<void()> work);
    static bool isSdkThread();
    // A stream's first frame into a video view without a device: drawn, and the view's
    // first-frame block run, on an SDK thread.
    static void showFirstFrame(QJDeviceVideoView& view, const QImage& frame);
};
