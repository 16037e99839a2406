#pragma once

#include "qel/Platform/NotificationCenter.h"

#include <QString>

#include <optional>

namespace qel {

// The record of the active stream window's device: control buttons, quality, pin, key
// mapping and text input act only for the window whose device id it names. Main thread only.
//
// It follows every stream window that becomes key: a stream window posts
// NotificationName::streamWindowDidBecomeKey (object: the window; user info: `deviceIDKey` → its device id
// as an int) whenever it becomes the key window. Other windows post nothing, so they leave
// the record as it is.
class WindowActiveManager {
public:
    static inline const QString deviceIDKey = QStringLiteral("deviceID");

    explicit WindowActiveManager(NotificationCenter& center);
    static WindowActiveManager& shared();

    std::optional<int> activeDeviceID() const { return activeDeviceID_; }
    bool isActive(int deviceID) const { return activeDeviceID_ == deviceID; }

    void setActiveDevice(int deviceID);
    // Only when the given device is the active one.
    void clearActiveDevice(int deviceID);

    // What a stream window posts when it becomes key.
    static void postStreamWindowDidBecomeKey(NotificationCenter& center, const void* window, int deviceID);

private:
    void windowDidBecomeKey(const Notification& notification);

    std::optional<int> activeDeviceID_;
    NotificationCenter::Token observer_;
};

} // namespace qel
