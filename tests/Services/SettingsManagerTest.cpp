/*
 * Tests a store of text settings kept as one JSON object in a file. SettingsManager answers reads
 * from memory straight away and saves in the background, at the latest on flush() or destruction,
 * so the tests do one of these or wait before they look at the file. The usual pattern is to write
 * through one manager, then read the file directly or through a second one. Other tests damage the
 * file, cut writes short or take away access, and check that stored data survives and that
 * Diagnostics gets the right message.
 */
#include "qel/Services/SettingsManager.h"
#include "qel/Platform/Diagnostics.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <linux/capability.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

using namespace qel;
using namespace qel::test;

TEST(SettingKeyTest, KeyTextsInTheirFixedOrder)
{
    // These texts are the keys written to the file, so a changed spelling would no longer find the
    // values already stored under it.
    const QStringList expected = { "cloudphone-muted", "standby-mode", "summarized-mode", "close-panel", "mac-address",
        "pc-id", "cloudphone-size", "window-pixi", "cloudphone-pix", "cloudphone-refresh", "used-deivce-application",
        "showWindow-shortcut-key", "switch-prev-dev-shortcut-key", "switch-next-dev-shortcut-key",
        "cloundphone-position-centre", "main-window-scale", "cloundphone-direction", "can-open-camera",
        "can-open-microphone", "preview-auto-refresh", "sync-ctl-close-other-devices", "sync-time",
        "frontend-arrange-cloundphone", "use-shortkey", "use-httpserver-get-prev-pic", "screenshotHttpPort",
        "save-shoot-dir", "cloundphone-rotate", "windows-version", "web-version", "NVERSION", "client-version",
        "pc-channelid", "pc-pchannelid", "toolbar-order", "frontend-new-login-info", "frontend-new-login-list",
        "frontend-qjSdkLoginInfo" };
    // An assertion, because the loop below uses one index for both lists.
    ASSERT_EQ(allSettingKeys().size(), static_cast<size_t>(expected.size()));
    for (size_t i = 0; i < allSettingKeys().size(); ++i) {
        // Each key's numeric value is its place in the list, so a key inserted in the middle
        // shifts the ones after it and fails here.
        EXPECT_EQ(static_cast<size_t>(allSettingKeys()[i]), i);
        EXPECT_EQ(settingKeyText(allSettingKeys()[i]), expected[static_cast<int>(i)]);
    }
}

class SettingsManagerTest : public ::testing::Test {
protected:
    // Declared before path, whose initializer asks it for a folder.
    TemporaryHome home;
    QString path = home.filePath("config/defaults.json");
};

TEST_F(SettingsManagerTest, KeysAndValuesRoundTripThroughTheFile)
{
    // Slashes and backslashes in a key are plain text and don't lead into nested objects, and an
    // empty value is different from an absent one. The large value takes about 400 KB, since é
    // needs two bytes in UTF-8.
    const QList<QPair<QString, QString>> pairs = {
        { "a/b/c", "slash" },
        { "back\\slash", "\\value\\" },
        { "with space", " padded " },
        { "键名", "值 ✅" },
        { "empty", "" },
        { "json", R"({"x":[1,"/"]})" },
        { settingKeyText(SettingKey::pcId), "8787" },
        { "large", QString(200 * 1024, QChar(u'é')) + "end" },
    };
    {
        // There is no flush here: the destructor at the end of the block has to write what is
        // still pending.
        SettingsManager settings(path);
        for (const auto& [key, value] : pairs)
            settings.set(value, key);
        for (const auto& [key, value] : pairs)
            EXPECT_EQ(settings.string(key), value) << key.toStdString();
        // The enum overload and the text overload reach the same entry.
        EXPECT_EQ(settings.string(SettingKey::pcId).value(), "8787");
    }
    SettingsManager reopened(path);
    for (const auto& [key, value] : pairs) {
        ASSERT_TRUE(reopened.string(key).has_value()) << key.toStdString();
        EXPECT_EQ(reopened.string(key).value(), value);
    }
    // Neither the group nor others may read the file.
    EXPECT_EQ(QFile::permissions(path) & (QFileDevice::ReadOther | QFileDevice::ReadGroup), 0);
}

