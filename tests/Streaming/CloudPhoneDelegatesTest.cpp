/*
 * Checks how the event and stream delegates turn SDK callbacks from foreign threads into handler
 * calls, log lines and breadcrumbs. DelegatesTest adds a device, installs recording handlers and
 * takes out both delegates; tests then call these directly on another thread, or let
 * VUDevodiTestControl fire the callbacks, and compare the recorded calls as text. Handlers run on
 * the calling thread, so their records are complete once it is joined. Event error code 3 is an
 * authentication failure and takes its own path: the device is removed and the facade's failure
 * handler is told later, which tests await with waitUntil.
 */
#include "tests/Streaming/CommunicatorFixture.h"
#include "tests/Streaming/RecordingHandlers.h"

#include "VUDevodi/QJDeviceVideoView.h"
#include "VUDevodi/internal/VideoSurface.h"
#include "tests/support/LoopbackServer.h"

#include <atomic>
#include <thread>

namespace qel::test {
namespace {

using Reason = CloudPhoneCommunicator::TerminatedReason;
using KeyboardState = CloudPhoneCommunicator::DeviceKeyboardState;

// Runs `work` on a thread of its own, as the SDK calls its delegates.
void onThread(const std::function<void()>& work)
{
    // Joining before returning lets the test read the recorders without a race and keeps
    // references captured by `work` valid. Work that a callback passes on to another thread may
    // still be pending afterwards.
    std::thread thread(work);
    thread.join();
}

// Tests vary only the code, since that decides how an error is handled. The domain is repeated in
// the breadcrumb expectations.
QJError sdkError(long long code)
{
    return QJError { QStringLiteral("com.vudevodi.sdk"), code, QStringLiteral("failed") };
}

// Gives each test an added device "1", recording handlers for it and both delegates, with no
// stream started yet.
class DelegatesTest : public CommunicatorFixture {
protected:
    void SetUp() override
    {
        configure();
        // Collects the IDs from authentication failures, which makes `reported` the sign that such
        // a failure has been fully handled.
        communicator->setAuthenticationFailureHandler([this](const QString& deviceID) { reported << deviceID; });
        ASSERT_EQ(add(key, direct()), true);
        // The stand-in reports the new device ready; that is not what these tests look at.
        ASSERT_TRUE(VUDevodiTestControl::waitUntilIdle());
        device = communicator->device(key);
        // Must come after the wait above: a ready callback still on its way would be recorded as
        // didAdd and spoil the exact comparisons of calls.
        Access::setHandlers(*communicator, key, events, stream);
        eventDelegate = Access::eventDelegate(*communicator);
        streamDelegate = Access::streamDelegate(*communicator);
        ASSERT_TRUE(eventDelegate && streamDelegate);
    }

    // Starts the stream of `key` with the recording handlers and returns its player.
    QPointer<CloudPhonePlayerView> startStreaming()
    {
        // Hands over the same recorders that SetUp installed, so calls from before and after the
        // start end up in one list.
        communicator->startRealTimePlay(key, { QSizeF(720, 1280) }, events, stream, &playerContainer);
        return communicator->playerView(key);
    }
    // Counts only statistics, so other stream calls such as didStreamReady do not disturb the
    // number.
    int networkUpdates() const { return int(stream->calls().filter(QStringLiteral("didUpdateNetworkStatus")).size()); }

