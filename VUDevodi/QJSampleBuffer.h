#pragma once

#include <QImage>
#include <QList>
#include <QString>
#include <QVariantMap>

#include <atomic>
#include <optional>

// A time in `timescale` ticks per second, as the decoder stamps its frames.
struct QJTime {
    qint64 value = 0;
    qint32 timescale = 1;

    double seconds() const { return static_cast<double>(value) / timescale; }
};

// Key of a sample attachment: present (whatever its value) on a frame that is not a key frame.
inline const QString QJSampleAttachmentKey_NotSync = QStringLiteral("NotSync");

// One decoded video frame as the SDK hands it to a QJDeviceVideoDelegate.
class QJSampleBuffer {
public:
    QJSampleBuffer(QImage imageBuffer, QJTime presentationTimeStamp,
        std::optional<QList<QVariantMap>> sampleAttachments = std::nullopt, bool dataReady = true)
        : image_(std::move(imageBuffer))
        , pts_(presentationTimeStamp)
        , attachments_(std::move(sampleAttachments))
        , dataReady_(dataReady)
    {
    }

    const QImage& imageBuffer() const { return image_; }
    QJTime presentationTimeStamp() const { return pts_; }
    // One map per sample; none when the decoder attached nothing.
    const std::optional<QList<QVariantMap>>& sampleAttachments() const { return attachments_; }
    bool dataIsReady() const { return dataReady_; }
    // False once the buffer was invalidated; safe from any thread.
    bool isValid() const { return valid_.load(); }
    void invalidate() { valid_.store(false); }

private:
    QImage image_;
    QJTime pts_;
    std::optional<QList<QVariantMap>> attachments_;
    bool dataReady_;
    std::atomic<bool> valid_ { true };
};