TEST_F(SettingsManagerTest, AbsentValueRemovesTheKeyAndUnsetKeysReadAbsent)
{
    SettingsManager settings(path);
    EXPECT_FALSE(settings.string(SettingKey::closePanel).has_value());
    settings.set(QString("min"), SettingKey::closePanel);
    // Setting an absent value removes the entry, where an empty text would be kept as a value.
    settings.set(std::nullopt, SettingKey::closePanel);
    EXPECT_FALSE(settings.string(SettingKey::closePanel).has_value());
    settings.flush();
    // A second manager reads the file, so the removal has to be saved too and not just forgotten
    // in memory.
    EXPECT_FALSE(SettingsManager(path).string(SettingKey::closePanel).has_value());
}

TEST_F(SettingsManagerTest, DamagedStoreIsReportedAndKeptAside)
{
    // Ends in the middle of a string, as a torn write might leave it.
    ASSERT_TRUE(writeFile(path, "{\"pc-id\": \"87"));
    Diagnostics::Capture capture;
    SettingsManager settings(path);
    EXPECT_TRUE(capture.contains("设置文件无法读取"));
    EXPECT_FALSE(settings.string(SettingKey::pcId).has_value());
    // The damaged content is moved to a name with a suffix, which keeps it for inspection and
    // frees the original path.
    const QStringList aside = QDir(QFileInfo(path).absolutePath()).entryList({ "defaults.json.damaged-*" });
    ASSERT_EQ(aside.size(), 1);
    EXPECT_EQ(readFile(QFileInfo(path).absolutePath() + "/" + aside.first()), "{\"pc-id\": \"87");
    // The manager goes on with an empty store, and its next save makes a good file at the old
    // path.
    settings.set(QString("1"), SettingKey::pcId);
    settings.flush();
    EXPECT_EQ(SettingsManager(path).string(SettingKey::pcId).value(), "1");
}

TEST_F(SettingsManagerTest, StoredNumbersReadAsTextAndOtherKindsAsAbsent)
{
    // The big number is 2^53 + 1, which a double can't hold: read as one it would end in 2. The
    // exact text shows that whole numbers are kept as integers.
    ASSERT_TRUE(writeFile(path, R"({"n": 9990, "big": 9007199254740993, "r": 0.5, "b": true, "o": {}, "s": "x"})"));
    SettingsManager settings(path);
    EXPECT_EQ(settings.string("n").value(), "9990");
    EXPECT_EQ(settings.string("big").value(), "9007199254740993");
    EXPECT_EQ(settings.string("r").value(), "0.5");
    // A boolean has no text form here and reads as absent, not as "true". The same goes for an
    // object.
    EXPECT_FALSE(settings.string("b").has_value());
    EXPECT_FALSE(settings.string("o").has_value());
    EXPECT_EQ(settings.string("s").value(), "x");
}

TEST_F(SettingsManagerTest, AFailedWriteKeepsThePreviousStoreAndTheNextWriteCarriesItsValue)
{
    SettingsManager settings(path);
    settings.set(QString("kept"), "a");
    settings.flush();
    {
        // A file-size limit cuts the next write short, as a full disk would.
        Diagnostics::Capture capture;
        {
            FileSizeLimit full(16);
            settings.set(QString(200, 'x'), "b");
            // Returns even though the write fails. The failure is reported through Diagnostics.
            settings.flush();
        }
        EXPECT_TRUE(capture.contains("设置写入失败: " + path + " (" + FileSizeLimit::reason() + ")"))
            << capture.joined().toStdString();
    }
    // Memory keeps the value that didn't reach the disk, so the running program still sees it.
    EXPECT_EQ(settings.string("b").value(), QString(200, 'x'));
    {
        // Opened on the file as the failed write left it: the earlier content, whole, without the
        // new key.
        SettingsManager reopened(path);
        EXPECT_EQ(reopened.string("a").value(), "kept");
        EXPECT_FALSE(reopened.string("b").has_value());
    }
    // Each save writes the whole store, so setting another key also brings the value that failed
    // before onto the disk.
    settings.set(QString("later"), "c");
    settings.flush();
    SettingsManager reopened(path);
    EXPECT_EQ(reopened.string("b").value(), QString(200, 'x'));
    EXPECT_EQ(reopened.string("c").value(), "later");
}

