#pragma once

#include <QString>

#include <cstdint>
#include <mutex>

// Connection parameters of one cloud phone. One object is shared between the caller and the
// device made from it (QJDevice::config returns it), so every accessor is safe from any thread.
class QJDeviceParamsObc {
public:
    void setDeviceID(const QString& deviceID) { set(deviceID_, deviceID); }
    void setIpAddress(const QString& ipAddress) { set(ipAddress_, ipAddress); }
    void setPort(uint16_t port) { set(port_, port); }
    void setUid(const QString& uid) { set(uid_, uid); }
    // 0 UDP, 1 TCP.
    void setTransport(int transport) { set(transport_, transport); }
    void setToken(const QString& token) { set(token_, token); }

    QString deviceID() const { return get(deviceID_); }
    QString ipAddress() const { return get(ipAddress_); }
    uint16_t port() const { return get(port_); }
    QString uid() const { return get(uid_); }
    int transport() const { return get(transport_); }
    QString token() const { return get(token_); }

private:
    template <typename T> void set(T& field, const T& value)
    {
        std::lock_guard lock(mutex_);
        field = value;
    }
    template <typename T> T get(const T& field) const
    {
        std::lock_guard lock(mutex_);
        return field;
    }

    mutable std::mutex mutex_;
    QString deviceID_;
    QString ipAddress_;
    uint16_t port_ = 0;
    QString uid_;
    int transport_ = 0;
    QString token_;
};