    const QString key = QStringLiteral("1");
    // An owning pointer, so a test can still send callbacks for the device after the facade has
    // removed it.
    std::shared_ptr<QJDevice> device;
    std::shared_ptr<RecordingEvents> events = std::make_shared<RecordingEvents>();
    std::shared_ptr<RecordingStream> stream = std::make_shared<RecordingStream>();
    std::shared_ptr<QJDeviceDelegate> eventDelegate;
    std::shared_ptr<QJDeviceRealPlayDelegate> streamDelegate;
    QStringList reported;
};

// Codes 1 to 4 have reasons of their own; the others tried here, such as 5 and -1, become unknown.
// The log keeps the raw number, so an unmapped code can still be told apart there.
TEST_F(DelegatesTest, KickoutCodesMapToReasonsWhileTheLineShowsTheCodeAsReceived)
{
    const std::vector<std::pair<long long, Reason>> table { { 0, Reason::unknown }, { 1, Reason::duplicatedChannel },
        { 2, Reason::invalidAuthorization }, { 3, Reason::restartingUnavailable }, { 4, Reason::occupied },
        { 5, Reason::unknown }, { 7, Reason::unknown }, { -1, Reason::unknown } };
    QStringList expected;
    for (const auto& [code, reason] : table) {
        onThread([&] { eventDelegate->onKickout(device, code); });
        expected << QStringLiteral("didLoseControl(1,%1)").arg(int(reason));
        EXPECT_TRUE(capture.contains(
            QStringLiteral("CloudPhoneCommunicator.eventDelegate.onKickout,device:1, reason:%1").arg(code)));
    }
    EXPECT_EQ(events->calls(), expected);
    // The delegates do not switch threads: handlers are called where the SDK called, and must cope
    // with that.
    EXPECT_TRUE(events->allOffMainThread());
}

TEST_F(DelegatesTest, ErrorsWithAndWithoutAValueReachBothHandlers)
{
    // The number of new lines is checked as well, because a missing error must reach the handler
    // without being printed.
    const int linesBefore = capture.lines().size();
    onThread([&] {
        eventDelegate->onError(device, sdkError(7));
        eventDelegate->onError(device, std::nullopt);
        // Code 3 of the stream is no authentication failure.
        streamDelegate->onRealPlayError(device, sdkError(3));
        streamDelegate->onRealPlayError(device, std::nullopt);
    });
    // A missing error is delivered with code -999, so the handler always has a code to read here.
    EXPECT_EQ(events->calls(), (QStringList { "didEncounterError(1,7)", "didEncounterError(1,-999)" }));
    EXPECT_EQ(stream->calls(), (QStringList { "didEncounterError(1,3)", "didEncounterError(1,-999)" }));
    // Only the errors with a value print a line.
    EXPECT_EQ(capture.lines().size(), linesBefore + 2);
    EXPECT_TRUE(capture.contains(QStringLiteral("CloudPhoneCommunicator.eventDelegate.onError,device:1,error:7")));
    EXPECT_TRUE(
        capture.contains(QStringLiteral("CloudPhoneCommunicator.streamDelegate.onRealPlayError,device:1,error:3")));
    // Neither the ordinary code 7 nor the stream's code 3 may remove the device.
    EXPECT_TRUE(communicator->hasDevice(key));
}

TEST_F(DelegatesTest, EveryOtherCallbackReachesItsOperation)
{
    QJSizeObc size;
    size.setWidth(720);
    size.setHeight(1280);
    onThread([&] {
        eventDelegate->onReady(device);
        eventDelegate->onExceptionStatus(device, 2, std::nullopt);
        eventDelegate->onExceptionStatus(device, 0, QStringLiteral("ok"));
        eventDelegate->onScreenSize(device, size);
        eventDelegate->onScreenSize(device, std::nullopt);
        eventDelegate->onRotation(device, QJRotationObc::rotation270);
        eventDelegate->onClipData(device, QStringLiteral("secret words"));
        eventDelegate->onClipData(device, std::nullopt);
        eventDelegate->onPushMsg(device, QStringLiteral(R"({"type":1,"desc":"x"})"));
        eventDelegate->onPushMsg(device, std::nullopt);
        streamDelegate->onRealPlayReady(device);
        streamDelegate->onRealPlayStreamTimeout(device);
        streamDelegate->onRealPlayNoOpTimeout(device);
        streamDelegate->onRealPlayExceptionStatus(device, -1, QStringLiteral("lost"));
        streamDelegate->onRealPlayNetworkStuck(device);
    });
    // A missing size or clipboard text is logged but not passed on, whereas a missing push message
    // does reach the handler. That is why the ten event callbacks give eight calls.
    EXPECT_EQ(events->calls(),
        (QStringList { "didAdd(1,1)", "didUpdateConnection(1,2,<none>)", "didUpdateConnection(1,0,ok)",
            "didUpdateScreenSize(1,720x1280)", "didUpdateOrientation(1,3)", "didCopyText(1,secret words)",
            R"(didReceivePushMessage(1,{"type":1,"desc":"x"}))", "didReceivePushMessage(1,<none>)" }));
    // Both timeouts arrive at the same operation and differ in the second number: 0 for the
    // stream, 1 for no operation.
    EXPECT_EQ(stream->calls(),
        (QStringList { "didStreamReady(1,0)", "didTimeout(1,0)", "didTimeout(1,1)", "didUpdateConnection(1,-1,lost)",
            "StallDueToPoorNetwork(1)" }));
    EXPECT_TRUE(events->allOffMainThread() && stream->allOffMainThread());
    EXPECT_TRUE(
        capture.contains(QStringLiteral("CloudPhoneCommunicator.eventDelegate.onScreenSize,device:1,size:nil")));
    EXPECT_TRUE(
        capture.contains(QStringLiteral("CloudPhoneCommunicator.eventDelegate.onClipData,device:1,text:noText")));
    EXPECT_TRUE(
        capture.contains(QStringLiteral("CloudPhoneCommunicator.streamDelegate.onRealPlayNetworkStuck, device:1")));
    // Clipboard text stays out of the logs.
    EXPECT_FALSE(capture.contains(QStringLiteral("secret words")));
    // The line gives only the length: "secret words" has 12 characters, counting the space.
    EXPECT_TRUE(capture.contains(QStringLiteral("onClipData,device:1,text:<12 characters>")));
}

TEST_F(DelegatesTest, NetworkStatisticsTakeThePlayersRatesOnlyWhileStreaming)
{
    // These rates differ from the 24 and 27 set on the view below, so the result shows which
    // source was used.
    const QVariantMap sdkStat { { "fps", 60 }, { "netFps", 61 }, { "loss", 0.5 }, { "rtt", 40 } };
    onThread([&] { streamDelegate->onRealPlayNetStat(device, sdkStat); });
    EXPECT_TRUE(stream->calls().isEmpty()) << "a device that does not stream";

    // The stand-in writes its own rates into the view once a second after the start; the
    // calls below come well before that.
    const auto player = startStreaming();
    ASSERT_TRUE(player);
    QJDeviceVideoView* view = player->renderView();
    // Writes the rates straight into the view's surface, so the expected numbers do not depend on
    // decoding or timing.
    view->surface()->fps = 24;
    view->surface()->netFps = 27;
    onThread([&] { streamDelegate->onRealPlayNetStat(device, sdkStat); });
    ASSERT_EQ(networkUpdates(), 1);
    // insert() replaces existing keys, so fps goes from 60 to 24 and netFps from 61 to 27, while
    // loss and rtt stay as the SDK sent them.
    QVariantMap merged = sdkStat;
    merged.insert("fps", 24);
    merged.insert("netFps", 27);
    EXPECT_EQ(stream->lastNetworkInfo, merged);

    // A missing map counts as an empty one: the handler is still called, with just the player's
    // two rates.
    onThread([&] { streamDelegate->onRealPlayNetStat(device, std::nullopt); });
    ASSERT_EQ(networkUpdates(), 2);
    EXPECT_EQ(stream->lastNetworkInfo, (QVariantMap { { "fps", 24 }, { "netFps", 27 } }));

    // The player gone while the stream still runs (its window closed under it).
    delete player.data();
    onThread([&] { streamDelegate->onRealPlayNetStat(device, sdkStat); });
    ASSERT_EQ(networkUpdates(), 3);
    EXPECT_EQ(stream->lastNetworkInfo, sdkStat) << "no player: the SDK's map as it came";
}

// The SDK reports statistics on its own thread while the window deletes the player's
// container: the adapter must never reach the video view being torn down (the sanitizers see
// the use after free when it does).
TEST_F(DelegatesTest, StatisticsDuringThePlayersDeletionDoNotReachIt)
{
    // Allocated on the heap so the test decides when it dies; deleting it also deletes the player,
    // its Qt child.
    auto* container = new QWidget;
    communicator->startRealTimePlay(key, { QSizeF(720, 1280) }, events, stream, container);
    ASSERT_TRUE(communicator->playerView(key));
    std::atomic<bool> done { false };
    std::atomic<int> reports { 0 };
    // Reports without a pause, so that some calls are likely to overlap with the deletion below.
    std::thread sdk([&] {
        while (!done) {
            streamDelegate->onRealPlayNetStat(device, QVariantMap {});
            ++reports;
        }
    });
    // Deleting before the thread has made its first report would not test any overlap.
    ASSERT_TRUE(waitUntil([&] { return reports > 0; }, 3000));
    delete container;
    const int atDeletion = reports;
    // More than ten further reports show that the callback keeps returning normally after the
    // player has gone.
    ASSERT_TRUE(waitUntil([&] { return reports > atDeletion + 10; }, 3000));
    done = true;
    sdk.join();
    EXPECT_FALSE(communicator->playerView(key));
    EXPECT_FALSE(communicator->deviceCanStartPlay(key)) << "the stream still runs until it is stopped";
    communicator->stopRealTimePlay(key);
    EXPECT_FALSE(communicator->getRealTimeDevice(key)) << "a stop still reaches the stream";
}

// A start installs the stream adapter as the SDK's play delegate: the stand-in's own
// statistics reach the stream handler with the rates of the player's video view.
TEST_F(DelegatesTest, AStartedStreamsStatisticsReachItsHandler)
{
    const auto player = startStreaming();
    ASSERT_TRUE(player);
    EXPECT_TRUE(VUDevodiTestControl::record(key)->playDelegateSet);
    // The rates are published about once a second, so the limit of three seconds leaves room for a
    // slow machine.
    ASSERT_TRUE(waitUntil([&] { return networkUpdates() >= 1; }, 3000));
    EXPECT_TRUE(stream->calls().contains(QStringLiteral("didStreamReady(1,0)")));
    const QJDeviceVideoView* view = player->renderView();
    // The SDK's thread may be writing a new map at this moment. Holding the lock across the reads
    // also makes them come from the same report.
    std::lock_guard lock(stream->infoMutex);
    EXPECT_GT(stream->lastNetworkInfo.value("fps").toInt(), 0);
    EXPECT_EQ(stream->lastNetworkInfo.value("fps").toInt(), view->fps());
    EXPECT_EQ(stream->lastNetworkInfo.value("netFps").toInt(), view->netFps());
    // rtt is not one of the player's rates, so it passes through from the SDK's map.
    EXPECT_EQ(stream->lastNetworkInfo.value("rtt").toInt(), 28);
}

TEST(DeviceKeyboardStateTest, ReadsFlagsTextsAndTheDetailMap)
{
    // Sent below as text: the state must keep it as its description and also read the details
    // inside it.
    const QString jsonDesc = QStringLiteral(R"({"IMEIsActive":true,"inputType":1})");
    struct Case {
        const char* name;
        QVariantMap ime;
        KeyboardState expected;
    };
    // Builds the expected state. It leaves type and action at their defaults, so those two are
    // checked separately after the table.
    auto state = [](bool active, bool show, std::optional<QString> desc, std::optional<bool> imeIsActive,
                     std::optional<qint64> inputType, std::optional<qint64> imeOptions = std::nullopt) {
        KeyboardState s;
        s.imeActive = active;
        s.show = show;
        s.description = desc;
        s.imeIsActive = imeIsActive;
        s.inputType = inputType;
        s.imeOptions = imeOptions;
        return s;
    };
    // Numbers and booleans count as flags, but the text "true" does not, and a missing flag is
    // false. A desc given as text is kept as the description, and its details are read only if it
    // parses to a JSON object, which [1,2] does not. A desc given as a map fills the details and
    // leaves no description; there 6.0 is read as the integer 6.
    const std::vector<Case> table {
        { "numbers as flags, desc holding JSON", { { "ime_active", 1 }, { "soft", 0 }, { "desc", jsonDesc } },
            state(true, false, jsonDesc, true, 1) },
        { "desc text that is not JSON", { { "ime_active", true }, { "desc", "not json" } },
            state(true, false, QStringLiteral("not json"), std::nullopt, std::nullopt) },
        { "desc as a map", { { "desc", QVariantMap { { "IMEIsActive", 0 }, { "imeOptions", 6.0 } } } },
            state(false, false, std::nullopt, false, std::nullopt, 6) },
        { "text is no flag", { { "ime_active", "true" }, { "soft", true } },
            state(false, true, std::nullopt, std::nullopt, std::nullopt) },
        { "empty map", {}, state(false, false, std::nullopt, std::nullopt, std::nullopt) },
        { "JSON that is no object", { { "desc", "[1,2]" } },
            state(false, false, QStringLiteral("[1,2]"), std::nullopt, std::nullopt) },
    };
    for (const Case& c : table)
        EXPECT_EQ(KeyboardState(c.ime), c.expected) << c.name;

    // Text is accepted for type, but the number given for action is ignored instead of converted.
    KeyboardState typed(QVariantMap { { "type", "text" }, { "action", 5 } });
    EXPECT_EQ(typed.type, QStringLiteral("text"));
    EXPECT_EQ(typed.action, std::nullopt);
}

TEST_F(DelegatesTest, KeyboardStateReachesTheHandlerFromTheSdkThread)
{
    onThread([&] { eventDelegate->onIMEStatus(device, QVariantMap { { "ime_active", 1 }, { "soft", 1 } }); });
    ASSERT_EQ(events->calls(), QStringList { "didUpdateKeyboardState(1)" });
    EXPECT_TRUE(events->keyboardState->imeActive);
    EXPECT_TRUE(events->keyboardState->show);
    // A missing map still reaches the handler, as a default state. Skipping the call would leave
    // the handler believing the keyboard is still shown.
    onThread([&] { eventDelegate->onIMEStatus(device, std::nullopt); });
    EXPECT_EQ(*events->keyboardState, KeyboardState());
}

TEST_F(DelegatesTest, AuthenticationFailureRemovesTheDeviceOnceAndItsErrorReachesNoHandler)
{
    const auto player = startStreaming();
    ASSERT_TRUE(player);
    // Both errors are sent from one thread without a gap, so the second arrives while the removal
    // started by the first is under way.
    onThread([&] {
        eventDelegate->onError(device, sdkError(3));
        // While the first is being handled, a further failure is only printed and passed on.
        eventDelegate->onError(device, sdkError(3));
    });
    // One entry for two errors: the first was kept for the authentication path, and the second was
    // passed on as an ordinary error.
    EXPECT_EQ(events->calls(), QStringList { "didEncounterError(1,3)" });
    // Removal happens after the callback has returned, so it has to be awaited. The device is
    // checked without further waiting because it is gone by the time the failure is reported; the
    // player's deletion may come later still.
    ASSERT_TRUE(waitUntil([&] { return !reported.isEmpty(); }));
    EXPECT_FALSE(communicator->hasDevice(key));
    EXPECT_TRUE(waitUntil([&] { return player.isNull(); }));

    // The stale device after removal: ignored, and its handlers went with its stream.
    onThread([&] { eventDelegate->onError(device, sdkError(3)); });
    // Nothing is expected to happen, so there is no condition to wait for; this gives a mistaken
    // second report time to show up.
    spin(20);
    EXPECT_EQ(reported, QStringList { key });
    EXPECT_EQ(events->calls().size(), 1);
    // The facade does not add the device again by itself after the failure.
    EXPECT_EQ(VUDevodiTestControl::createdDeviceCount(key), 1);
    EXPECT_TRUE(VUDevodiTestControl::record(key)->closed);
}

// The stand-in's own threads reach the handlers through the adapters the facade installed.
TEST_F(DelegatesTest, EventsFromTheStandInReachTheHandlers)
{
    // Sent in this order, with the authentication error last, so that both earlier events have
    // been recorded once the failure is reported.
    VUDevodiTestControl::kickout(key, 4);
    VUDevodiTestControl::pushMessage(key, QStringLiteral("{}"));
    VUDevodiTestControl::sendError(key, 3);
    ASSERT_TRUE(waitUntil([&] { return !reported.isEmpty(); }));
    // The error itself is missing here because code 3 goes to the failure handler instead.
    EXPECT_EQ(events->calls(), (QStringList { "didLoseControl(1,4)", "didReceivePushMessage(1,{})" }));
    EXPECT_TRUE(events->allOffMainThread());
    EXPECT_FALSE(communicator->hasDevice(key));
}

TEST_F(DelegatesTest, CallbacksAfterTheFacadeIsGoneOnlyPrint)
{
    // The test's own pointers keep both delegates alive after the facade has gone, just as an SDK
    // thread might still hold them during shutdown.
    communicator->destory();
    communicator.reset();
    onThread([&] {
        eventDelegate->onReady(device);
        // With no facade left, even an authentication failure has nothing to remove and is only
        // logged.
        eventDelegate->onError(device, sdkError(3));
        streamDelegate->onRealPlayNetStat(device, QVariantMap {});
    });
    EXPECT_TRUE(events->calls().isEmpty());
    EXPECT_TRUE(stream->calls().isEmpty());
    EXPECT_TRUE(capture.contains(QStringLiteral("CloudPhoneCommunicator.eventDelegate.onReady,device:1")));
    EXPECT_TRUE(capture.contains(QStringLiteral("CloudPhoneCommunicator.streamDelegate.onRealPlayNetStat,device:1")));
    communicator = std::make_unique<CloudPhoneCommunicator>(sentry, settings);
}

// Uses the plain fixture because the facade must be built on the reporting service before its
// device is added.
TEST_F(CommunicatorFixture, AdaptersLeaveBreadcrumbsForMostCallbacks)
{
    StartedReporting reporting;
    SentryClient& client = reporting.client;
    ASSERT_TRUE(client.isStarted());
    communicator = std::make_unique<CloudPhoneCommunicator>(reporting.service, settings);
    configure();
    ASSERT_EQ(add(QStringLiteral("1"), direct()), true);
    // A ready callback arriving later could add a breadcrumb after the count below is taken and
    // shift the indexes.
    ASSERT_TRUE(VUDevodiTestControl::waitUntilIdle());
    // Adding the device may already have left breadcrumbs, so the expected ones are counted from
    // here.
    const int before = int(client.breadcrumbs().size());
    const auto device = communicator->device(QStringLiteral("1"));
    const auto events = Access::eventDelegate(*communicator);
    const auto stream = Access::streamDelegate(*communicator);
    onThread([&] {
        events->onKickout(device, 9);
        events->onExceptionStatus(device, 0, std::nullopt);
        events->onExceptionStatus(device, 2, QStringLiteral("m"));
        events->onError(device, sdkError(7));
        // These leave none.
        events->onScreenSize(device, std::nullopt);
        events->onIMEStatus(device, QVariantMap {});
        events->onClipData(device, QStringLiteral("c"));
        events->onPushMsg(device, QStringLiteral("p"));
        events->onError(device, std::nullopt);
        stream->onRealPlayNetStat(device, QVariantMap {});
        // No device: no "device_id".
        stream->onRealPlayExceptionStatus(nullptr, -1, std::nullopt);
    });
    using Level = SentryClient::Level;
    // Status 0 is reported as info, while 2 and -1 are warnings. A missing message becomes empty
    // text, and the kickout keeps its raw code 9 instead of the mapped reason.
    struct Expected {
        const char* category;
        const char* message;
        Level level;
        QVariantMap data;
    } expected[] = {
        { "cloud_phone.event", "sdk.onKickout", Level::warning, { { "reason", 9 }, { "device_id", "1" } } },
        { "cloud_phone.event", "sdk.onExceptionStatus", Level::info,
            { { "status", 0 }, { "message", "" }, { "device_id", "1" } } },
        { "cloud_phone.event", "sdk.onExceptionStatus", Level::warning,
            { { "status", 2 }, { "message", "m" }, { "device_id", "1" } } },
        { "cloud_phone.event", "sdk.onError", Level::error,
            { { "error_code", 7 }, { "error_domain", "com.vudevodi.sdk" }, { "device_id", "1" } } },
        { "cloud_phone.stream", "sdk.onRealPlayExceptionStatus", Level::warning,
            { { "status", -1 }, { "message", "" } } },
    };
    const auto crumbs = client.breadcrumbs();
    // Eleven callbacks leave five breadcrumbs. This is an ASSERT because the loop indexes up to
    // before + 4.
    ASSERT_EQ(int(crumbs.size()), before + 5);
    for (int i = 0; i < 5; ++i) {
        const auto& crumb = crumbs[size_t(before + i)];
        EXPECT_EQ(crumb.category, QString::fromUtf8(expected[i].category)) << i;
        EXPECT_EQ(crumb.message, QString::fromUtf8(expected[i].message)) << i;
        EXPECT_EQ(crumb.level, expected[i].level) << i;
        QVariantMap data = crumb.data;
        // Both maps are turned into text, so a value matches whatever number type the delegate
        // stored it as; 9 becomes "9" on either side.
        for (auto it = data.begin(); it != data.end(); ++it)
            it.value() = it.value().toString();
        QVariantMap want = expected[i].data;
        for (auto it = want.begin(); it != want.end(); ++it)
            it.value() = it.value().toString();
        EXPECT_EQ(data, want) << i;
    }
    // `reporting` ends with this test, so the fixture's facade must stop using it first.
    communicator->destory();
    communicator = std::make_unique<CloudPhoneCommunicator>(sentry, settings);
}

} // namespace
} // namespace qel::test
