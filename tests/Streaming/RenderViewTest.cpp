/*
 * Checks the render view through the lines it writes to the diagnostics log and through the pixels
 * it shows. The fixture sets up the SDK, a client and a view, and notes how many frames the log
 * already held at each first-frame callback. Some tests push hand-made buffers through feed(),
 * others let a device stream after attach() and startRealPlay(). Lines and pixels may come later
 * than the call that causes them, so the tests poll with waitUntil before comparing.
 */
#include "VUDevodi/VUDevodi.h"
#include "VUDevodi/testing/VUDevodiTestControl.h"
#include "qel/Platform/Diagnostics.h"
#include "qel/Platform/MainQueue.h"
#include "qel/Streaming/CloudPhoneRenderView.h"
#include "qel/Streaming/SampleBufferDisplayLayer.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <memory>

namespace qel {
namespace {

using test::waitUntil;

// Prefixes only: the time in seconds follows, and for a frame also its key-frame flag, so
// filtering by one counts lines whatever their stamp.
const QString enqueued = QStringLiteral("[Render] Successfully enqueued frame with PTS: ");
const QString timebaseStarted = QStringLiteral("[Render] Timebase started at PTS: ");

QImage picture(QColor colour)
{
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

// A decoded frame stamped `ms` milliseconds, a key frame unless `attachments` say otherwise.
std::shared_ptr<QJSampleBuffer> frameAt(qint64 ms,
    std::optional<QList<QVariantMap>> attachments = QList<QVariantMap> { {} }, QImage image = picture(Qt::red))
{
    // The stamp is a count over a timescale of 1000: `ms` 1 is logged as 0.001 and 5000 as 5.0.
    return std::make_shared<QJSampleBuffer>(std::move(image), QJTime { ms, 1000 }, std::move(attachments));
}

class RenderViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        VUDevodiTestControl::reset();
        VUDevodi::sdkInit(QStringLiteral("/tmp/videoLogs"));
        client = VUDevodi::init(VUDevodiParamsObc());
        view = std::make_unique<CloudPhoneRenderView>();
        view->resize(90, 160);
        // The number of enqueued lines at the moment of the call fixes its order against the log:
        // 0 means that it ran before the first frame's own line was written.
        view->onFirstFrameRendered = [this] {
            firstFrameAt.append(renderLines().filter(enqueued).size());
            // One call off the main thread turns this false for the rest of the test.
            firstFramesOnMainThread = firstFramesOnMainThread && MainQueue::isMainThread();
        };
    }
    void TearDown() override
    {
        // The fixture's members outlive TearDown, so the view is destroyed by hand here, before
        // the SDK is cleaned up. After a test that has already deleted it this does nothing.
        view.reset();
        VUDevodi::sdkCleanup();
    }

    std::shared_ptr<QJDevice> makeDevice(const QString& id)
    {
        auto params = std::make_shared<QJDeviceParamsObc>();
        params->setDeviceID(id);
        params->setIpAddress(QStringLiteral("10.0.0.1"));
        params->setPort(5555);
        QJError error;
        return client->createDevice(params, nullptr, &error);
    }
    QStringList renderLines() const { return capture.lines().filter(QStringLiteral("[Render]")); }
    int count(const QString& fragment) const { return int(renderLines().filter(fragment).size()); }
    // Feeds the buffers as the SDK would and returns the lines they caused, once `lines` are there.
    QStringList feed(const QList<std::shared_ptr<QJSampleBuffer>>& buffers, int lines)
    {
        // Counted before the first buffer goes in, so that mid(before) cuts off what earlier steps
        // wrote. The wait ends at `lines` or more, and surplus lines are returned too, so that
        // comparing the whole list shows them.
        const int before = int(renderLines().size());
        // A buffer that is present returns 0 even when it is later logged as invalid; the refusal
        // is seen only in the log.
        for (const auto& buffer : buffers)
            EXPECT_EQ(view->videoSampleBuffer(buffer), 0);
        EXPECT_TRUE(waitUntil([&] { return renderLines().size() >= before + lines; }));
        return renderLines().mid(before);
    }
    // The centre of the 90 x 160 view.
    QColor shown() const { return view->grab().toImage().pixelColor(45, 80); }

