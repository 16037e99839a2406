/*
 * Exercises the facade's device life cycle: adding with direct options, cached parameters or a
 * fetched configuration, changing the transport, removing, stopping streams and tearing down.
 * Apart from the case without a client, a test first calls configure() and then add(), and judges
 * the outcome by the completion value, by what VUDevodiTestControl recorded for that device ID,
 * and by captured log lines. The parameter cache links many of the tests: remove() and
 * removeAllDevices() leave it filled, destory() empties it. Tests that replace the communicator
 * end with one built from the fixture's own sentry and settings.
 */
#include "tests/Streaming/CommunicatorFixture.h"

#include "qel/Platform/BuildValues.h"
#include "tests/support/LoopbackServer.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QWidget>

#include "VUDevodi/QJDeviceAudioPlayer.h"
#include "VUDevodi/QJDeviceVideoView.h"

namespace qel::test {
namespace {

// The expected log lines spell this ID out as 1001, so changing it means changing them too.
const QString key = QStringLiteral("1001");
// Prefix of the lines for a duplicate, a missing identity and a token that cannot be serialised.
// The cache, fetch and device creation lines start differently and are written out in full.
const QString addLine
    = QStringLiteral("CloudPhoneCommunicator.add(deviceID:options:userID:userToken:completionHandler:)");

// One row of the add table. `setup` picks the state built before the add under test; without
// options that add has to find its parameters in the cache or request them.
struct AddCase {
    // Also becomes the test's name suffix, so it must be unique and made of letters and digits.
    const char* name;
    // noProvider and noClient act through configure(), not through the switch, where they fall
    // into the default branch together with none.
    enum Setup { none, cached, duplicate, unknownDevice, silentAnswer, noProvider, refused, noClient } setup;
    bool withOptions;
    bool expected;
    QString line; // empty: no particular line
    // Parameter requests for the key over the whole test, not a difference: the preparing adds use
    // direct options and so contribute 0.
    int fetches;
};

// GoogleTest finds this by argument-dependent lookup and prints the name in failure messages;
// without it the struct would appear as raw bytes.
void PrintTo(const AddCase& c, std::ostream* os)
{
    *os << c.name;
}

// WithParamInterface only adds GetParam(). TestWithParam would bring in a second ::testing::Test
// base beside the fixture's.
class AddPathTest : public CommunicatorFixture, public ::testing::WithParamInterface<AddCase> { };

// Builds the row's state, runs one add and checks its traces: completion value, registration, SDK
// devices created, requests made, log line and the identity handed to the SDK.
TEST_P(AddPathTest, CompletesOnceWithTheOutcome)
{
    const AddCase& c = GetParam();
    // Without an application key the token reaches the SDK as plain tok1, which the checks at the
    // end rely on. The noClient row skips this, so its add meets a facade with nothing configured.
    if (c.setup != AddCase::noClient)
        configure(std::nullopt, c.setup != AddCase::noProvider);
    switch (c.setup) {
    case AddCase::cached:
        ASSERT_EQ(add(key, direct()), true);
        communicator->remove(key);
        break;
    // The first device stays registered, so the add under test must fail without disturbing it.
    case AddCase::duplicate:
        ASSERT_EQ(add(key, direct()), true);
        break;
    case AddCase::unknownDevice:
        VUDevodiTestControl::markUnknownDevice(key);
        break;
    case AddCase::silentAnswer:
        VUDevodiTestControl::setDeviceParamsAnswer(key, VUDevodiTestControl::ParamsAnswer::nothing);
        break;
    case AddCase::refused:
        VUDevodiTestControl::refuseDeviceCreation(key);
        break;
    default:
        break;
    }
    // Read after the setup because the cached and duplicate rows have already created a device for
    // this key. For cached the count goes from 1 to 2, and only the difference of 1 belongs to the
    // add under test.
    const int createdBefore = VUDevodiTestControl::createdDeviceCount(key);

    const auto result = add(key, c.withOptions ? std::optional(direct()) : std::nullopt);
    // An empty optional means the completion was not called, which differs from completing with
    // false. It must be an ASSERT because the next line dereferences the value.
    ASSERT_TRUE(result.has_value()) << "the add never completed";
    EXPECT_EQ(*result, c.expected);
    // A failed add leaves no device behind, except that a duplicate leaves the one added earlier.
    EXPECT_EQ(communicator->hasDevice(key), c.expected || c.setup == AddCase::duplicate);
    EXPECT_EQ(VUDevodiTestControl::createdDeviceCount(key) - createdBefore, c.expected ? 1 : 0);
    EXPECT_EQ(VUDevodiTestControl::deviceParamsRequests(key), c.fetches);
    if (!c.line.isEmpty()) {
        EXPECT_TRUE(capture.contains(c.line)) << capture.joined().toStdString();
    }
    if (c.expected) {
        const auto record = VUDevodiTestControl::record(key);
        EXPECT_EQ(record->uid, QStringLiteral("u1"));
        EXPECT_EQ(record->token, QStringLiteral("tok1"));
        // The address is compared only where the test supplied it, directly or through the cache.
        // A fetched row gets its address from the SDK's answer.
        if (c.withOptions || c.setup == AddCase::cached) {
            EXPECT_EQ(record->ipAddress, QStringLiteral("10.1.2.3"));
            EXPECT_EQ(record->port, 5555);
        }
    }
}

// The request count shows how far a row got. Options lead straight to device creation with 0
// requests, even when the SDK then refuses; a cache hit also needs 0. Without either there is 1
// request, whether it succeeds, fails or answers nothing. A missing identity or client stops the
// add before any request.
INSTANTIATE_TEST_SUITE_P(Paths, AddPathTest,
    ::testing::Values(AddCase { "direct", AddCase::none, true, true, {}, 0 },
        AddCase { "cached", AddCase::cached, false, true,
            QStringLiteral("CloudPhoneCommunicator.addDevice,设备:1001,使用缓存配置"), 0 },
        AddCase { "fetched", AddCase::none, false, true,
            QStringLiteral("CloudPhoneCommunicator.addDevice,设备:1001,请求配置"), 1 },
        AddCase { "fetchError", AddCase::unknownDevice, false, false,
            QStringLiteral("Optional<CloudPhoneCommunicator>.loadDeviceInfo,error:"), 1 },
        AddCase { "fetchAnswersNothing", AddCase::silentAnswer, false, false, {}, 1 },
        AddCase { "duplicate", AddCase::duplicate, true, false, addLine + QStringLiteral(",设备1001已存在。"), 0 },
        AddCase { "noProvider", AddCase::noProvider, false, false, addLine + QStringLiteral(",用户身份信息错误"), 0 },
        AddCase { "refused", AddCase::refused, true, false,
            QStringLiteral("CloudPhoneCommunicator.createDeviceWithInfo(_:),error:"), 0 },
        AddCase { "noClient", AddCase::noClient, false, false, {}, 0 }),
    [](const auto& info) { return std::string(info.param.name); });

// A host without a port is not enough for a direct connection, so one request is made. The connect
// type of those options still applies: tcp arrives in the SDK record as transport 1.
TEST_F(CommunicatorFixture, FetchedAddCompletesLaterAndTakesTheOptionsConnectType)
{
    configure();
    bool completed = false;
    communicator->add(key, Options { QStringLiteral("10.0.0.1"), std::nullopt, ConnectType::tcp }, std::nullopt,
        std::nullopt, [&](bool) { completed = true; });
    EXPECT_FALSE(completed) << "a fetched add must not complete inside the call";
    ASSERT_TRUE(waitUntil([&] { return completed; }));
    EXPECT_EQ(VUDevodiTestControl::deviceParamsRequests(key), 1);
    EXPECT_EQ(VUDevodiTestControl::record(key)->transport, 1);
}

TEST_F(CommunicatorFixture, AnAddWhoseFacadeIsGoneCompletesWithFalse)
{
    configure();
    // Keeps the answer outstanding until reset() has destroyed the facade, so the completion must
    // be called without it rather than be dropped.
    VUDevodiTestControl::setCallbackDelayMs(50);
    std::optional<bool> result;
    communicator->add(key, std::nullopt, std::nullopt, std::nullopt, [&](bool added) { result = added; });
    communicator.reset();
    ASSERT_TRUE(waitUntil([&] { return result.has_value(); }));
    EXPECT_FALSE(*result);
    // reset() left the fixture's pointer empty; this gives it a facade again.
    communicator = std::make_unique<CloudPhoneCommunicator>(sentry, settings);
}

// The cache supplies the connection parameters, while user, token and connect type come from the
// new call. A second add as u2 must therefore not go out with u1's identity.
TEST_F(CommunicatorFixture, CachedParametersTakeTheNewIdentityAndConnectType)
{
    configure();
    ASSERT_EQ(add(key, direct()), true);
    const auto params = communicator->device(key)->config();
    communicator->remove(key);
    EXPECT_EQ(Access::cachedParams(*communicator, key), params);

    // A port without a host does not count as direct, so this add falls back to the cache. With no
    // entry there it would have made a request, and the count below would be 1.
    ASSERT_EQ(
        add(key, Options { std::nullopt, 5555, ConnectType::tcp }, QStringLiteral("u2"), QStringLiteral("t2")), true);
    EXPECT_EQ(communicator->device(key)->config(), params);
    const auto record = VUDevodiTestControl::record(key);
    EXPECT_EQ(record->uid, QStringLiteral("u2"));
    EXPECT_EQ(record->token, QStringLiteral("t2"));
    EXPECT_EQ(record->transport, 1);
    EXPECT_EQ(VUDevodiTestControl::deviceParamsRequests(key), 0);
}

// A host that is present but empty still counts as given, unlike the missing host in the test
// above: the SDK gets the empty address with port 7000, and nothing is requested.
TEST_F(CommunicatorFixture, EmptyHostStillConnectsDirectly)
{
    configure();
    ASSERT_EQ(add(key, direct(QString(), 7000)), true);
    EXPECT_EQ(VUDevodiTestControl::record(key)->ipAddress, QString());
    EXPECT_EQ(VUDevodiTestControl::record(key)->port, 7000);
    EXPECT_EQ(VUDevodiTestControl::deviceParamsRequests(key), 0);
}

// The device token: JSON with the device key when an application key is configured.
TEST_F(CommunicatorFixture, DeviceTokenIsJsonOnlyWithAnApplicationKey)
{
    // An empty application key behaves like none at all: the token stays plain tok1.
    const struct {
        std::optional<QString> appKey;
        bool json;
    } cases[] = { { QStringLiteral("1234567890123456"), true }, { QString(), false }, { std::nullopt, false } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.appKey.value_or(QStringLiteral("<none>")).toStdString());
        // Devices 7 and 8 are added again in each round and must show exactly one refreshed token,
        // so the SDK's records and the facade both start afresh.
        VUDevodiTestControl::reset();
        communicator = std::make_unique<CloudPhoneCommunicator>(sentry, settings);
        configure(c.appKey);
        EXPECT_EQ(VUDevodiTestControl::clientParams()->appKey(), c.appKey.value_or(QString()));
        // Searching the log for an empty key would prove nothing, so the check needs a real one.
        if (c.appKey && !c.appKey->isEmpty()) {
            EXPECT_FALSE(capture.contains(*c.appKey));
        }
        ASSERT_EQ(add(QStringLiteral("7"), direct()), true);
        // Device 7 connects directly and device 8 through a request, so the token is checked on
        // both paths.
        ASSERT_EQ(add(QStringLiteral("8")), true);
        communicator->refreshUserToken();
        for (const QString& id : { QStringLiteral("7"), QStringLiteral("8") }) {
            const auto record = *VUDevodiTestControl::record(id);
            ASSERT_EQ(record.refreshedTokens.size(), 1);
            // The refreshed token must have the same form as the one given when the device was
            // added.
            for (const QString& token : { record.token, record.refreshedTokens.first() }) {
                if (!c.json) {
                    EXPECT_EQ(token, QStringLiteral("tok1"));
                    continue;
                }
                // The JSON has to be compact. Its text is not compared directly, because parsing
                // it makes the check independent of key order; device 7 gives deviceId 7, token
                // tok1 and uid u1.
                EXPECT_FALSE(token.contains(QLatin1Char(' ')) || token.contains(QLatin1Char('\n')))
                    << token.toStdString();
                const QJsonObject object = QJsonDocument::fromJson(token.toUtf8()).object();
                EXPECT_EQ(object,
                    (QJsonObject { { QStringLiteral("deviceId"), id },
                        { QStringLiteral("token"), QStringLiteral("tok1") },
                        { QStringLiteral("uid"), QStringLiteral("u1") } }));
            }
        }
        // Closes this round's devices before the next round resets the SDK's records beneath them.
        communicator->destory();
    }
}

TEST_F(CommunicatorFixture, TokenThatCannotBeWrittenAsUtf8FailsTheAdd)
{
    // The key is needed here: without one the token is passed on as it is and never serialised, so
    // the failure could not occur.
    configure(QStringLiteral("1234567890123456"));
    // A lone high surrogate is a valid QChar but half a character, and has no UTF-8 encoding.
    const QString broken = QString(QChar(0xD800));
    EXPECT_EQ(add(key, direct(), QStringLiteral("u1"), broken), false);
    EXPECT_TRUE(capture.contains(
        addLine + QStringLiteral(",deviceID:1001,token序列化失败:无法将 JSON 数据转换为 UTF-8 字符串")));
    EXPECT_FALSE(communicator->hasDevice(key));
}

// An unknown device and an unchanged transport both complete with false. A different transport
// replaces the SDK device while keeping its parameters.
TEST_F(CommunicatorFixture, UpdateReregistersOnlyForTheOtherTransport)
{
    configure();
    // The result starts as true, so reading false proves that the completion ran, and that it ran
    // before update() returned.
    EXPECT_FALSE([&] {
        bool result = true;
        communicator->update(key, ConnectType::tcp, [&](bool updated) { result = updated; });
        return result;
    }());
    ASSERT_EQ(add(key, direct()), true);
    const auto first = communicator->device(key);

    bool result = true;
    communicator->update(key, ConnectType::udp, [&](bool updated) { result = updated; });
    EXPECT_FALSE(result);
    // The same device object remains: an update to the current transport must not interrupt the
    // connection.
    EXPECT_EQ(communicator->device(key), first);

    // A running stream is stopped by the change of transport.
    QWidget container;
    startStream(key, &container);
    // A QPointer turns null when its widget is deleted, so the later check can tell a detached
    // view from a destroyed one.
    QPointer<CloudPhonePlayerView> player = communicator->playerView(key);
    ASSERT_TRUE(player);
    communicator->update(key, ConnectType::tcp, [&](bool updated) { result = updated; });
    EXPECT_TRUE(result);
    EXPECT_TRUE(capture.contains(QStringLiteral("CloudPhoneCommunicator.stopRealTimePlay,设备:1001")));
    EXPECT_FALSE(communicator->hasPlayer(key));
    ASSERT_TRUE(player);
    EXPECT_EQ(player->parent(), nullptr);
    EXPECT_TRUE(capture.contains(QStringLiteral("CloudPhoneCommunicator.udpdateDevice,deviceID:1001,connectType:tcp")));
    const auto second = communicator->device(key);
    ASSERT_TRUE(second);
    EXPECT_NE(second, first);
    EXPECT_EQ(second->config(), first->config());
    // Both devices share one configuration, so the new transport was written into it in place and
    // the old device's config() shows it too.
    EXPECT_EQ(second->config()->transport(), 1);
    // One device registered and one open in the SDK: the old one was closed, not left running
    // beside its replacement.
    EXPECT_EQ(Access::deviceCount(*communicator), 1u);
    EXPECT_EQ(VUDevodiTestControl::openDeviceCount(), 1);
    EXPECT_EQ(VUDevodiTestControl::record(key)->transport, 1);

    // The SDK refuses the new device: no longer added, and reported so.
    VUDevodiTestControl::refuseDeviceCreation(key);
    // Going back to udp is a change again, so a new device is attempted. The tcp device is not
    // restored when that fails.
    communicator->update(key, ConnectType::udp, [&](bool updated) { result = updated; });
    EXPECT_FALSE(result);
    EXPECT_FALSE(communicator->hasDevice(key));
}

TEST_F(CommunicatorFixture, RemoveKeepsTheParameterCacheAndLeavesTheSyncGroup)
{
    configure();
    for (const QString& id : { QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3") })
        ASSERT_EQ(add(id, direct()), true);
    communicator->configureInputSync(QStringLiteral("1"), { QStringLiteral("2"), QStringLiteral("3") });

    communicator->remove(QStringLiteral("3"));
    EXPECT_FALSE(communicator->hasDevice(QStringLiteral("3")));
    EXPECT_TRUE(VUDevodiTestControl::record(QStringLiteral("3"))->closed);
    EXPECT_TRUE(Access::cachedParams(*communicator, QStringLiteral("3")));
    // Removing a member only shrinks the group, here from {1, 2, 3} to {1, 2}, and the main device
    // stays.
    EXPECT_EQ(Access::inputSyncMembers(*communicator), (QSet<QString> { QStringLiteral("1"), QStringLiteral("2") }));
    EXPECT_EQ(communicator->inputSyncMainDeviceID(), QStringLiteral("1"));

    // Removing the main device ends input sync altogether, although device 2 is still added.
    communicator->remove(QStringLiteral("1"));
    EXPECT_FALSE(communicator->inputSyncMainDeviceID());
    EXPECT_FALSE(communicator->isInputSyncEnabled());
    EXPECT_TRUE(capture.contains(QStringLiteral("批量输入同步已关闭")));
    // Lifting held touches reached the members that were still added.
    EXPECT_EQ(VUDevodiTestControl::record(QStringLiteral("2"))->touchEnds, 1);

    communicator->remove(QStringLiteral("9"));
    EXPECT_TRUE(capture.contains(QStringLiteral("CloudPhoneCommunicator.remove(deviceID:),设备9不存在。")));
    // Three were added, 3 and 1 were removed, and the unknown 9 changed nothing, which leaves
    // device 2.
    EXPECT_EQ(Access::deviceCount(*communicator), 1u);
}

TEST_F(CommunicatorFixture, RemoveAllDevicesWaitsUntilNoPlayerIsLeft)
{
    configure();
    ASSERT_EQ(add(QStringLiteral("1"), direct()), true);
    ASSERT_EQ(add(QStringLiteral("2"), direct()), true);
    communicator->configureInputSync(QStringLiteral("1"), { QStringLiteral("2") });
    QWidget container;
    startStream(QStringLiteral("1"), &container);

    // One running player blocks the whole call: device 2 stays as well, though it has no stream,
    // and input sync remains on.
    communicator->removeAllDevices();
    EXPECT_TRUE(communicator->hasDevice(QStringLiteral("1")));
    EXPECT_TRUE(communicator->hasDevice(QStringLiteral("2")));
    EXPECT_TRUE(communicator->isInputSyncEnabled());
    EXPECT_EQ(VUDevodiTestControl::openDeviceCount(), 2);

    communicator->stopRealTimePlay(QStringLiteral("1"));
    communicator->removeAllDevices();
    EXPECT_FALSE(communicator->hasDevice(QStringLiteral("1")));
    EXPECT_FALSE(communicator->hasDevice(QStringLiteral("2")));
    EXPECT_FALSE(communicator->isInputSyncEnabled());
    EXPECT_EQ(VUDevodiTestControl::openDeviceCount(), 0);
    // The cached parameters survive, so a later add without options needs no request.
    EXPECT_TRUE(Access::cachedParams(*communicator, QStringLiteral("2")));
}

TEST_F(CommunicatorFixture, StopRealTimePlayReportsAndLeavesStreamBreadcrumbs)
{
    StartedReporting reporting;
    SentryClient& client = reporting.client;
    ASSERT_TRUE(client.isStarted());
    // The facade must report to this started client for its breadcrumbs to be readable below.
    communicator = std::make_unique<CloudPhoneCommunicator>(reporting.service, settings);
    configure();
    ASSERT_EQ(add(key, direct()), true);
    QWidget container;

    // The device is added but has no player, so this stop only logs and leaves a warning.
    communicator->stopRealTimePlay(key);
    EXPECT_TRUE(
        capture.contains(QStringLiteral("CloudPhoneCommunicator.stopRealTimePlay(deviceID:)设备渲染代理不存在")));
    // A player without a device cannot come from a start: a stream stops before its device goes.
    Access::addPlayer(
        *communicator, QStringLiteral("2"), new CloudPhonePlayerView(QStringLiteral("2"), {}, &container));
    communicator->stopRealTimePlay(QStringLiteral("2"));
    EXPECT_TRUE(capture.contains(QStringLiteral("CloudPhoneCommunicator.stopRealTimePlay(deviceID:)设备2尚未没添加")));
    // When the device is missing the stop gives up early and leaves the player registered.
    EXPECT_TRUE(communicator->hasPlayer(QStringLiteral("2")));
    // An unmuted stream: player, SDK play with audio.
    CloudPhoneCommunicator::DeviceRealTimeOptions unmuted { QSizeF(720, 1280) };
    unmuted.muted = false;
    startStream(key, &container, unmuted);
    ASSERT_TRUE(VUDevodiTestControl::record(key)->audioAttached);
    QPointer<CloudPhonePlayerView> player = communicator->playerView(key);
    communicator->stopRealTimePlay(key);
    EXPECT_FALSE(communicator->hasPlayer(key));
    // Exactly one: the earlier stop without a player did not reach the SDK.
    EXPECT_EQ(VUDevodiTestControl::record(key)->realPlayStops, 1);
    EXPECT_FALSE(VUDevodiTestControl::record(key)->audioAttached);
    ASSERT_TRUE(player);
    EXPECT_EQ(player->parent(), nullptr);

    // In call order: the two stops that failed, then the start, then the stop that worked.
    const struct {
        QString message;
        SentryClient::Level level;
        QString device;
    } expected[] = { { QStringLiteral("sdk.stopRealTimePlay.player_missing"), SentryClient::Level::warning, key },
        { QStringLiteral("sdk.stopRealTimePlay.device_missing"), SentryClient::Level::warning, QStringLiteral("2") },
        { QStringLiteral("sdk.startRealTimePlay"), SentryClient::Level::info, key },
        { QStringLiteral("sdk.stopRealTimePlay"), SentryClient::Level::info, key } };
    // The SDK's own callbacks (ready, screen size) leave theirs too, before or after the stop
    // depending on the machine's speed: only the start's and stop's count here.
    auto crumbs = client.breadcrumbs();
    // Matching by prefix keeps the names ending in player_missing and device_missing as well.
    crumbs.removeIf([](const auto& crumb) {
        return !crumb.message.startsWith(QStringLiteral("sdk.startRealTimePlay"))
            && !crumb.message.startsWith(QStringLiteral("sdk.stopRealTimePlay"));
    });
    ASSERT_EQ(crumbs.size(), 4);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(crumbs[i].category, QStringLiteral("cloud_phone.stream"));
        EXPECT_EQ(crumbs[i].message, expected[i].message);
        EXPECT_EQ(crumbs[i].level, expected[i].level);
        EXPECT_EQ(crumbs[i].data.value(QStringLiteral("device_id")).toString(), expected[i].device);
    }
    // The fixture's communicator outlives `reporting`, which is local to this test, so it is
    // replaced before that goes out of scope.
    communicator->destory();
    communicator = std::make_unique<CloudPhoneCommunicator>(sentry, settings);
}

// Unlike a removal, this also drops the cached parameters, so a later add would have to request
// them or bring options.
TEST_F(CommunicatorFixture, DestoryClosesEverythingAndCleansUpTheSdk)
{
    configure();
    ASSERT_EQ(add(QStringLiteral("1"), direct()), true);
    ASSERT_EQ(add(QStringLiteral("2")), true);
    communicator->destory();
    EXPECT_TRUE(capture.contains(QStringLiteral("CloudPhoneCommunicator.destory")));
    EXPECT_EQ(VUDevodiTestControl::openDeviceCount(), 0);
    EXPECT_FALSE(communicator->hasDevice(QStringLiteral("1")));
    EXPECT_FALSE(Access::cachedParams(*communicator, QStringLiteral("1")));
}

TEST_F(CommunicatorFixture, RevokeOtherUsersAccessKicksOutTheOthers)
{
    configure();
    ASSERT_EQ(add(key, direct()), true);
    communicator->revokeOtherUsersAccess(key);
    EXPECT_EQ(VUDevodiTestControl::record(key)->kickoutOtherCount, 1);
    // An ID that was not added produces a log line and nothing else.
    communicator->revokeOtherUsersAccess(QStringLiteral("5"));
    EXPECT_TRUE(
        capture.contains(QStringLiteral("CloudPhoneCommunicator.revokeOtherUsersAccess(for:), Device[5] is null")));
}

TEST_F(CommunicatorFixture, SetUpLinesNameThePathAndAreaButNotTheKey)
{
    const auto deployed = CloudPhoneCommunicator::ClientInitOptions::deployed();
    EXPECT_EQ(deployed.appKey, QString::fromUtf8(BuildValues::sdkAppKey));
    EXPECT_EQ(deployed.area, CloudPhoneCommunicator::ClientInitOptions::Area::domestic);
    configure(QStringLiteral("1234567890123456"));
    EXPECT_TRUE(capture.contains(QStringLiteral("CloudPhoneCommunicator.setupWithLogPath,path:")
        + home.filePath(QStringLiteral("Documents/videoLogs"))));
    EXPECT_TRUE(
        capture.contains(QStringLiteral("CloudPhoneCommunicator.configClient,path:ClientInitOptions(area: domestic)")));
    // The options are printed with their area alone, so the application key must not show up in
    // any captured line.
    EXPECT_FALSE(capture.contains(QStringLiteral("1234567890123456")));
    EXPECT_EQ(VUDevodiTestControl::logPath(), home.filePath(QStringLiteral("Documents/videoLogs")));
    EXPECT_FALSE(VUDevodiTestControl::clientParams()->isOversea());
}

} // namespace
} // namespace qel::test
