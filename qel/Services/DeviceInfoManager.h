#pragma once

#include <QString>

#include <optional>

namespace qel {

// What the client is and where it runs; every member is computed anew at each read.
class DeviceInfoManager {
public:
    static QString appVersion();
    static QString buildNumber();
    static QString versionCode();
    static QString osVersion();
    static std::optional<QString> macAddress();
    static std::optional<QString> serialNumber();

    // The pure rules behind the members, for any version or system root.
    static QString versionCode(const QString& version);
    static std::optional<QString> macAddress(const QString& sysfsRoot);
    static std::optional<QString> serialNumber(const QString& sysfsRoot);

    // Tests point the hardware readers at a fake /sys; empty restores "/sys".
    static void setSysfsRootOverride(const QString& root);
};

} // namespace qel