    // Declared first, so it is already recording when SetUp builds the view, and it outlives the
    // view, whose callback reads it.
    Diagnostics::Capture capture;
    std::shared_ptr<VUDevodi> client;
    std::unique_ptr<CloudPhoneRenderView> view;
    QList<int> firstFrameAt; // frames enqueued before each first-frame callback
    bool firstFramesOnMainThread = true;
};

TEST_F(RenderViewTest, StandInFramesShowWithOneFirstFramePerStart)
{
    // Written while the view was being built; it stays at index 0 of the lines below.
    EXPECT_EQ(capture.lines(), QStringList { QStringLiteral("[Render] controlTimebase created") });
    EXPECT_EQ(shown(), QColor(Qt::green));
    auto device = makeDevice(QStringLiteral("7"));
    ASSERT_TRUE(device);
    view->attach(*device);
    ASSERT_EQ(device->startRealPlay(QJMediaParamsObc(), nullptr), 0);
    ASSERT_TRUE(waitUntil([&] { return count(enqueued) >= 5; }));
    EXPECT_EQ(firstFrameAt, QList<int> { 0 });
    EXPECT_EQ(count(timebaseStarted), 1);
    // Index 1, straight after the line from construction: the format is logged before the first
    // frame.
    EXPECT_EQ(renderLines().at(1), QStringLiteral("[Render] videoFormatDesc:<QJFormatDescription video 360x640>"));
    // The simulated screen's background, stretched over the view.
    EXPECT_TRUE(waitUntil([&] { return shown() == QColor(0x20, 0x30, 0x48); }));

    // A new start brings a new format: its first frame counts as the first again, on the
    // time base that keeps running.
    device->stopRealPlay();
    // Frames under way at the stop may still be enqueued. The pause lets them arrive, so that
    // `before` equals the count which the next first-frame callback records.
    test::spin(100);
    const int before = count(enqueued);
    device->startRealPlay(QJMediaParamsObc(), nullptr);
    ASSERT_TRUE(waitUntil([&] { return count(enqueued) >= before + 5; }));
    EXPECT_EQ(firstFrameAt, QList<int>({ 0, before }));
    EXPECT_EQ(count(timebaseStarted), 1);
    EXPECT_EQ(count(QStringLiteral("[Render] videoFormatDesc:")), 2);
    EXPECT_TRUE(firstFramesOnMainThread);
}

TEST_F(RenderViewTest, EachBufferIsReportedWithItsKeyFrameTest)
{
    // The flag is true only when there is a first entry and it lacks the NotSync key. No list, an
    // empty list, or the key with either value gives false.
    const QVariantMap notSyncFalse { { QJSampleAttachmentKey_NotSync, false } };
    const QVariantMap notSyncTrue { { QJSampleAttachmentKey_NotSync, true } };
    auto invalidated = frameAt(7);
    invalidated->invalidate();
    const struct {
        std::shared_ptr<QJSampleBuffer> buffer;
        QString line;
    } cases[] = {
        { frameAt(1, std::nullopt), enqueued + QStringLiteral("0.001,isKeyFrame:false") },
        { frameAt(2, QList<QVariantMap> {}), enqueued + QStringLiteral("0.002,isKeyFrame:false") },
        { frameAt(3), enqueued + QStringLiteral("0.003,isKeyFrame:true") },
        { frameAt(4, QList<QVariantMap> { notSyncFalse }), enqueued + QStringLiteral("0.004,isKeyFrame:false") },
        { frameAt(5, QList<QVariantMap> { notSyncTrue }), enqueued + QStringLiteral("0.005,isKeyFrame:false") },
        // Only the first sample's attachments count.
        { frameAt(6, QList<QVariantMap> { {}, notSyncTrue }), enqueued + QStringLiteral("0.006,isKeyFrame:true") },
        { invalidated, QStringLiteral("[Render] Invalid or not ready sampleBuffer") },
        { std::make_shared<QJSampleBuffer>(picture(Qt::red), QJTime { 8, 1000 }, QList<QVariantMap> { {} }, false),
            QStringLiteral("[Render] Invalid or not ready sampleBuffer") },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line.toStdString());
        const QStringList lines = feed({ c.buffer }, 1);
        ASSERT_FALSE(lines.isEmpty());
        // Only the last line is compared, because the very first frame also starts the time base
        // and writes a line for that ahead of its own.
        EXPECT_EQ(lines.last(), c.line);
    }
    // One callback for the whole series, and it came with the first frame although that one is no
    // key frame.
    EXPECT_EQ(firstFrameAt, QList<int> { 0 });
}

TEST_F(RenderViewTest, AbsentBufferReturnsTwoAndQueuesNothing)
{
    // The return value and the log line are both there when the call returns, so nothing is
    // awaited.
    EXPECT_EQ(view->videoSampleBuffer(nullptr), 2);
    EXPECT_EQ(renderLines().last(), QStringLiteral("[Render] videoSampleBuffer is nil"));
    // The frame after it is the first one to reach the layer.
    EXPECT_EQ(feed({ frameAt(1) }, 2),
        QStringList({ timebaseStarted + QStringLiteral("0.001"), enqueued + QStringLiteral("0.001,isKeyFrame:true") }));
    // The absent buffer did not use up the first-frame callback.
    EXPECT_EQ(firstFrameAt, QList<int> { 0 });
}

