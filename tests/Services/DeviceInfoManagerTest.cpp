/*
 * Checks how version texts, the hardware address and the serial number are read and normalised.
 * The sysfs readers are given a temporary directory laid out like the real tree, so results do not
 * depend on the machine. The bundle and sysfs overrides are shared by the whole process, so a test
 * that sets one puts it back before it ends.
 */
#include "qel/Services/DeviceInfoManager.h"
#include "qel/Platform/Bundle.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <unistd.h>

using namespace qel;
using namespace qel::test;

TEST(DeviceInfoManagerTest, VersionCodeTable)
{
    const std::pair<const char*, const char*> cases[] = {
        { "1.0.0.1", "10000001" },
        { "2.3.10.7", "20031007" },
        { "12.1.0.3", "12010003" },
        { "10.0.0.1", "10000001" },
        { "1.2.3", "" },
        { "1.2.x.4", "100204" },
        { "1..2.3.4", "10020304" },
        { ".1.2.3.4.", "10020304" },
        { "1.2.3.4.5", "" },
        { "", "" },
        { "+1.2.3.4", "10020304" },
        { "1.2.3.123", "100203123" },
        { "1.2.3.4\n", "100203" },
    };
    for (const auto& [version, code] : cases)
        EXPECT_EQ(DeviceInfoManager::versionCode(QString(version)), QString(code)) << version;
}

TEST(DeviceInfoManagerTest, VersionsComeFromTheRunningInfoPlistWithDefaults)
{
    EXPECT_EQ(DeviceInfoManager::appVersion(), Bundle::main().infoValue("CFBundleShortVersionString").toString());
    TemporaryHome home;
    // No bundle is created at this path, so there is no Info.plist to read and the defaults apply.
    Bundle::setMainBundlePathOverride(home.filePath("empty.app"));
    EXPECT_EQ(DeviceInfoManager::appVersion(), "1.0.0.1");
    EXPECT_EQ(DeviceInfoManager::buildNumber(), "1");
    EXPECT_EQ(DeviceInfoManager::versionCode(), "10000001");
    Bundle::setMainBundlePathOverride(builtBundlePath());
}

TEST(DeviceInfoManagerTest, OsVersionHasThreeNumbers)
{
    EXPECT_EQ(DeviceInfoManager::osVersion().split('.').size(), 3);
}

namespace {

struct FakeInterface {
    QString name;
    QString type;
    QString address;
    bool hasDevice;
    bool wireless;
};

void makeInterface(const QString& root, const FakeInterface& i)
{
    const QString dir = root + "/class/net/" + i.name;
    writeFile(dir + "/type", i.type.toUtf8() + "\n");
    writeFile(dir + "/address", i.address.toUtf8() + "\n");
    // The mere presence of these directories tells a hardware interface from a virtual one, and a
    // wireless one from a wired one; they stay empty.
    if (i.hasDevice)
        QDir().mkpath(dir + "/device");
    if (i.wireless)
        QDir().mkpath(dir + "/wireless");
}

} // namespace

TEST(DeviceInfoManagerTest, MacAddressOfThePrimaryEthernetInterface)
{
    const FakeInterface lo { "lo", "772", "00:00:00:00:00:00", false, false };
    const FakeInterface eth0 { "eth0", "1", "AA:BB:CC:00:11:22", true, false };
    const FakeInterface enp { "enp3s0", "1", "02:00:00:00:00:01", true, false };
    const FakeInterface wlan { "wlan0", "1", "10:20:30:40:50:60", true, true };
    const FakeInterface veth { "veth1", "1", "12:34:56:78:9a:bc", false, false };
    struct Case {
        const char* label;
        QList<FakeInterface> interfaces;
        std::optional<QString> expected;
    };
    // A wired interface needs a device directory and no wireless one. Among several the name
    // decides, not the order of creation: enp3s0 sorts before eth0. Addresses come back in lower
    // case.
    const Case cases[] = {
        { "no interface", {}, std::nullopt },
        { "loopback only", { lo }, std::nullopt },
        { "virtual and wireless only", { lo, wlan, veth }, std::nullopt },
        { "one wired", { lo, eth0, wlan }, "aa:bb:cc:00:11:22" },
        { "several wired: first by name", { eth0, enp, veth }, "02:00:00:00:00:01" },
    };
    for (const Case& c : cases) {
        TemporaryHome root;
        QDir().mkpath(root.path() + "/class/net");
        for (const auto& i : c.interfaces)
            makeInterface(root.path(), i);
        EXPECT_EQ(DeviceInfoManager::macAddress(root.path()), c.expected) << c.label;
    }
}

TEST(DeviceInfoManagerTest, SerialNumberIsAbsentWhenUnreadable)
{
    TemporaryHome root;
    EXPECT_FALSE(DeviceInfoManager::serialNumber(root.path()).has_value());
    const QString file = root.path() + "/class/dmi/id/product_serial";
    writeFile(file, "C02XK0ABJGH5\n");
    EXPECT_EQ(DeviceInfoManager::serialNumber(root.path()).value(), "C02XK0ABJGH5");
    writeFile(file, "\n");
    EXPECT_FALSE(DeviceInfoManager::serialNumber(root.path()).has_value());
    // Root can read a file whatever its permissions, so this case would fail when the tests run as
    // root.
    if (geteuid() != 0) {
        writeFile(file, "X");
        QFile::setPermissions(file, QFileDevice::WriteOwner);
        EXPECT_FALSE(DeviceInfoManager::serialNumber(root.path()).has_value());
    }
    DeviceInfoManager::setSysfsRootOverride(root.path());
    writeFile(file, "S1\n");
    // Gives back the read permission taken above, without which the overridden root would seem to
    // have no serial number.
    QFile::setPermissions(file, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    EXPECT_EQ(DeviceInfoManager::serialNumber().value(), "S1");
    DeviceInfoManager::setSysfsRootOverride(QString());
}
