#include "qel/Services/SettingsManager.h"
#include "qel/Platform/Diagnostics.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>

using namespace qel;
using namespace qel::test;

TEST(SettingKeyTest, KeyTextsInTheirFixedOrder)
{
    const QStringList expected = { "cloudphone-muted", "standby-mode", "summarized-mode", "close-panel", "mac-address",
        "pc-id", "cloudphone-size", "window-pixi", "cloudphone-pix", "cloudphone-refresh", "used-deivce-application",
        "showWindow-shortcut-key", "switch-prev-dev-shortcut-key", "switch-next-dev-shortcut-key",
        "cloundphone-position-centre", "main-window-scale", "cloundphone-direction", "can-open-camera",
        "can-open-microphone", "preview-auto-refresh", "sync-ctl-close-other-devices", "sync-time",
        "frontend-arrange-cloundphone", "use-shortkey", "use-httpserver-get-prev-pic", "screenshotHttpPort",
        "save-shoot-dir", "cloundphone-rotate", "windows-version", "web-version", "NVERSION", "client-version",
        "pc-channelid", "pc-pchannelid", "toolbar-order", "frontend-new-login-info", "frontend-new-login-list",
        "frontend-qjSdkLoginInfo" };
    ASSERT_EQ(allSettingKeys().size(), static_cast<size_t>(expected.size()));
    for (size_t i = 0; i < allSettingKeys().size(); ++i) {
        EXPECT_EQ(static_cast<size_t>(allSettingKeys()[i]), i);
        EXPECT_EQ(settingKeyText(allSettingKeys()[i]), expected[static_cast<int>(i)]);
    }
}

class SettingsManagerTest : public ::testing::Test {
protected:
    TemporaryHome home;
    QString path = home.filePath("config/defaults.json");
};

TEST_F(SettingsManagerTest, KeysAndValuesRoundTripThroughTheFile)
{
    const QList<QPair<QString, QString>> pairs = {
        { "a/b/c", "slash" },
        { "back\\slash", "\\value\\" },
        { "with space", " padded " },
        { "键名", "值 ✅" },
        { "empty", "" },
        { "json", R"({"x":[1,"/"]})" },
        { settingKeyText(SettingKey::pcId), "8787" },
    };
    {
        SettingsManager settings(path);
        for (const auto& [key, value] : pairs)
            settings.set(value, key);
        EXPECT_EQ(settings.string(SettingKey::pcId).value(), "8787");
    }
    SettingsManager reopened(path);
    for (const auto& [key, value] : pairs) {
        ASSERT_TRUE(reopened.string(key).has_value()) << key.toStdString();
        EXPECT_EQ(reopened.string(key).value(), value);
    }
    EXPECT_EQ(QFile::permissions(path) & (QFileDevice::ReadOther | QFileDevice::ReadGroup), 0);
}

TEST_F(SettingsManagerTest, AbsentValueRemovesTheKeyAndUnsetKeysReadAbsent)
{
    SettingsManager settings(path);
    EXPECT_FALSE(settings.string(SettingKey::closePanel).has_value());
    settings.set(QString("min"), SettingKey::closePanel);
    settings.set(std::nullopt, SettingKey::closePanel);
    EXPECT_FALSE(settings.string(SettingKey::closePanel).has_value());
    EXPECT_FALSE(SettingsManager(path).string(SettingKey::closePanel).has_value());
}

TEST_F(SettingsManagerTest, DamagedStoreIsReportedAndKeptAside)
{
    ASSERT_TRUE(writeFile(path, "{\"pc-id\": \"87"));
    Diagnostics::Capture capture;
    SettingsManager settings(path);
    EXPECT_TRUE(capture.contains("设置文件无法读取"));
    EXPECT_FALSE(settings.string(SettingKey::pcId).has_value());
    const QStringList aside = QDir(QFileInfo(path).absolutePath()).entryList({ "defaults.json.damaged-*" });
    ASSERT_EQ(aside.size(), 1);
    EXPECT_EQ(readFile(QFileInfo(path).absolutePath() + "/" + aside.first()), "{\"pc-id\": \"87");
    settings.set(QString("1"), SettingKey::pcId);
    EXPECT_EQ(SettingsManager(path).string(SettingKey::pcId).value(), "1");
}

TEST_F(SettingsManagerTest, StoredNumbersReadAsTextAndOtherKindsAsAbsent)
{
    ASSERT_TRUE(writeFile(path, R"({"n": 9990, "b": true, "o": {}, "s": "x"})"));
    SettingsManager settings(path);
    EXPECT_EQ(settings.string("n").value(), "9990");
    EXPECT_FALSE(settings.string("b").has_value());
    EXPECT_FALSE(settings.string("o").has_value());
    EXPECT_EQ(settings.string("s").value(), "x");
}

TEST_F(SettingsManagerTest, ShortWriteKeepsThePreviousStore)
{
    {
        SettingsManager settings(path);
        settings.set(QString("kept"), "a");
        // A file-size limit cuts the next write short, as a full disk would.
        const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit previous {};
        ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &previous), 0);
        rlimit tight = previous;
        tight.rlim_cur = 16;
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &tight), 0);
        Diagnostics::Capture capture;
        settings.set(QString(200, 'x'), "b");
        setrlimit(RLIMIT_FSIZE, &previous);
        std::signal(SIGXFSZ, previousHandler);
        EXPECT_TRUE(capture.contains("设置写入失败"));
    }
    SettingsManager reopened(path);
    EXPECT_EQ(reopened.string("a").value(), "kept");
    EXPECT_FALSE(reopened.string("b").has_value());
}