TEST_F(RenderViewTest, FailedLayerIsResetAndItsNextFrameStartsAnew)
{
    // A frame without a picture fails the layer; the next frame finds it failed and is dropped.
    const QStringList lines = feed({ frameAt(1), frameAt(2, QList<QVariantMap> { {} }, QImage()), frameAt(3),
                                       frameAt(4, QList<QVariantMap> { {} }, picture(Qt::blue)) },
        6);
    // Four buffers give six lines: 0.001 writes two, 0.002 is enqueued despite its missing
    // picture, 0.003 writes only the reset line, and 0.004 starts the time base again and writes
    // two.
    EXPECT_EQ(lines,
        QStringList({ timebaseStarted + QStringLiteral("0.001"), enqueued + QStringLiteral("0.001,isKeyFrame:true"),
            enqueued + QStringLiteral("0.002,isKeyFrame:true"),
            QStringLiteral("[Render] Layer is in a failed state, attempting to reset."),
            timebaseStarted + QStringLiteral("0.004"), enqueued + QStringLiteral("0.004,isKeyFrame:true") }));
    // The 2 stands for 0.001 and 0.002, enqueued before 0.004 became the first frame after the
    // reset.
    EXPECT_EQ(firstFrameAt, QList<int>({ 0, 2 }));
    EXPECT_TRUE(waitUntil([&] { return shown() == QColor(Qt::blue); }));
}

TEST_F(RenderViewTest, LayerThatIsNotReadySkipsTheFrameAndTheTimeBaseIsSetAgain)
{
    // Starts the time base at 0, which is what puts the stamps from 1000 on a second ahead.
    feed({ frameAt(0, QList<QVariantMap> { {} }, picture(Qt::red)) }, 2);
    ASSERT_TRUE(waitUntil([&] { return shown() == QColor(Qt::red); }));
    // Frames a second ahead of the time base wait for their time, until the layer takes no more.
    QList<std::shared_ptr<QJSampleBuffer>> ahead;
    for (int i = 0; i < SampleBufferDisplayLayer::maxPendingFrames; ++i)
        ahead.append(frameAt(1000 + i, QList<QVariantMap> { {} }, picture(Qt::blue)));
    feed(ahead, SampleBufferDisplayLayer::maxPendingFrames);
    // Has to run within that second, while the blue frames still wait.
    EXPECT_EQ(shown(), QColor(Qt::red));
    const QVariantMap notSync { { QJSampleAttachmentKey_NotSync, true } };
    // The pending frames have reached maxPendingFrames, so this one is dropped, with a single
    // line.
    EXPECT_EQ(feed({ frameAt(2000, QList<QVariantMap> { notSync }) }, 1),
        QStringList { QStringLiteral("[Render] layer not ready, skip frame with PTS: 2.0,isKeyFrame:false") });

    // Once they are shown the layer takes frames again, and the next one sets the time base.
    ASSERT_TRUE(waitUntil([&] { return shown() == QColor(Qt::blue); }));
    // With the time base left near 1.0 the yellow frame would wait about four seconds. After a
    // skip it is set to 5.0 instead and the frame is due at once, but this is no new first frame:
    // the callback stays at one call.
    EXPECT_EQ(feed({ frameAt(5000, QList<QVariantMap> { {} }, picture(Qt::yellow)) }, 2),
        QStringList({ timebaseStarted + QStringLiteral("5.0"), enqueued + QStringLiteral("5.0,isKeyFrame:true") }));
    EXPECT_TRUE(waitUntil([&] { return shown() == QColor(Qt::yellow); }));
    EXPECT_EQ(firstFrameAt, QList<int> { 0 });
}

TEST_F(RenderViewTest, ViewDeletedWhileTheStandInStreamsIsNotReachedAgain)
{
    auto device = makeDevice(QStringLiteral("8"));
    ASSERT_TRUE(device);
    view->attach(*device);
    QJMediaParamsObc media;
    media.setFps(60);
    device->startRealPlay(media, nullptr);
    ASSERT_TRUE(waitUntil([&] { return count(enqueued) >= 3; }));
    // The play is not stopped, so the device still has the deleted view attached while it streams.
    view.reset();
    // Counted after the deletion, so only lines written later can fail the test. At 60 frames a
    // second the 150 ms below span about nine frames.
    const int lines = int(renderLines().size());
    test::spin(150);
    EXPECT_EQ(renderLines().size(), lines);
}

} // namespace
} // namespace qel
