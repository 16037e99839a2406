#pragma once

#include "qel/Platform/NotificationCenter.h"
#include "qel/Services/SentryClient.h"

#include <QString>
#include <QVariantMap>

#include <functional>
#include <mutex>
#include <optional>

namespace qel {

// Crash and event reporting: starts the reporting client once and keeps its context
// (release, machine tags, the signed-in user, the active stream window) current.
class SentryService {
public:
    enum class BreadcrumbLevel { info, warning, error };

    // What reporting needs of the signed-in user.
    struct StoredUser {
        QString uid;
        std::optional<QString> username;
        std::optional<QString> nickname;
        std::optional<QString> phone;
    };
    using UserLoader = std::function<std::optional<StoredUser>()>;

    struct Configuration {
        QString defaultDsn; // used when Info.plist names none
        QString crashFolder; // where crash reports wait for the next start
        bool installCrashHandler = false;
    };

    SentryService(SentryClient& client, UserLoader loadUser, Configuration configuration);
    static SentryService& shared();

    void startIfNeeded();
    void updateUser();
    void setActiveCloudPhone(qint64 deviceID, const QString& name);
    void clearActiveCloudPhone(qint64 deviceID);
    void addBreadcrumb(const QString& category, const QString& message, BreadcrumbLevel level,
        const std::optional<QString>& deviceID = std::nullopt, const QVariantMap& data = {});

    bool didStart() const;
    std::optional<QString> activeCloudDeviceID() const;

    // The tag "app_device_id": serial number, else MAC address, else "unknown-mac-device".
    static QString appDeviceID(const std::optional<QString>& serial, const std::optional<QString>& mac);

private:
    SentryClient& client_;
    UserLoader loadUser_;
    Configuration configuration_;
    mutable std::mutex mutex_;
    bool didStart_ = false;
    std::optional<QString> activeCloudDeviceID_;
    NotificationCenter::Token loginObserver_;
    NotificationCenter::Token logoutObserver_;
};

} // namespace qel
