/*
 * Turns delegate callbacks into short strings, so a test can compare what arrived and in what
 * order. A recorder inherits both an SDK delegate interface and the log: the SDK calls the
 * override, which formats its arguments and hands them to note(), and the test reads copies
 * through calls() or count(). Callbacks and checks run on different threads, so the shared list
 * sits behind a mutex. The thread check looks at the current thread, so note() has to be called
 * directly from the callback.
 */
#pragma once

#include "VUDevodi/QJDeviceDelegate.h"
#include "VUDevodi/QJDeviceRealPlayDelegate.h"
#include "VUDevodi/QJDeviceVideoDelegate.h"
#include "VUDevodi/testing/VUDevodiTestControl.h"

#include <QStringList>

#include <atomic>
#include <mutex>

// Delegates that note every callback by name and whether it came on an SDK thread.
class CallLog {
public:
    void note(const QString& call)
    {
        std::lock_guard lock(mutex_);
        calls_.append(call);
        // Latches: one call from another thread makes allOnSdkThreads() false for good. An empty
        // log passes that check, so pair it with a check that calls arrived.
        if (!VUDevodiTestControl::isSdkThread())
            offThread_ = true;
    }
    // Returns a copy taken under the lock, so a test can index it while callbacks go on appending.
    QStringList calls() const
    {
        std::lock_guard lock(mutex_);
        return calls_;
    }
    int count(const QString& call) const { return int(calls().count(call)); }
    bool allOnSdkThreads() const
    {
        std::lock_guard lock(mutex_);
        return !offThread_;
    }

private:
    mutable std::mutex mutex_;
    QStringList calls_;
    bool offThread_ = false;
};

class RecordingDeviceDelegate : public QJDeviceDelegate, public CallLog {
public:
    void onKickout(const std::shared_ptr<QJDevice>&, long long reason) override
    {
        note(QStringLiteral("kickout:%1").arg(reason));
    }
    void onReady(const std::shared_ptr<QJDevice>&) override { note(QStringLiteral("ready")); }
    void onError(const std::shared_ptr<QJDevice>&, const std::optional<QJError>& error) override
    {
        note(QStringLiteral("error:%1").arg(error ? error->code : -999));
    }
    void onScreenSize(const std::shared_ptr<QJDevice>&, const std::optional<QJSizeObc>& size) override
    {
        note(QStringLiteral("size:%1x%2").arg(size->width()).arg(size->height()));
    }
    void onRotation(const std::shared_ptr<QJDevice>&, QJRotationObc rotation) override
    {
        note(QStringLiteral("rotation:%1").arg(static_cast<long long>(rotation)));
    }
    void onClipData(const std::shared_ptr<QJDevice>&, const std::optional<QString>& text) override
    {
        note(QStringLiteral("clip:") + text.value_or(QString()));
    }
};

class RecordingPlayDelegate : public QJDeviceRealPlayDelegate, public CallLog {
public:
    void onRealPlayReady(const std::shared_ptr<QJDevice>&) override { note(QStringLiteral("ready")); }
    void onRealPlayStreamTimeout(const std::shared_ptr<QJDevice>&) override { note(QStringLiteral("streamTimeout")); }
    void onRealPlayNetStat(const std::shared_ptr<QJDevice>&, const std::optional<QVariantMap>& stat) override
    {
        // Names joined in sorted order give a fixed string to match, "stat:fps,loss,netFps,rtt";
        // the values vary from run to run and are left out.
        QStringList keys = stat->keys();
        keys.sort();
        note(QStringLiteral("stat:") + keys.join(QLatin1Char(',')));
    }
};

// Notes the format ("format:WxH") and each frame ("key" or "delta", its size and time stamp).
class RecordingVideoDelegate : public QJDeviceVideoDelegate, public CallLog {
public:
    int videoSampleBuffer(const std::shared_ptr<QJSampleBuffer>& buffer) override
    {
        const auto& attachments = buffer->sampleAttachments();
        // A frame counts as "key" when its first attachment lacks the NotSync entry; a buffer
        // without attachments is noted as "delta".
        const bool key = attachments && !attachments->first().contains(QJSampleAttachmentKey_NotSync);
        const QSize size = buffer->imageBuffer().size();
        note(QStringLiteral("%1:%2x%3")
                 .arg(key ? QStringLiteral("key") : QStringLiteral("delta"))
                 .arg(size.width())
                 .arg(size.height()));
        // Taken after note() has released its own lock, so a reader may briefly see a frame in
        // calls() whose time is not yet in times().
        std::lock_guard lock(timesMutex_);
        times_.append(buffer->presentationTimeStamp().seconds());
        return 0;
    }
    void videoFormatDesc(const QJFormatDescription& format) override
    {
        note(QStringLiteral("format:%1x%2").arg(format.dimensions().width()).arg(format.dimensions().height()));
    }
    QList<double> times() const
    {
        std::lock_guard lock(timesMutex_);
        return times_;
    }

private:
    mutable std::mutex timesMutex_;
    QList<double> times_;
};