// A missing or invalid file gives an empty object, so this can be polled before the first save has
// happened.
QJsonObject parsedFile(const QString& path)
{
    return QJsonDocument::fromJson(readFile(path)).object();
}

TEST_F(SettingsManagerTest, ABurstOfWritesLeavesTheLatestValuesAndTheFileWholeThroughout)
{
    SettingsManager settings(path);
    // Saved before the reader starts, since a file that doesn't exist yet would count as broken.
    settings.set(QString("start"), "k0");
    settings.flush();
    // Another reader of the file, throughout the burst: every look finds one whole object.
    std::atomic<bool> bursting { true };
    std::atomic<int> looks { 0 };
    std::atomic<int> broken { 0 };
    std::thread reader([&] {
        while (bursting.load()) {
            const QByteArray bytes = readFile(path);
            if (!QJsonDocument::fromJson(bytes).isObject())
                ++broken;
            // Counted so that the test can show the reader really looked. With no looks, zero
            // broken ones would prove nothing.
            ++looks;
        }
    });
    QJsonObject expected;
    // Makes the file up to about 16 KB with 40 keys, so that a save is more than a few bytes.
    const QString padding(400, 'p');
    // Because 7 and 40 have no common factor, each key is sometimes set and sometimes removed. For
    // example, i = 3 removes k3, while i = 43 sets it again.
    for (int i = 0; i < 3000; ++i) {
        const QString key = QStringLiteral("k%1").arg(i % 40);
        if (i % 7 == 3) {
            settings.set(std::nullopt, key);
            expected.remove(key);
        } else {
            settings.set(padding + QString::number(i), key);
            expected.insert(key, padding + QString::number(i));
        }
        // Answers never wait for the file.
        ASSERT_EQ(settings.string(key),
            expected.contains(key) ? std::optional(expected.value(key).toString()) : std::nullopt);
    }
    // Comes before the reader is stopped, so the last save is watched as well.
    settings.flush();
    bursting = false;
    reader.join();
    EXPECT_GT(looks.load(), 0);
    EXPECT_EQ(broken.load(), 0);
    EXPECT_EQ(parsedFile(path), expected);
}

TEST_F(SettingsManagerTest, SavesDuringABurstWaitOutTheSpacingButAFlushOrTheEndDoesNot)
{
    // Much longer than the 10 seconds allowed below, so a flush or destructor that sat out the
    // spacing would be noticed.
    constexpr std::chrono::seconds spacing(20);
    QElapsedTimer clock;
    {
        SettingsManager settings(path, spacing);
        // The first write after a quiet spell is saved at once.
        settings.set(QString("first"), "k");
        // The save runs in the background even when it starts at once, so its result is polled
        // for.
        ASSERT_TRUE(waitUntil([&] { return parsedFile(path).value("k") == "first"; }));
        settings.set(QString("second"), "k");
        settings.set(QString("kept"), "other");
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        // Both later writes are held back together, so the file still shows the first state alone.
        EXPECT_EQ(parsedFile(path), QJsonObject({ { "k", "first" } }));
        clock.start();
        settings.flush();
        EXPECT_LT(clock.elapsed(), 10000);
        EXPECT_EQ(parsedFile(path), QJsonObject({ { "k", "second" }, { "other", "kept" } }));
        // Left pending on purpose. The end of the block destroys the manager, and that has to save
        // it.
        settings.set(QString("third"), "k");
        // Restarted here so that the check after the block measures the destructor.
        clock.start();
    }
    EXPECT_LT(clock.elapsed(), 10000);
    EXPECT_EQ(parsedFile(path), QJsonObject({ { "k", "third" }, { "other", "kept" } }));
}

