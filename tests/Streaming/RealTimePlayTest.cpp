/*
 * These tests follow a real-time stream from its options to its end. Starting one creates a player
 * view in the given container and fills several per-device entries in the communicator; stopping
 * it clears them together and lets go of the handler. The fixture adds one device and leaves the
 * start to each test, since much of what is checked concerns calls made before a start, after a
 * stop or for a key that was never added. Some answers come at once on the calling thread and
 * others later on an SDK thread, which decides how the callbacks keep their results.
 */
#include "CommunicatorFixture.h"
#include "qel/Streaming/CloudPhoneTouchView.h"

#include "VUDevodi/QJDeviceVideoView.h"

namespace qel::test {
namespace {

using RealTimeOptions = CloudPhoneCommunicator::DeviceRealTimeOptions;
using Quality = CloudPhoneCommunicator::VideoQuality;
using Codec = CloudPhoneCommunicator::CodecFormat;

// Bitrate depends on the quality alone: 1024 for p240 and p360, 2048 for p480 and p540, 3072 for
// p720 and 4096 for p1080. The codec sets the video type, 0 for H264 and 1 for H265.
TEST(RealTimeOptions, MediaParameters)
{
    const struct {
        const char* name;
        RealTimeOptions options;
        int videoType, bitrate;
        // The order here is the reverse of the options, which take the no-stream time-out first:
        // 20, 300 in the options become noOp 300 and noStream 20. Zero or a negative number means
        // no time-out, and options that name none get 15 for noStream and nothing for noOp.
        std::optional<int32_t> noOp, noStream;
    } cases[] = {
        { "defaults", { QSizeF(720.9, 1280.2), Quality::p720, Codec::H265, 30 }, 1, 3072, std::nullopt, 15 },
        { "p240", { QSizeF(1, 2), Quality::p240, Codec::H264, 30 }, 0, 1024, std::nullopt, 15 },
        { "p360", { QSizeF(1, 2), Quality::p360 }, 1, 1024, std::nullopt, 15 },
        { "p480", { QSizeF(1, 2), Quality::p480 }, 1, 2048, std::nullopt, 15 },
        { "p540", { QSizeF(1, 2), Quality::p540 }, 1, 2048, std::nullopt, 15 },
        { "p1080", { QSizeF(1, 2), Quality::p1080 }, 1, 4096, std::nullopt, 15 },
        { "both time-outs", { QSizeF(1, 2), Quality::p720, Codec::H265, 60, 20, 300 }, 1, 3072, 300, 20 },
        { "no time-outs", { QSizeF(1, 2), Quality::p720, Codec::H265, 60, 0, -5 }, 1, 3072, std::nullopt,
            std::nullopt },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QJMediaParamsObc params = c.options.makeMediaParams();
        EXPECT_EQ(params.videoType(), c.videoType);
        EXPECT_EQ(params.bitrateKbps(), c.bitrate);
        EXPECT_EQ(params.fps(), c.options.fps);
        EXPECT_EQ(params.noOpTimeout(), c.noOp);
        EXPECT_EQ(params.noStreamTimeout(), c.noStream);
        EXPECT_EQ(params.mute(), c.options.muted);
        // The cast cuts off the fraction, so 720.9 by 1280.2 is expected as 720 by 1280. Client
        // and capture size have to be equal.
        EXPECT_EQ(params.captureSize().width(), static_cast<uint32_t>(c.options.displaySize.width()));
        EXPECT_EQ(params.captureSize().height(), static_cast<uint32_t>(c.options.displaySize.height()));
        EXPECT_EQ(params.clientSize().width(), params.captureSize().width());
        EXPECT_EQ(params.clientSize().height(), params.captureSize().height());
    }
    EXPECT_EQ(CloudPhoneCommunicator::makeSDKSize(QSizeF(720.9, 1280.99)).width(), 720u);
    // 5 is the highest number that stands for a quality. Numbers outside the range give nullopt
    // and are not moved to the nearest quality.
    EXPECT_EQ(CloudPhoneCommunicator::videoQuality(5), Quality::p1080);
    EXPECT_EQ(CloudPhoneCommunicator::videoQuality(6), std::nullopt);
    EXPECT_EQ(CloudPhoneCommunicator::videoQuality(-1), std::nullopt);
}

class RealTimePlayTest : public CommunicatorFixture {
protected:
    void SetUp() override
    {
        configure();
        // The device is added but no stream is started, so tests can look at the state before a
        // start.
        ASSERT_EQ(add(key, direct()), true);
        container.resize(400, 800);
    }
    const QString key = QStringLiteral("1001");
    QWidget container;
};

// The communicator keeps five entries per stream. They have to appear and vanish together, because
// a stream with only some of them would be found by one call and missed by another.
TEST_F(RealTimePlayTest, StartAndStopChangeEveryMapTogether)
{
    using Entries = CloudPhoneCommunicatorTestAccess::StreamEntries;
    const Entries none { false, false, false, false, false };
    const Entries all { true, true, true, true, true };
    EXPECT_EQ(Access::streamEntries(*communicator, key), none);

    auto handler = startStream(key, &container);
    EXPECT_EQ(Access::streamEntries(*communicator, key), all);
    CloudPhonePlayerView* player = communicator->playerView(key);
    ASSERT_TRUE(player);
    EXPECT_EQ(player->parentWidget(), &container);
    // This object name is the tag by which the rotation calls find the player inside a container.
    EXPECT_EQ(player->objectName(), QStringLiteral("101"));
    EXPECT_EQ(player->uuid(), key);
    EXPECT_EQ(player->geometry(), container.rect());
    EXPECT_EQ(communicator->getRealTimeDevice(key), communicator->device(key));
    EXPECT_EQ(communicator->getAllRealTimeDeviceIDs(), QStringList { key });
    // A device that is already streaming cannot be started again until it is stopped.
    EXPECT_FALSE(communicator->deviceCanStartPlay(key));
    const auto record = VUDevodiTestControl::record(key);
    EXPECT_EQ(record->realPlayStarts, 1);
    EXPECT_FALSE(record->audioAttached); // muted by default
    EXPECT_TRUE(capture.contains(QStringLiteral("CloudPhoneCommunicator.startRealTimePlay,设备:1001,options:")));

    // The SDK's stream events come through the stream adapter; the first frame comes from the
    // player view, on the main queue, with the device's rotation.
    ASSERT_TRUE(waitUntil([&] { return handler->count(QStringLiteral("didReceiveFirstVideoFrame")) == 1; }, 3000));
    EXPECT_TRUE(handler->firstFrameOnMain);
    EXPECT_TRUE(handler->calls().contains(QStringLiteral("didReceiveFirstVideoFrame 1001 0")));
    EXPECT_TRUE(waitUntil([&] { return handler->count(QStringLiteral("didStreamReady")) == 1; }, 3000));
    EXPECT_TRUE(capture.contains(
        QStringLiteral("CloudPhoneCommunicator.streamDelegate.onFirstVideoFrameReceived,device:1001)")));

    // Once the test gives up its own pointer, the handler lives only as long as the communicator
    // holds it. The weak pointer shows that without keeping the handler alive.
    std::weak_ptr<RecordingHandler> weakHandler = handler;
    handler.reset();
    EXPECT_FALSE(weakHandler.expired()); // held while the stream runs
    communicator->stopRealTimePlay(key);
    EXPECT_EQ(Access::streamEntries(*communicator, key), none);
    // The handler is released inside the stop call itself, before any event loop turn.
    EXPECT_TRUE(weakHandler.expired());
    // Stopping ends the stream but leaves the device registered, which is what makes a later start
    // possible.
    EXPECT_TRUE(communicator->hasDevice(key));
    EXPECT_TRUE(communicator->deviceCanStartPlay(key));
    // The player leaves the communicator at once, but the widget is deleted later, so the
    // container is empty only after the event loop has run.
    EXPECT_TRUE(waitUntil([&] { return container.findChildren<CloudPhonePlayerView*>().isEmpty(); }, 1000));

    // A stream can start again after the stop.
    startStream(key, &container);
    EXPECT_EQ(Access::streamEntries(*communicator, key), all);
}

// A second start for the same key is refused before it has any effect: no new player in the other
// container, no second start in the SDK, and the first handler goes on receiving the events.
TEST_F(RealTimePlayTest, ASecondStartLeavesTheFirstStreamAlone)
{
    auto first = startStream(key, &container);
    CloudPhonePlayerView* player = communicator->playerView(key);
    QWidget other;
    auto second = startStream(key, &other);
    EXPECT_TRUE(capture.contains(QStringLiteral("CloudPhoneCommunicator.startRealTimePlay(forDevice:with:"
                                                "deviceEventHandler:streamEventHandler:in:)设备渲染代理已存在。")));
    EXPECT_EQ(communicator->playerView(key), player);
    EXPECT_TRUE(other.findChildren<CloudPhonePlayerView*>().isEmpty());
    EXPECT_EQ(VUDevodiTestControl::record(key)->realPlayStarts, 1);
    // A count of 1 means that the test holds the only reference.
    EXPECT_EQ(second.use_count(), 1); // not stored
    EXPECT_GT(first.use_count(), 1);
    // Waiting for the first handler's frame gives the event time to arrive; without that, the zero
    // for the second handler would prove little.
    ASSERT_TRUE(waitUntil([&] { return first->count(QStringLiteral("didReceiveFirstVideoFrame")) == 1; }, 3000));
    EXPECT_EQ(second->count(QStringLiteral("didReceiveFirstVideoFrame")), 0);

    // An unregistered key starts nothing.
    startStream(QStringLiteral("77"), &container);
    EXPECT_TRUE(capture.contains(QStringLiteral("CloudPhoneCommunicator.startRealTimePlay(forDevice:with:"
                                                "deviceEventHandler:streamEventHandler:in:)设备77尚未没添加")));
    EXPECT_FALSE(communicator->hasPlayer(QStringLiteral("77")));
}

TEST_F(RealTimePlayTest, ALateFirstFrameAfterStopDoesNothing)
{
    // The SDK reports the first frame after its delay; the stream stops before that.
    VUDevodiTestControl::setCallbackDelayMs(100);
    auto handler = startStream(key, &container);
    // A QPointer, because the stop schedules the widget for deletion and a plain pointer would be
    // left dangling.
    QPointer<CloudPhonePlayerView> player = communicator->playerView(key);
    communicator->stopRealTimePlay(key);
    // A report already queued on the main queue runs after the stop: it finds no stream.
    ASSERT_TRUE(player && player->onFirstVideoFrameReceived);
    // The widget still exists here since no event loop has run after the stop. Calling its
    // callback by hand stands for a report that was already on its way.
    player->onFirstVideoFrameReceived(key);
    // 300 ms covers the SDK's delay of 100 ms and also runs the deferred deletion.
    spin(300);
    // What the SDK reported on its own thread before the stop (its ready report, on a loaded
    // machine) may have reached the handler; the first frame goes through the main queue.
    EXPECT_EQ(handler->count(QStringLiteral("didReceiveFirstVideoFrame")), 0)
        << handler->calls().join(QStringLiteral(", ")).toStdString();
    EXPECT_FALSE(capture.contains(QStringLiteral("onFirstVideoFrameReceived")));
}

// The three calls share one target, the tagged child of the given container. The orientation call
// takes a flag, with false meaning 0 degrees, while the other two take the angle itself.
TEST_F(RealTimePlayTest, RotationFindsTheFirstPlayerTaggedChild)
{
    startStream(key, &container);
    CloudPhonePlayerView* player = communicator->playerView(key);
    communicator->setPlayerRotation(90, &container);
    EXPECT_TRUE(player->isLandscape());
    communicator->updateVideoViewOrientation(false, &container);
    EXPECT_EQ(player->currentRotationDegrees(), 0);
    communicator->updateVideoViewRotation(270, &container);
    EXPECT_EQ(player->touchView()->rotationDegrees(), 270);

    // A container whose first "101" child is not a player: nothing turns.
    QWidget other;
    // Created first, so it comes before the real player among the children. The search ends at the
    // first match by name and does not go on to a later one of the right type.
    auto* impostor = new QWidget(&other);
    impostor->setObjectName(QStringLiteral("101"));
    auto* later = new CloudPhonePlayerView(QStringLiteral("2"), QRect(), &other);
    later->setObjectName(QStringLiteral("101"));
    communicator->setPlayerRotation(90, &other);
    EXPECT_FALSE(later->isLandscape());
    // A null container is accepted and ignored; the check is that the call returns.
    communicator->setPlayerRotation(90, nullptr);
}

TEST_F(RealTimePlayTest, SnapshotOfAnUnregisteredKeyAnswersAtOnce)
{
    std::optional<Error> error;
    bool called = false;
    // For an unknown key the callback runs before captureSnapshot returns, so it may use local
    // variables by reference.
    communicator->captureSnapshot(QStringLiteral("5"), { QSizeF(100, 200), 80, {} },
        [&](const auto& info, const QString& device, const std::optional<Error>& e) {
            called = true;
            EXPECT_FALSE(info);
            EXPECT_EQ(device, QStringLiteral("5"));
            error = e;
        });
    ASSERT_TRUE(called);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->domain, QStringLiteral("CloudPhoneCommunicator.loadDeviceSnapshot"));
    EXPECT_EQ(error->code, -1);

