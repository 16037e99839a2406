#pragma once

#include "VUDevodi/QJDevice.h"
#include "VUDevodi/QJDeviceAudioPlayer.h"
#include "VUDevodi/QJDeviceDelegate.h"
#include "VUDevodi/QJDeviceRealPlayDelegate.h"
#include "VUDevodi/QJDeviceVideoDelegate.h"
#include "VUDevodi/internal/BoundedHistory.h"
#include "VUDevodi/internal/SdkRuntime.h"
#include "VUDevodi/internal/VideoSurface.h"
#include "VUDevodi/internal/QJDeviceRecord.h"

#include <QElapsedTimer>
#include <QHash>
#include <QImage>

#include <mutex>

// A device's record and the lock that guards it; outlives the device for the test controls.
// The touch series are kept bounded beside the record, which gets them in snapshot().
struct DeviceRecordBox {
    static constexpr qsizetype touchHistory = 1000;

    std::mutex mutex;
    QJDeviceRecord record;
    BoundedHistory<QList<QJTouchObc>> touchMoves { touchHistory };
    BoundedHistory<QJDeviceRecord::TouchCall> touchCalls { touchHistory };

    // The record with its touch series; under `mutex`.
    QJDeviceRecord snapshot() const
    {
        QJDeviceRecord copy = record;
        copy.touchMoves = touchMoves.items();
        copy.touchCalls = touchCalls.items();
        return copy;
    }
};

struct QJDevice::State {
    std::shared_ptr<QJDeviceParamsObc> config;
    std::shared_ptr<DeviceRecordBox> box = std::make_shared<DeviceRecordBox>();

    // Held while a delegate runs; setters and close() take it, so they wait for a call in flight.
    std::recursive_mutex callbackMutex;
    std::weak_ptr<QJDeviceDelegate> delegate;
    std::weak_ptr<QJDeviceRealPlayDelegate> playDelegate;
    std::weak_ptr<QJDeviceVideoDelegate> videoDelegate;

    // Everything below is under `mutex`, never held while a delegate or completion runs.
    std::mutex& mutex = box->mutex;
    QJDeviceRecord& record = box->record;
    bool closed = false;
    QList<QJTouchObc> touches;
    QJRotationObc rotation = QJRotationObc::rotation0;
    QString clipboard;
    bool muted = false;
    std::weak_ptr<QJDeviceAudioPlayer> audio;

    struct Stream {
        unsigned generation = 0;
        bool running = false;
        QJMediaParamsObc media;
        std::shared_ptr<VideoSurface> surface;
        bool firstFrameSent = false;
        int framesThisSecond = 0;
        // What the video delegate was told: the clock of the time stamps, the format
        // announced and the frames since the last key frame.
        QElapsedTimer clock;
        QSize videoFormat;
        int framesSinceKeyFrame = 0;
    } stream;

    struct TransferTask {
        int type = 0;
        QElapsedTimer started;
    };
    QHash<QString, TransferTask> tasks;

    // The simulated screen as it looks now.
    QImage paintScreen() const;

    // Runs `call` on the device delegate, unless the device is closed or the delegate gone.
    void deliver(const std::function<void(QJDeviceDelegate&)>& call);
    // The same for the play delegate, only while the stream of `generation` runs.
    void deliverPlay(unsigned generation, const std::function<void(QJDeviceRealPlayDelegate&)>& call);
    // Hands a rendered frame of the stream of `generation` to the video delegate, with the
    // format first when it is new.
    void deliverVideo(unsigned generation, const QImage& frame);
    bool isClosed() const
    {
        std::lock_guard lock(mutex);
        return closed;
    }
};

// Schedules an answer of `device` on the events thread after the scripted delay; `answer`
// receives the device, or none when it was closed or released meanwhile.
void answerLater(const std::shared_ptr<QJDevice>& device, std::function<void(QJDevice*)> answer);
QJError closedDeviceError();
// Reports a new device as ready, then its screen size.
void connectSimulatedDevice(const std::shared_ptr<QJDevice>& device);
