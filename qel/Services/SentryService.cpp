/*
 * Feeds a reporting client with the app's context: a one-time start sets the release and machine
 * tags, then login and logout notifications reload the user. Window changes and breadcrumbs arrive
 * through separate calls, which do nothing until a start has been attempted. The mutex guards just
 * the start flag and the active device id; it is released before the client or the user loader is
 * called. The active device id links the calls: it decides whether a closing window may reset the
 * tags, and it is added to breadcrumbs.
 */
#include "qel/Services/SentryService.h"

#include "qel/Platform/BuildValues.h"
#include "qel/Platform/Bundle.h"
#include "qel/Platform/Diagnostics.h"
#include "qel/Platform/NotificationName.h"
#include "qel/Platform/Paths.h"
#include "qel/Services/DeviceInfoManager.h"
#include "qel/Services/WUVUserTool.h"

#include <sys/utsname.h>

namespace qel {

namespace {

// Info.plist text, trimmed; absent when missing, not text or blank.
std::optional<QString> infoText(const QString& key)
{
    // The type is checked first because QVariant::toString() would also turn a number or boolean
    // into text.
    const QVariant value = Bundle::main().infoValue(key);
    if (value.typeId() != QMetaType::QString)
        return std::nullopt;
    const QString trimmed = value.toString().trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    return trimmed;
}

QString bundleIdentifier()
{
    return infoText(QStringLiteral("CFBundleIdentifier")).value_or(QStringLiteral("com.unknown.app"));
}

QString cpuArchitecture()
{
    utsname name {};
    // A machine name such as "arm64" matches the prefix; any other name, or a failing uname(), is
    // reported as intel.
    if (uname(&name) == 0 && QByteArray(name.machine).startsWith("arm"))
        return QStringLiteral("apple_silicon");
    return QStringLiteral("intel");
}

SentryClient::Level clientLevel(SentryService::BreadcrumbLevel level)
{
    switch (level) {
    case SentryService::BreadcrumbLevel::info:
        return SentryClient::Level::info;
    case SentryService::BreadcrumbLevel::warning:
        return SentryClient::Level::warning;
    case SentryService::BreadcrumbLevel::error:
        return SentryClient::Level::error;
    }
    // Reached only by a value outside the enumerators. The switch has no default, so a compiler
    // can warn when a new level is left unmapped.
    return SentryClient::Level::info;
}

} // namespace

SentryService::SentryService(SentryClient& client, UserLoader loadUser, Configuration configuration)
    : client_(client)
    , loadUser_(std::move(loadUser))
    , configuration_(std::move(configuration))
{
}

// An empty string counts as absent: serial "" with MAC "aa:bb" gives "aa:bb".
QString SentryService::appDeviceID(const std::optional<QString>& serial, const std::optional<QString>& mac)
{
    if (serial && !serial->isEmpty())
        return *serial;
    if (mac && !mac->isEmpty())
        return *mac;
    return QStringLiteral("unknown-mac-device");
}

void SentryService::startIfNeeded()
{
    {
        std::lock_guard lock(mutex_);
        if (didStart_)
            return;
        // Set before the work begins, so a second caller returns at once even while the first is
        // still starting. It records the attempt: it stays true when the DSN is missing or
        // refused, and later calls do not retry.
        didStart_ = true;
    }
    // A blank Info.plist entry reads as absent, so it falls back to the configured DSN too.
    const QString dsn = infoText(QStringLiteral("SENTRY_DSN")).value_or(configuration_.defaultDsn.trimmed());
    if (dsn.isEmpty()) {
        Diagnostics::line(QStringLiteral("⚠️ Sentry DSN 未配置，跳过初始化"));
        return;
    }
    SentryClient::Options options;
    options.dsn = dsn;
    options.release = bundleIdentifier() + QLatin1Char('@') + DeviceInfoManager::appVersion() + QLatin1Char('+')
        + DeviceInfoManager::buildNumber();
    options.environment = infoText(QStringLiteral("SENTRY_ENVIRONMENT")).value_or(QStringLiteral("release"));
    options.sendDefaultPii = true;
    options.debug = false;
    options.crashFolder = configuration_.crashFolder;
    options.installCrashHandler = configuration_.installCrashHandler;
    if (!client_.start(options)) {
        Diagnostics::line(QStringLiteral("⚠️ Sentry DSN 无效，跳过初始化"));
        return;
    }
    client_.changeTags({
        { QStringLiteral("app_device_id"),
            appDeviceID(DeviceInfoManager::serialNumber(), DeviceInfoManager::macAddress()) },
        { QStringLiteral("bundle_id"), bundleIdentifier() },
        { QStringLiteral("app_version"), DeviceInfoManager::appVersion() },
        { QStringLiteral("build_version"), DeviceInfoManager::buildNumber() },
        { QStringLiteral("macos_version"), DeviceInfoManager::osVersion() },
        { QStringLiteral("cpu_arch"), cpuArchitecture() },
        { QStringLiteral("window_context"), QStringLiteral("app_window") },
    });
    // The observers only hear of later changes, so a user already signed in is loaded here. This
    // must run without mutex_ held, since didStart() locks it again and std::mutex is not
    // recursive.
    updateUser();
    auto refresh = [this](const Notification&) { updateUser(); };
    loginObserver_ = NotificationCenter::shared().addObserver(NotificationName::userLogin, refresh);
    logoutObserver_ = NotificationCenter::shared().addObserver(NotificationName::userLogout, refresh);
}

void SentryService::updateUser()
{
    if (!didStart())
        return;
    // A missing loader, no stored user and an empty uid all end in the anonymous branch.
    const std::optional<StoredUser> stored = loadUser_ ? loadUser_() : std::nullopt;
    if (stored && !stored->uid.isEmpty()) {
        SentryClient::User user;
        user.id = stored->uid;
        // The nickname stands in only when the username is absent; a present but empty username is
        // kept.
        user.username = stored->username ? stored->username : stored->nickname;
        user.data = { { QStringLiteral("phone"), stored->phone.value_or(QString()) },
            { QStringLiteral("nickname"), stored->nickname.value_or(QString()) } };
        client_.setUser(user);
        client_.changeTags({ { QStringLiteral("user_id"), stored->uid } });
    } else {
        client_.setUser(std::nullopt);
        // The user is cleared, but the tag is overwritten rather than removed, so signed-out
        // events can still be searched by user_id.
        client_.changeTags({ { QStringLiteral("user_id"), QStringLiteral("anonymous") } });
    }
}

void SentryService::setActiveCloudPhone(qint64 deviceID, const QString& name)
{
    const QString id = QString::number(deviceID);
    {
        std::lock_guard lock(mutex_);
        if (!didStart_)
            return;
        // The latest call wins: a second window's id replaces the first.
        activeCloudDeviceID_ = id;
    }
    client_.changeTags({
        { QStringLiteral("window_context"), QStringLiteral("cloud_phone_window") },
        { QStringLiteral("cloud_device_id"), id },
        { QStringLiteral("cloud_device_name"), name.isEmpty() ? std::nullopt : std::optional<QString>(name) },
    });
}

void SentryService::clearActiveCloudPhone(qint64 deviceID)
{
    {
        std::lock_guard lock(mutex_);
        // Only the device recorded last may clear the context. After windows 7 and 8 open in that
        // order, closing 7 changes nothing, while closing 8 restores the app window tags.
        if (!didStart_ || !activeCloudDeviceID_ || *activeCloudDeviceID_ != QString::number(deviceID))
            return;
        activeCloudDeviceID_.reset();
    }
    client_.changeTags({
        { QStringLiteral("window_context"), QStringLiteral("app_window") },
        { QStringLiteral("cloud_device_id"), std::nullopt },
        { QStringLiteral("cloud_device_name"), std::nullopt },
    });
}

void SentryService::addBreadcrumb(const QString& category, const QString& message, BreadcrumbLevel level,
    const std::optional<QString>& deviceID, const QVariantMap& data)
{
    std::optional<QString> active;
    {
        std::lock_guard lock(mutex_);
        if (!didStart_)
            return;
        // Copied under the lock, so the breadcrumb can be built and handed over without holding
        // it.
        active = activeCloudDeviceID_;
    }
    SentryClient::Breadcrumb crumb;
    crumb.timestamp = QDateTime::currentDateTimeUtc();
    crumb.category = category;
    crumb.message = message;
    crumb.level = clientLevel(level);
    crumb.data = data;
    // insert() replaces an existing entry, so a given deviceID overrides a "device_id" already in
    // data.
    if (deviceID && !deviceID->isEmpty())
        crumb.data.insert(QStringLiteral("device_id"), *deviceID);
    if (active && !active->isEmpty())
        crumb.data.insert(QStringLiteral("active_cloud_device_id"), *active);
    client_.addBreadcrumb(crumb);
}

bool SentryService::didStart() const
{
    std::lock_guard lock(mutex_);
    return didStart_;
}

std::optional<QString> SentryService::activeCloudDeviceID() const
{
    std::lock_guard lock(mutex_);
    return activeCloudDeviceID_;
}

SentryService& SentryService::shared()
{
    // Declared before the service, which keeps a reference to it: statics are destroyed in reverse
    // order, so the client outlives the service.
    static SentryClient client;
    static SentryService service(
        client,
        []() -> std::optional<StoredUser> {
            // Runs on each updateUser(), so the user is read from storage anew instead of being
            // remembered here.
            WUVUserTool& tool = WUVUserTool::shared();
            const auto user = tool.storageManager().loadEncrypted(WUVUserTool::userDataFile());
            if (!user)
                return std::nullopt;
            return StoredUser { user->uid(), user->username(), user->nickname(), user->phone() };
        },
        Configuration { QString::fromUtf8(BuildValues::defaultSentryDsn),
            Paths::applicationSupport() + QStringLiteral("/CrashReports"), true });
    return service;
}

} // namespace qel