    using Format = CloudPhoneCommunicator::SnapshotOptions::ImageFormat;
    // This answer comes later and on another thread. Shared pointers keep the results valid even
    // if the wait times out and the test ends before the callback runs.
    auto result = std::make_shared<std::optional<CloudPhoneCommunicator::SnapshotInfo>>();
    auto onSdkThread = std::make_shared<std::atomic<bool>>(false);
    // Set after the result: the answer comes on an SDK thread.
    auto answered = std::make_shared<std::atomic<bool>>(false);
    communicator->captureSnapshot(key, { QSizeF(90, 160), 70, Format::png },
        [result, onSdkThread, answered](const auto& info, const QString&, const auto&) {
            *onSdkThread = VUDevodiTestControl::isSdkThread();
            *result = info;
            *answered = true;
        });
    ASSERT_TRUE(waitUntil([&] { return answered->load(); }, 3000));
    ASSERT_TRUE(result->has_value());
    EXPECT_TRUE(*onSdkThread);
    EXPECT_EQ((*result)->options.format, Format::png);
    // The request asked for 70, but quality has no meaning for PNG, so the options that come back
    // hold -1.
    EXPECT_EQ((*result)->options.quality, -1);
    EXPECT_TRUE((*result)->data && !(*result)->data->isEmpty());
    EXPECT_EQ(CloudPhoneCommunicator::SnapshotOptions::imageFormat(3), std::nullopt);