TEST_F(SettingsManagerTest, EverySaveWritesWhatAJsonDocumentOfTheWholeStoreWrites)
{
    ASSERT_TRUE(writeFile(path, R"({"n": 9990, "r": 0.5, "b": true, "loaded": "kept", "gone": "x"})"));
    SettingsManager settings(path);
    // Loading turns the numbers into text and leaves out the boolean, so the first save already
    // differs from the file that was read.
    QJsonObject expected { { "n", "9990" }, { "r", "0.5" }, { "loaded", "kept" }, { "gone", "x" } };
    // Characters that JSON has to escape in different ways, with DEL added at the edge of the
    // ASCII range.
    const QString tab = QStringLiteral("tab\tline\nquote\"back\\slash") + QChar(1) + QChar(0x7f);
    const QString astral = QStringLiteral("😀 astral");
    // Chosen for its sort order. By UTF-16 units the emoji's D83D comes before FFFD, but by UTF-8
    // bytes its F0 comes after EF. Used as keys, the two show whether the store orders its entries
    // as QJsonObject does.
    const QString lastBmp = QString(QChar(0xfffd)) + QStringLiteral(" replacement");
    // Each step's writes, then a save: values set (nothing removes the key).
    const QList<QList<QPair<QString, std::optional<QString>>>> steps = {
        { { "a", QString("1") } },
        { { tab, tab }, { astral, lastBmp }, { lastBmp, astral }, { "", QString("") }, { "键", QString("值") } },
        { { "a", QString("2") }, { "gone", std::nullopt }, { "never-set", std::nullopt }, { "z", QString("last") } },
        { { "0-first", QString("first") }, { "a", std::nullopt }, { "a", QString("3") } },
        { { "n", std::nullopt }, { "r", std::nullopt }, { "loaded", std::nullopt }, { tab, std::nullopt },
            { astral, std::nullopt }, { lastBmp, std::nullopt }, { "", std::nullopt }, { "键", std::nullopt },
            { "a", std::nullopt }, { "z", std::nullopt }, { "0-first", std::nullopt } },
        { { "again", QString("after empty") } },
    };
    // One manager goes through all the steps, so each save builds on the one before. The fourth
    // step removes a key and sets it again before a single save, the fifth empties the store and
    // the sixth fills it again.
    for (qsizetype step = 0; step < steps.size(); ++step) {
        for (const auto& [key, value] : steps[step]) {
            settings.set(value, key);
            if (value)
                expected.insert(key, *value);
            else
                expected.remove(key);
        }
        settings.flush();
        // Compared byte for byte, so indentation, key order and escapes must match as well as the
        // values.
        EXPECT_EQ(readFile(path).toStdString(), QJsonDocument(expected).toJson(QJsonDocument::Indented).toStdString())
            << "after step " << step;
    }
}

TEST_F(SettingsManagerTest, TheFolderIsMadeAgainOrGetsItsOwnerOnlyModeBackOnTheNextSave)
{
    const QString folder = QFileInfo(path).absolutePath();
    const QFileDevice::Permissions ownerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
    // Qt also reports what the current user may do as separate flags. The mask leaves just the
    // nine mode bits to compare.
    const QFileDevice::Permissions modeBits = ownerOnly | QFileDevice::ReadGroup | QFileDevice::WriteGroup
        | QFileDevice::ExeGroup | QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
    const struct {
        const char* name;
        std::function<void()> change;
    } cases[] = {
        { "its mode opened up",
            [&] {
                ASSERT_TRUE(QFile::setPermissions(folder, ownerOnly | QFileDevice::ReadOther | QFileDevice::ExeOther));
            } },
        { "removed", [&] { ASSERT_TRUE(QDir(folder).removeRecursively()); } },
    };
    // One manager stays open through both changes, so it can't rely on having prepared the folder
    // once.
    SettingsManager settings(path);
    int value = 0;
    for (const auto& entry : cases) {
        settings.set(QString::number(++value), "before");
        settings.flush();
        EXPECT_EQ(QFile::permissions(folder) & modeBits, ownerOnly) << entry.name;
        entry.change();
        settings.set(QString::number(++value), "after");
        settings.flush();
        EXPECT_EQ(QFile::permissions(folder) & modeBits, ownerOnly) << entry.name;
        // The value goes up twice per case: 1 and 2, then 3 and 4. After the folder was removed,
        // "before" is there again because a save writes the whole store.
        EXPECT_EQ(parsedFile(path),
            QJsonObject({ { "before", QString::number(value - 1) }, { "after", QString::number(value) } }))
            << entry.name;
    }
}

