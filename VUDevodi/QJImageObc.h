/*
 * Carries the bytes of an encoded picture with the size, format and rotations given for it,
 * without comparing them with the bytes.
 */
#pragma once

#include "VUDevodi/QJRotationObc.h"
#include "VUDevodi/QJSizeObc.h"

#include <QByteArray>

// A still picture of the device's screen (QJDevice::getPreview).
class QJImageObc {
public:
    QJImageObc(QJSizeObc size, int format, QJRotationObc rotation, QJRotationObc deviceRotation, QByteArray data)
        : size_(size)
        , format_(format)
        , rotation_(rotation)
        , deviceRotation_(deviceRotation)
        , data_(std::move(data))
    {
    }

    const QJSizeObc& size() const { return size_; }
    // 0 JPEG, 1 WebP, 2 PNG.
    int format() const { return format_; }
    QJRotationObc rotation() const { return rotation_; }
    QJRotationObc device_rotation() const { return deviceRotation_; }
    // The reference lives only as long as this object; a copied QByteArray shares the bytes and
    // can be kept.
    const QByteArray& imageData() const { return data_; }

private:
    QJSizeObc size_;
    int format_;
    QJRotationObc rotation_;
    QJRotationObc deviceRotation_;
    QByteArray data_;
};
