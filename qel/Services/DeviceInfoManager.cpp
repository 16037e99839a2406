/*
 * Supplies the application's version, the system's version and two hardware identifiers. The
 * application's values come from the bundle with fixed fallbacks, while the MAC address and serial
 * number are read from files below a sysfs root. That root is shared state behind a mutex and can
 * be overridden; the overloads that take a root bypass it.
 */
#include "qel/Services/DeviceInfoManager.h"

#include "qel/Platform/Bundle.h"
#include "qel/Platform/DecimalText.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QRegularExpression>
#include <QSysInfo>

namespace qel {

namespace {

QMutex rootMutex;
QString sysfsRootOverride;

QString sysfsRoot()
{
    QMutexLocker lock(&rootMutex);
    // The copy is made under the lock, so callers can use it after the lock is released.
    return sysfsRootOverride.isEmpty() ? QStringLiteral("/sys") : sysfsRootOverride;
}

QString infoText(const QString& key, const QString& fallback)
{
    const QVariant value = Bundle::main().infoValue(key);
    // A value of another type, such as a number, is not converted: the fallback is used.
    return value.typeId() == QMetaType::QString ? value.toString() : fallback;
}

// Gives nothing only when the file cannot be opened; an empty file gives an empty text. Trimming
// removes the newline that sysfs puts after a value, which would spoil the comparisons below.
std::optional<QString> readTrimmed(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return QString::fromUtf8(file.readAll()).trimmed();
}

// A wired Ethernet interface backed by hardware: ARP type 1, a device link, not wireless.
bool isPhysicalEthernet(const QString& interfacePath)
{
    // A missing type file counts as a mismatch.
    if (readTrimmed(interfacePath + QStringLiteral("/type")).value_or(QString()) != QLatin1String("1"))
        return false;
    if (!QFileInfo::exists(interfacePath + QStringLiteral("/device")))
        return false;
    return !QFileInfo::exists(interfacePath + QStringLiteral("/wireless"))
        && !QFileInfo::exists(interfacePath + QStringLiteral("/phy80211"));
}

} // namespace

QString DeviceInfoManager::appVersion()
{
    return infoText(QStringLiteral("CFBundleShortVersionString"), QStringLiteral("1.0.0.1"));
}

QString DeviceInfoManager::buildNumber()
{
    return infoText(QStringLiteral("CFBundleVersion"), QStringLiteral("1"));
}

QString DeviceInfoManager::versionCode()
{
    return versionCode(appVersion());
}

QString DeviceInfoManager::versionCode(const QString& version)
{
    // Empty parts are dropped before counting, so "1..2.3.4" still has four.
    const QStringList parts = version.split(QLatin1Char('.'), Qt::SkipEmptyParts);
    if (parts.size() != 4)
        return {};
    QString code;
    for (int i = 0; i < parts.size(); ++i) {
        const std::optional<qint64> value = decimalInteger(parts[i]);
        if (!value)
            continue;
        if (i == 0)
            code += *value > 9 ? QString::number(*value) : QString::number(*value) + QLatin1Char('0');
        else
            code += QString::asprintf("%02lld", *value);
    }
    return code;
}

QString DeviceInfoManager::osVersion()
{
    // Always three numbers, like 12.0.0.
    QStringList numbers;
    for (const QString& part : QSysInfo::productVersion().split(QLatin1Char('.'))) {
        bool ok = false;
        const int value = part.toInt(&ok);
        // Reading stops at the first part that is not a number, and zeros fill the rest: "22.04"
        // gives "22.4.0", and a name without numbers gives "0.0.0".
        if (!ok)
            break;
        numbers << QString::number(value);
    }
    while (numbers.size() < 3)
        numbers << QStringLiteral("0");
    return numbers.mid(0, 3).join(QLatin1Char('.'));
}

std::optional<QString> DeviceInfoManager::macAddress()
{
    return macAddress(sysfsRoot());
}

std::optional<QString> DeviceInfoManager::macAddress(const QString& root)
{
    // The primary interface: the first physical Ethernet interface by name.
    QDir net(root + QStringLiteral("/class/net"));
    // Sorting by name makes the choice repeatable when several cards qualify.
    const QStringList names = net.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::System, QDir::Name);
    static const QRegularExpression mac(QStringLiteral("^[0-9a-fA-F]{2}(:[0-9a-fA-F]{2}){5}$"));
    for (const QString& name : names) {
        const QString path = net.filePath(name);
        if (!isPhysicalEthernet(path))
            continue;
        const auto address = readTrimmed(path + QStringLiteral("/address"));
        // The all-zero address has the right form but identifies no card, so the search goes on to
        // the next interface.
        if (!address || !mac.match(*address).hasMatch() || *address == QLatin1String("00:00:00:00:00:00"))
            continue;
        // Lower case gives the same address the same text however it was written.
        return address->toLower();
    }
    return std::nullopt;
}

std::optional<QString> DeviceInfoManager::serialNumber()
{
    return serialNumber(sysfsRoot());
}

std::optional<QString> DeviceInfoManager::serialNumber(const QString& root)
{
    const auto serial = readTrimmed(root + QStringLiteral("/class/dmi/id/product_serial"));
    // Linux normally lets only root read this file, so failing to open it is an ordinary outcome
    // and is treated like a blank serial.
    if (!serial || serial->isEmpty())
        return std::nullopt;
    return serial;
}

void DeviceInfoManager::setSysfsRootOverride(const QString& root)
{
    QMutexLocker lock(&rootMutex);
    // Setting an empty root brings back "/sys".
    sysfsRootOverride = root;
}

} // namespace qel