// Root reads any file whatever its mode; this thread gives up that right while it lives, so
// that a mode-0000 file is as unreadable here as it is for a user.
class PermissionChecksEnforced {
public:
    PermissionChecksEnforced()
    {
        // If this fails, active_ stays false and the destructor has nothing to restore.
        if (syscall(SYS_capget, &header_, saved_) != 0)
            return;
        __user_cap_data_struct reduced[2] = { saved_[0], saved_[1] };
        // These are capabilities 1 and 2, so the mask is 6, and both lie in the first of the two
        // 32-bit words.
        const unsigned mask = (1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH);
        // Taken from the effective set alone. They stay in the permitted set, which is what lets
        // the destructor raise them again.
        reduced[0].effective &= ~mask;
        active_ = syscall(SYS_capset, &header_, reduced) == 0;
    }
    ~PermissionChecksEnforced()
    {
        if (active_)
            syscall(SYS_capset, &header_, saved_);
    }
    // A copy would restore the saved rights a second time, perhaps while another object still
    // relies on their absence.
    PermissionChecksEnforced(const PermissionChecksEnforced&) = delete;
    PermissionChecksEnforced& operator=(const PermissionChecksEnforced&) = delete;

private:
    // Version 3 splits its 64-bit sets over two structures, hence the arrays of two. The 0 stands
    // for the calling thread.
    __user_cap_header_struct header_ { _LINUX_CAPABILITY_VERSION_3, 0 };
    __user_cap_data_struct saved_[2] {};
    bool active_ = false;
};

TEST_F(SettingsManagerTest, AStoreThatCannotBeOpenedIsReportedLeftInPlaceAndNeverWritten)
{
    const QByteArray stored = R"({"pc-id": "8787", "close-panel": "min"})";
    // make puts the obstacle at the path, and content describes it as text, so its state before
    // and after can be compared in the same way for a file and a folder.
    const struct {
        const char* name;
        std::function<void(const QString&)> make;
        std::function<QByteArray(const QString&)> content;
    } cases[] = {
        { "a mode-0000 file",
            [&](const QString& at) {
                ASSERT_TRUE(writeFile(at, stored));
                ASSERT_TRUE(QFile::setPermissions(at, QFileDevice::Permissions()));
            },
            [](const QString& at) {
                // Its mode, then its bytes, read with the owner's right to read for a moment.
                const QByteArray mode = QByteArray::number(int(QFile::permissions(at)), 8);
                QFile::setPermissions(at, QFileDevice::ReadOwner);
                const QByteArray bytes = readFile(at);
                QFile::setPermissions(at, QFileDevice::Permissions());
                return mode + " " + bytes;
            } },
        { "a folder in its place", [](const QString& at) { ASSERT_TRUE(QDir().mkpath(at + "/inside")); },
            [](const QString& at) {
                return QDir(at).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).join(',').toUtf8();
            } },
    };
    for (const auto& entry : cases) {
        // Each case gets a folder of its own, so the listing at the end shows what that case left
        // behind.
        const QString folder = home.filePath(QString::fromLatin1(entry.name).replace(' ', '-'));
        const QString at = folder + "/defaults.json";
        entry.make(at);
        const QByteArray before = entry.content(at);
        Diagnostics::Capture capture;
        {
            // Declared before the manager and so destroyed after it: the save a destructor might
            // try also happens without the right to pass over file modes.
            PermissionChecksEnforced enforced;
            // Checks the premise. If the path could be opened, the rest would prove nothing about
            // unreadable stores.
            ASSERT_FALSE(QFile(at).open(QIODevice::ReadOnly)) << entry.name;
            SettingsManager settings(at);
            EXPECT_FALSE(settings.string(SettingKey::pcId).has_value()) << entry.name;
            settings.set(QString("17500"), SettingKey::pcChannelId);
            // The manager still works as a store in memory for as long as it lives.
            EXPECT_EQ(settings.string(SettingKey::pcChannelId), "17500") << entry.name;
            settings.flush();
        }
        EXPECT_TRUE(capture.contains("设置文件无法打开: " + at)) << entry.name;
        // Not even an attempt at writing may be made, neither by flush() nor by the destructor,
        // and a failed attempt would leave this message.
        EXPECT_FALSE(capture.contains("设置写入失败")) << entry.name;
        EXPECT_EQ(entry.content(at).toStdString(), before.toStdString()) << entry.name;
        // An unreadable store is not moved aside as a damaged one is, and no temporary file may
        // remain next to it.
        EXPECT_EQ(
            QDir(folder).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).join(',').toStdString(), "defaults.json")
            << entry.name;
    }
}
