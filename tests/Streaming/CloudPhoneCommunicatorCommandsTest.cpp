/*
 * Checks that the communicator's device commands reach the SDK with the right values, log the
 * right lines and answer their completions. The SDK is replaced by a controllable fake that keeps
 * a record of calls per device. Commands fall into two groups: stream settings need a device that
 * is playing, while input, shell and file commands need only a registered one. The forms without a
 * device key act on the playing device. The last tests cover the pure helpers for package names,
 * bitrates and shell texts.
 */
#include "tests/Streaming/CommunicatorFixture.h"

#include <atomic>

namespace qel::test {
namespace {

using C = CloudPhoneCommunicator;

// Starts with two devices, of which only the first plays. That difference decides which commands
// may get through to a device.
class CommandsTest : public CommunicatorFixture {
protected:
    void SetUp() override
    {
        configure();
        ASSERT_EQ(add(streaming, direct()), true);
        ASSERT_EQ(add(registered, direct()), true);
        startPlaying(streaming);
    }

    // Returns a copy, so a record read before a command does not show its effect. The key must
    // belong to a device the fake knows, since the pointer is dereferenced unchecked.
    QJDeviceRecord record(const QString& key) const { return *VUDevodiTestControl::record(key); }

    const QString streaming = QStringLiteral("1");
    const QString registered = QStringLiteral("2");
};

TEST_F(CommandsTest, EachCommandMakesItsSdkCallWithItsValue)
{
    // One command with the way to run it, the field of the SDK record it should fill, the value
    // expected there and a part of its log line. QVariant lets fields of different types share one
    // table.
    struct Case {
        const char* name;
        std::function<void(C&, const QString&)> run;
        std::function<QVariant(const QJDeviceRecord&)> received;
        QVariant expected;
        QString line; // empty: no line
    };
    // Converts a list of pairs into nested variant lists, so that it can be compared with pairOf.
    // The explicit QVariant around each inner list keeps it as one element; streaming a bare list
    // would append its two values separately.
    auto pair = [](const QList<QPair<int, int>>& list) {
        QVariantList out;
        for (const auto& [a, b] : list)
            out << QVariant(QVariantList { a, b });
        return QVariant(out);
    };
    // The expected form for exactly one call: pairOf(1, 0) is a list holding the single pair 1 and
    // 0.
    auto pairOf = [](int a, int b) { return QVariant(QVariantList { QVariant(QVariantList { a, b }) }); };
    // The lines are matched as fragments, so a row may give only the part that sets it apart, such
    // as .kbps:1024. Typed and copied text is logged by its length: hunter2 becomes <7
    // characters>. Shell commands are logged in full.
    const std::vector<Case> table {
        { "quality p540", [](C& c, const QString& k) { c.setVideoQuality(C::VideoQuality::p540, k); },
            [](const QJDeviceRecord& r) { return QVariant::fromValue(r.bitrates); },
            QVariant::fromValue(QList<int> { 2048 }),
            "CloudPhoneCommunicator.setVideoQuality(_:forDevice:).kbps:2048,到设备:1" },
        { "quality p240", [](C& c, const QString& k) { c.setVideoQuality(C::VideoQuality::p240, k); },
            [](const QJDeviceRecord& r) { return QVariant::fromValue(r.bitrates); },
            QVariant::fromValue(QList<int> { 1024 }), ".kbps:1024" },
        { "keyboard built in", [](C& c, const QString& k) { c.setKeyboard(C::DeviceKeyboardType::buildIn, k); },
            [&](const QJDeviceRecord& r) { return pair(r.imeSwitches); }, pairOf(1, 0),
            "CloudPhoneCommunicator.setKeyboard(kbType:forDevice:).设置键盘类型:内置,到设备:1" },
        { "keyboard external", [](C& c, const QString& k) { c.setKeyboard(C::DeviceKeyboardType::external, k); },
            [&](const QJDeviceRecord& r) { return pair(r.imeSwitches); }, pairOf(0, 0), ".设置键盘类型:原生" },
        { "mute", [](C& c, const QString& k) { c.disableAudioStream(true, k); },
            [](const QJDeviceRecord& r) { return QVariant::fromValue(r.mutes); },
            QVariant::fromValue(QList<bool> { true }), {} },
        { "language", [](C& c, const QString& k) { c.setLanguage(QStringLiteral("en-US"), k); },
            [](const QJDeviceRecord& r) { return QVariant(r.locales); }, QVariant(QStringList { "en-US" }), {} },
        { "shake", [](C& c, const QString& k) { c.shakeDevice(k); },
            [](const QJDeviceRecord& r) { return QVariant(r.shakes); }, QVariant(1), {} },
        { "delete up",
            [](C& c, const QString& k) {
                // The second number of a function key is the kind of event: up gives 2 here,
                // downAndUp gives 0 in the next row, and down gives 1 in the test of the forms
                // without a device.
                c.sendTouchEvent(C::DeviceTouchName::keyboardDelete, C::DeviceTouchEvent::up, k);
            },
            [&](const QJDeviceRecord& r) { return pair(r.functionKeys); }, pairOf(14, 2),
            "CloudPhoneCommunicator.sendTouchEvent(name:event:toDevice:)发送触碰事件:按键删除,到设备:1" },
        { "back press",
            [](C& c, const QString& k) {
                c.sendTouchEvent(C::DeviceTouchName::back, C::DeviceTouchEvent::downAndUp, k);
            },
            [&](const QJDeviceRecord& r) { return pair(r.functionKeys); }, pairOf(1, 0), "发送触碰事件:返回" },
        { "text", [](C& c, const QString& k) { c.sendText(QStringLiteral("hunter2"), k); },
            [](const QJDeviceRecord& r) { return QVariant(r.texts); }, QVariant(QStringList { "hunter2" }),
            "CloudPhoneCommunicator.sendText(_:toDevice:).文本:<7 characters>,到设备:1" },
        { "clipboard", [](C& c, const QString& k) { c.copyTextToPasteboard(QStringLiteral("hunter2"), k); },
            [](const QJDeviceRecord& r) { return QVariant(r.clipboards); }, QVariant(QStringList { "hunter2" }),
            "CloudPhoneCommunicator.copyTextToPasteboard(_:toDevice:).文本:<7 characters>,到设备:1" },
        { "custom shell",
            [](C& c, const QString& k) {
                c.sendCommand(C::ADBCommand::custom(QStringLiteral("ls -l /sdcard")), k, {});
            },
            [](const QJDeviceRecord& r) { return QVariant(r.shellCommands); },
            QVariant(QStringList { "ls -l /sdcard" }),
            "CloudPhoneCommunicator.sendCommand(_:toDevice:completionHandler:).设备:1,cmd:ls -l /sdcard" },
        { "browser key",
            [](C& c, const QString& k) {
                c.sendCommand(C::ADBCommand::of(C::ADBCommand::Kind::keyEventBrowser), k, {});
            },
            [](const QJDeviceRecord& r) { return QVariant(r.shellCommands); },
            QVariant(QStringList { "input keyevent 64" }), ",cmd:input keyevent 64" },
        { "launch app",
            [](C& c, const QString& k) {
                // Package and activity are joined by a slash, so game.demo and .Main become am
                // start game.demo/.Main.
                c.sendCommand(C::ADBCommand::launchApp(QStringLiteral("game.demo"), QStringLiteral(".Main")), k, {});
            },
            [](const QJDeviceRecord& r) { return QVariant(r.shellCommands); },
            QVariant(QStringList { "am start game.demo/.Main" }), ",cmd:am start game.demo/.Main" },
        { "transfer", [](C& c, const QString& k) { c.transferFile(QStringLiteral("https://h/f.apk"), k, {}); },
            [](const QJDeviceRecord& r) { return QVariant(r.transferUrls); },
            QVariant(QStringList { "https://h/f.apk" }),
            "CloudPhoneCommunicator.transferFile(at:toDevice:completionHandler:).设备:1" },
        { "install", [](C& c, const QString& k) { c.installFile(QStringLiteral("https://h/f.apk"), k, {}); },
            [](const QJDeviceRecord& r) { return QVariant(r.installUrls); },
            QVariant(QStringList { "https://h/f.apk" }),
            "CloudPhoneCommunicator.installFile(at:toDevice:completionHandler:).设备:1" },
    };
    for (const Case& c : table) {
        // Each case gets an emptied fake and a new communicator. The expected values are whole
        // lists, so a call left over from an earlier case would make the comparison fail.
        VUDevodiTestControl::reset();
        communicator->destory();
        communicator = std::make_unique<CloudPhoneCommunicator>(sentry, settings);
        configure();
        ASSERT_EQ(add(streaming, direct()), true);
        // Several rows are stream settings, which are skipped for a device that does not play.
        startPlaying(streaming);
        // Counted after the set-up, so that lines logged while connecting are not blamed on the
        // command. A row without a line requires this count to stay the same.
        const int lines = capture.lines().size();
        c.run(*communicator, streaming);
        EXPECT_EQ(c.received(record(streaming)), c.expected) << c.name;
        if (!QString(c.line).isEmpty())
            EXPECT_TRUE(capture.contains(c.line)) << c.name << ": " << capture.joined().toStdString();
        else
            EXPECT_EQ(capture.lines().size(), lines) << c.name;
    }
    // The capture spans all the cases, so this also covers the text and clipboard rows: what the
    // user typed must not show up anywhere in the log.
    EXPECT_FALSE(capture.contains(QStringLiteral("hunter2")));
}

TEST_F(CommandsTest, StreamingCommandsSkipADeviceThatOnlyIsRegistered)
{
    communicator->setVideoQuality(C::VideoQuality::p540, registered);
    communicator->setKeyboard(C::DeviceKeyboardType::buildIn, registered);
    communicator->disableAudioStream(true, registered);
    communicator->setLanguage(QStringLiteral("en"), registered);
    communicator->shakeDevice(registered);
    // Read after the five calls, so one copy shows that none of them reached the SDK.
    const QJDeviceRecord received = record(registered);
    EXPECT_TRUE(received.bitrates.isEmpty() && received.imeSwitches.isEmpty() && received.mutes.isEmpty()
        && received.locales.isEmpty() && received.shakes == 0);
    for (const char* name : { "setVideoQuality(_:forDevice:)", "setKeyboard(kbType:forDevice:)",
             "disableAudioStream(_:forDevice:)", "setLanguage(_:forDevice:)", "shakeDevice(deviceID:)" })
        EXPECT_TRUE(
            capture.contains(QStringLiteral("CloudPhoneCommunicator.") + name + QStringLiteral(", 设备2未实时连接")))
            << name;

    // Input needs only a registered device; an unknown key only prints.
    communicator->sendText(QStringLiteral("a"), registered);
    // The text arrives although the device has never played, which sets input apart from the
    // stream settings above.
    EXPECT_EQ(record(registered).texts, QStringList { "a" });
    communicator->sendTouchEvent(C::DeviceTouchName::home, C::DeviceTouchEvent::down, QStringLiteral("9"));
    communicator->sendText(QStringLiteral("a"), QStringLiteral("9"));
    EXPECT_TRUE(capture.contains(
        QStringLiteral("CloudPhoneCommunicator.sendTouchEvent(name:event:toDevice:), 设备9尚未没添加")));
    EXPECT_TRUE(capture.contains(QStringLiteral("CloudPhoneCommunicator.sendText(_:toDevice:), 设备9尚未添加")));
}

TEST_F(CommandsTest, UnknownDevicesCompleteAtOnceWithTheDeviceError)
{
    const QString unknown = QStringLiteral("9");
    std::vector<std::pair<QString, std::optional<Error>>> received;
    // Builds a completion that files its error under the method's name. The name is captured by
    // value because the returned function outlives this call, while received is shared by
    // reference.
    auto error = [&](const QString& name) {
        return [&received, name](const std::optional<Error>& e) { received.emplace_back(name, e); };
    };
    auto withValue = [&](const QString& name) {
        // A generic lambda, since the fetch methods deliver optionals of different types; for an
        // unknown device there must be no value beside the error.
        return [&received, name](const auto& value, const std::optional<Error>& e) {
            EXPECT_FALSE(value.has_value()) << name.toStdString();
            received.emplace_back(name, e);
        };
    };
    communicator->fetchDiskInfo(unknown, withValue("fetchDiskInfo"));
    communicator->fetchActivePackageName(unknown, withValue("fetchActivePackageName"));
    communicator->sendCommand(C::ADBCommand::of(C::ADBCommand::Kind::reboot), unknown, error("sendCommand"));
    communicator->transferFile(QStringLiteral("u"), unknown, error("transferFile"));
    communicator->installFile(QStringLiteral("u"), unknown, error("installFile"));
    communicator->fetchLaunchableAppInfo(unknown, withValue("fetchLaunchableAppInfo"));
    communicator->fetchUninstallableAppInfo(unknown, withValue("fetchUninstallableAppInfo"));
    communicator->fetchCloudPhoneResourceInfo(unknown, withValue("fetchCloudPhoneResourceInfo"));
    // Checked without waiting, which proves that the completions ran inside the calls themselves.
    ASSERT_EQ(received.size(), 8u);
    for (const auto& [name, e] : received) {
        ASSERT_TRUE(e) << name.toStdString();
        // The error domain is built from the method's name, as in
        // CloudPhoneCommunicator.fetchDiskInfo, so the caller can tell which request failed.
        EXPECT_EQ(e->domain, QStringLiteral("CloudPhoneCommunicator.") + name);
        EXPECT_EQ(e->code, -1);
        EXPECT_EQ(e->userInfo.value("msg").toString(), QStringLiteral("设备不存在。"));
    }
    EXPECT_TRUE(capture.contains(
        QStringLiteral("CloudPhoneCommunicator.fetchDiskInfo(for:completionHandler:), Device[9] is null")));
    EXPECT_TRUE(capture.contains(
        QStringLiteral("CloudPhoneCommunicator.transferFile(at:toDevice:completionHandler:), Device is null")));
    // These two report the unknown device through the error alone and leave no log line, unlike
    // fetchDiskInfo and transferFile.
    EXPECT_FALSE(capture.contains(QStringLiteral("sendCommand")));
    EXPECT_FALSE(capture.contains(QStringLiteral("fetchActivePackageName")));
}

TEST_F(CommandsTest, RepliesReachTheirCompletions)
{
    // Set before the fetch, so that the fake already has a foreground app to report.
    VUDevodiTestControl::setForegroundPackage(registered, QStringLiteral("game.demo"));
    std::optional<QString> package;
    bool packageOnMain = false;
    communicator->fetchActivePackageName(
        registered, [&](const std::optional<QString>& name, const std::optional<Error>& e) {
            package = name.value_or(QStringLiteral("<none>"));
            packageOnMain = MainQueue::isMainThread() && !e;
        });
    // The disk completion runs off the main thread, so its flags are atomic. diskDone is set last;
    // once the main thread sees it, the map and the other flag are complete.
    std::atomic<bool> diskDone { false };
    std::atomic<bool> diskOffMain { false };
    QVariantMap disk;
    communicator->fetchDiskInfo(registered, [&](const std::optional<QVariantMap>& info, const std::optional<Error>& e) {
        disk = info.value_or(QVariantMap());
        diskOffMain = !MainQueue::isMainThread() && !e;
        diskDone = true;
    });
    // Makes the fake refuse the shell call with code 5, which must reach the completion of
    // sendCommand unchanged.
    VUDevodiTestControl::setFailure(registered, QStringLiteral("sendAdbCommand"), QJError { "sdk", 5, "refused" });
    std::optional<Error> shellError;
    std::atomic<bool> shellDone { false };
    communicator->sendCommand(
        C::ADBCommand::of(C::ADBCommand::Kind::root), registered, [&](const std::optional<Error>& e) {
            // A missing error is stored as a default one, so the wait still ends and the check of
            // the code reports the problem.
            shellError = e.value_or(Error());
            shellDone = true;
        });
    // Waits for all three replies together, because they may arrive in any order and on different
    // threads.
    ASSERT_TRUE(waitUntil([&] { return package && diskDone && shellDone; }));
    ASSERT_TRUE(shellError);
    EXPECT_EQ(package, QStringLiteral("game.demo"));
    EXPECT_TRUE(packageOnMain);
    EXPECT_TRUE(diskOffMain);
    EXPECT_EQ(disk.value("alarm"), QVariant(false));
    EXPECT_EQ(shellError->code, 5);
    EXPECT_TRUE(capture.contains(QStringLiteral("CloudPhoneCommunicator.queryDiskDetail, device:2,Info:")));
    // The shell's output stays out of the logs.
    EXPECT_FALSE(capture.contains(QStringLiteral("mCurrentFocus=")));
}

TEST_F(CommandsTest, FormsWithoutADeviceActOnThePlayingDevice)
{
    communicator->setVideoQuality(C::VideoQuality::p1080);
    communicator->sendText(QStringLiteral("x"));
    communicator->sendTouchEvent(C::DeviceTouchName::volumeUp, C::DeviceTouchEvent::down);
    // The highest quality used here, p1080, maps to 4096 kbps, and it lands on device 1 because
    // that is the one playing.
    EXPECT_EQ(record(streaming).bitrates, QList<int> { 4096 });
    EXPECT_EQ(record(streaming).texts, QStringList { "x" });
    EXPECT_EQ(record(streaming).functionKeys, (QList<QPair<int, int>> { { 5, 1 } }));
    EXPECT_TRUE(capture.contains(
        QStringLiteral("CloudPhoneCommunicator.sendTouchEvent(name:event:)发送触碰事件:音量+,到设备:1")));

    // No stream at all.
    communicator->destory();
    communicator = std::make_unique<CloudPhoneCommunicator>(sentry, settings);
    configure();
    int errors = 0;
    auto count = [&](const std::optional<Error>& e) { errors += e ? 1 : 0; };
    communicator->sendTouchEvent(C::DeviceTouchName::back, C::DeviceTouchEvent::up);
    communicator->sendText(QStringLiteral("x"));
    communicator->copyTextToPasteboard(QStringLiteral("x"));
    communicator->setVideoQuality(C::VideoQuality::p240);
    communicator->setKeyboard(C::DeviceKeyboardType::external);
    communicator->disableAudioStream(false);
    communicator->setLanguage(QStringLiteral("en"));
    communicator->shakeDevice();
    communicator->transferFile(QStringLiteral("u"), count);
    communicator->installFile(QStringLiteral("u"), count);
    communicator->sendCommand(C::ADBCommand::of(C::ADBCommand::Kind::home), count);
    // Only transferFile, installFile and sendCommand take a completion here, and each must call it
    // with an error right away. The other calls can only log, which the loop below checks for all
    // of them.
    EXPECT_EQ(errors, 3);
    for (const char* name : { "sendTouchEvent(name:event:)", "sendText(_:)", "copyTextToPasteboard(_:)",
             "setVideoQuality(_:)", "setKeyboard(kbType:)", "disableAudioStream(_:)", "setLanguage(_:)",
             "shakeDevice()", "transferFile(at:completionHandler:)", "installFile(at:completionHandler:)",
             "sendCommand(_:completionHandler:)" })
        EXPECT_TRUE(
            capture.contains(QStringLiteral("CloudPhoneCommunicator.") + name + QStringLiteral(", 没有实时连接的设备")))
            << name;
}

TEST(ExtractPackageNameTest, TakesThePackageOfTheFirstPair)
{
    // A pair is a package name, a slash and an activity with no space around the slash. In the
    // first row game.demo wins over other because it comes first, a/b/c yields a, and the last row
    // has a space beside each slash and so yields nothing. Underscores and dollar signs belong to
    // a name.
    const std::vector<std::pair<QString, std::optional<QString>>> table {
        { "  mCurrentFocus=Window{3f u0 game.demo/game.demo.Main}\n  mFocusedApp=x u0 other/other.A", "game.demo" },
        { "mFocusedApp=ActivityRecord{9 u0 com.a_b$c/.Main t1}", "com.a_b$c" },
        { "no pair here", std::nullopt },
        { "", std::nullopt },
        { "a/b/c", "a" },
        { "trailing/ slash /x", std::nullopt },
    };
    for (const auto& [output, expected] : table)
        EXPECT_EQ(C::extractPackageName(output), expected) << output.toStdString();
}

TEST(DeviceCommandValuesTest, QualitiesAndShellTexts)
{
    // Raw values outside 0 to 5 give no quality instead of being clamped to the nearest one.
    EXPECT_EQ(C::videoQuality(6), std::nullopt);
    EXPECT_EQ(C::videoQuality(-1), std::nullopt);
    // Indexed by the raw quality value. Neighbouring qualities can share a rate: 0 and 1 both give
    // 1024, 2 and 3 both give 2048.
    const int rates[] = { 1024, 1024, 2048, 2048, 3072, 4096 };
    for (int raw = 0; raw <= 5; ++raw)
        EXPECT_EQ(C::bitrateKbps(*C::videoQuality(raw)), rates[raw]);
    EXPECT_EQ(C::ADBCommand::of(C::ADBCommand::Kind::home).shellText(),
        QStringLiteral("am start -W -c android.intent.category.HOME -a android.intent.action.MAIN"));
    EXPECT_EQ(C::ADBCommand::of(C::ADBCommand::Kind::keyEventBack).shellText(), QStringLiteral("input keyevent 4"));
    EXPECT_EQ(C::label(C::DeviceTouchName::keyboardEnter), QStringLiteral("按键回车"));
}

} // namespace
} // namespace qel::test
