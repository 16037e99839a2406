/*
 * Turns upload byte counts into display texts for speed and remaining time. The first call only
 * sets a baseline; later calls measure the rate since the last accepted sample. The baseline
 * members are touched under timingMutex_, and the formatting runs after the lock is released.
 */
#include "qel/Services/FileUploader.h"

#include <cmath>

namespace qel {

namespace {

const QString kCalculating = QStringLiteral("计算中...");

} // namespace

std::pair<QString, QString> FileUploader::calculateSpeedAndRemainingTime(qint64 bytesSent, qint64 bytesTotal)
{
    const qint64 instant = now();
    double speed = 0;
    {
        std::lock_guard lock(timingMutex_);
        if (!uploadStartTime_) {
            uploadStartTime_ = instant;
            lastProgressUpdateTime_ = instant;
            lastUploadedBytes_ = bytesSent;
            return { kCalculating, kCalculating };
        }
        const double seconds = lastProgressUpdateTime_ ? (instant - *lastProgressUpdateTime_) / 1000.0 : 0.0;
        // Samples closer than half a second say little about the rate.
        if (seconds * 1000.0 < speedSampleMs)
            return { kCalculating, kCalculating };
        // A rejected sample leaves the baseline alone, so short intervals add up until one is long
        // enough. 1048576 bytes in 2 seconds give "512.00 KB/s", and with 5242880 bytes left
        // "10秒".
        speed = static_cast<double>(bytesSent - lastUploadedBytes_) / seconds;
        lastProgressUpdateTime_ = instant;
        lastUploadedBytes_ = bytesSent;
    }
    const QString speedText = formatSpeed(speed) + QStringLiteral("/s");
    const QString remaining
        = speed > 0 ? formatRemainingTime(static_cast<double>(bytesTotal - bytesSent) / speed) : kCalculating;
    return { speedText, remaining };
}

QString FileUploader::formatSpeed(double bytesPerSecond)
{
    const double kb = bytesPerSecond / 1024;
    const double mb = kb / 1024;
    const double gb = mb / 1024;
    if (gb >= 1)
        return QString::asprintf("%.2f GB", gb);
    if (mb >= 1)
        return QString::asprintf("%.2f MB", mb);
    if (kb >= 1)
        return QString::asprintf("%.2f KB", kb);
    return QString::asprintf("%.0f B", bytesPerSecond);
}

QString FileUploader::formatRemainingTime(double seconds)
{
    if (seconds < 60)
        return QString::asprintf("%.0f秒", seconds);
    // The cap keeps the value inside the range of qint64, since casting a larger double is
    // undefined.
    const qint64 whole = static_cast<qint64>(std::trunc(std::min(seconds, 9.0e15)));
    if (seconds < 3600)
        return QString::asprintf("%lld分%lld秒", whole / 60, whole % 60);
    // Seconds are dropped here: 3725 gives "1小时2分".
    return QString::asprintf("%lld小时%lld分", whole / 3600, whole % 3600 / 60);
}

} // namespace qel