    // An answer with neither a picture nor an error reaches the caller as it came.
    VUDevodiTestControl::setReply(key, QStringLiteral("getPreview"), QVariant());
    // Starts with an error in place, so that nullopt afterwards can only come from the callback.
    // An empty start value would look the same as a callback that stored nothing.
    auto failed = std::make_shared<std::optional<Error>>(Error(QStringLiteral("not answered"), 0));
    // Cleared before the second request; otherwise the wait below would end at once on the first
    // answer.
    answered->store(false);
    communicator->captureSnapshot(key, { QSizeF(90, 160), 70, Format::png },
        [failed, answered](const auto& info, const QString&, const std::optional<Error>& e) {
            EXPECT_FALSE(info);
            *failed = e;
            *answered = true;
        });
    ASSERT_TRUE(waitUntil([&] { return answered->load(); }, 3000));
    EXPECT_EQ(*failed, std::nullopt);
}

// Quality and keyboard commands need a running stream, not just an added device. Before the start
// they print a line and send nothing; fetchDiskInfo needs only the device.
TEST_F(RealTimePlayTest, CommandsAroundAStart)
{
    using Keyboard = CloudPhoneCommunicator::DeviceKeyboardType;
    // Added but not streaming: only a line.
    communicator->setVideoQuality(Quality::p540, key);
    communicator->setKeyboard(Keyboard::external, key);
    EXPECT_TRUE(
        capture.contains(QStringLiteral("CloudPhoneCommunicator.setVideoQuality(_:forDevice:), 设备1001未实时连接")));
    EXPECT_TRUE(
        capture.contains(QStringLiteral("CloudPhoneCommunicator.setKeyboard(kbType:forDevice:), 设备1001未实时连接")));
    EXPECT_TRUE(VUDevodiTestControl::record(key)->bitrates.isEmpty());

    startStream(key, &container);
    communicator->setVideoQuality(Quality::p540, key);
    communicator->setVideoQuality(Quality::p1080, key);
    communicator->setKeyboard(Keyboard::external, key);
    communicator->setKeyboard(Keyboard::buildIn, key);
    const auto record = VUDevodiTestControl::record(key);
    // Two entries and no more: the p540 call made before the start was dropped, not kept for
    // later.
    EXPECT_EQ(record->bitrates, (QList<int> { 2048, 4096 }));
    // The first number is the keyboard, 0 for the external one and 1 for the built-in one; the
    // second is 0 in both.
    EXPECT_EQ(record->imeSwitches, (QList<QPair<int, int>> { { 0, 0 }, { 1, 0 } }));
    EXPECT_TRUE(
        capture.contains(QStringLiteral("CloudPhoneCommunicator.setVideoQuality(_:forDevice:).kbps:2048,到设备:1001")));
    EXPECT_TRUE(capture.contains(
        QStringLiteral("CloudPhoneCommunicator.setKeyboard(kbType:forDevice:).设置键盘类型:原生,到设备:1001")));
    EXPECT_TRUE(capture.contains(
        QStringLiteral("CloudPhoneCommunicator.setKeyboard(kbType:forDevice:).设置键盘类型:内置,到设备:1001")));

    // A missing device is answered before the call returns, with the reason under "msg" in the
    // error's user info.
    std::optional<Error> missing;
    communicator->fetchDiskInfo(QStringLiteral("5"), [&](const auto& info, const auto& error) {
        EXPECT_FALSE(info);
        missing = error;
    });
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->domain, QStringLiteral("CloudPhoneCommunicator.fetchDiskInfo"));
    EXPECT_EQ(missing->code, -1);
    EXPECT_EQ(missing->userInfo.value(QStringLiteral("msg")).toString(), QStringLiteral("设备不存在。"));

    VUDevodiTestControl::setReply(
        key, QStringLiteral("queryDiskDetail"), QVariantMap { { QStringLiteral("alarm"), true } });
    // 0 means no answer yet, 1 an answer on an SDK thread and 2 one on another thread. The
    // callback sets it after the alarm flag, so once it is not 0 the alarm can be read.
    auto answered = std::make_shared<std::atomic<int>>(0);
    auto alarm = std::make_shared<std::atomic<bool>>(false);
    communicator->fetchDiskInfo(key, [answered, alarm](const auto& info, const auto& error) {
        *alarm = info && !error && info->value(QStringLiteral("alarm")).toBool();
        *answered = VUDevodiTestControl::isSdkThread() ? 1 : 2;
    });
    ASSERT_TRUE(waitUntil([&] { return answered->load() != 0; }, 3000));
    EXPECT_EQ(answered->load(), 1);
    EXPECT_TRUE(alarm->load());
}

} // namespace
} // namespace qel::test
