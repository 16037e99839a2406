/*
 * Exercises the device SDK from client start-up to cleanup: device creation, delegates, streaming,
 * input, shell commands, previews and file transfers. A test makes a device through the fixture,
 * then acts on it directly or has VUDevodiTestControl play the phone's part, and checks the
 * delegates, the view or the control's record of the device. Answers arrive on SDK threads, so
 * tests poll with waitUntil() and callbacks set an atomic flag last, after the plain values it
 * announces. To show that something does not arrive, a test waits until the SDK is idle or for a
 * fixed time and then compares counts.
 */
#include "VUDevodi/VUDevodi.h"
#include "VUDevodi/QJDeviceAudioPlayer.h"
#include "VUDevodi/QJDeviceVideoView.h"
#include "VUDevodi/testing/VUDevodiTestControl.h"
#include "tests/VUDevodi/RecordingDelegates.h"
#include "tests/support/TestSupport.h"

#include <QFile>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>

using qel::test::waitUntil;

namespace {

class VUDevodiTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Comes first because the control's state is static and outlives sdkCleanup(): the last
        // test still reads a record after it. Device "13" is used by two tests, whose records and
        // scripted answers must not mix.
        VUDevodiTestControl::reset();
        VUDevodi::sdkInit(QStringLiteral("/tmp/videoLogs"));
        client = VUDevodi::init(VUDevodiParamsObc());
    }
    void TearDown() override { VUDevodi::sdkCleanup(); }

    // Creates a device with a fixed address and the given ID. A refusal is reported with EXPECT,
    // since gtest's ASSERT macros need a function that returns void; the test then goes on with a
    // null device.
    std::shared_ptr<QJDevice> makeDevice(const QString& id, const std::shared_ptr<QJDeviceDelegate>& delegate = nullptr)
    {
        auto params = std::make_shared<QJDeviceParamsObc>();
        params->setDeviceID(id);
        params->setIpAddress(QStringLiteral("10.0.0.1"));
        params->setPort(5555);
        QJError error;
        auto device = client->createDevice(params, delegate, &error);
        EXPECT_TRUE(device) << error.description().toStdString();
        return device;
    }

    std::shared_ptr<VUDevodi> client;
};

TEST_F(VUDevodiTest, DeviceParamsAnswerLaterOnAnSdkThread)
{
    // Both answers are scripted before the first request, giving three outcomes below: parameters
    // for "123", an error for "404", and neither of the two for "9".
    VUDevodiTestControl::markUnknownDevice(QStringLiteral("404"));
    VUDevodiTestControl::setDeviceParamsAnswer(QStringLiteral("9"), VUDevodiTestControl::ParamsAnswer::nothing);
    // Shared between the test and the callback, so it still exists if an answer comes after the
    // wait has given up. The plain fields are written before done, and the test reads them after
    // seeing done set, which makes their values visible to it.
    struct Answer {
        std::atomic<bool> done { false };
        bool onSdkThread = false;
        std::shared_ptr<QJDeviceParamsObc> params;
        std::optional<QJError> error;
    };
    // Asks for one device's parameters and blocks until the answer is in, checking on the way that
    // it came after the call and on an SDK thread.
    auto ask = [&](const QString& id) {
        auto answer = std::make_shared<Answer>();
        client->getDeviceParams(
            id, QStringLiteral("u1"), QStringLiteral("tok"), [answer](const auto& params, const auto& error) {
                answer->onSdkThread = VUDevodiTestControl::isSdkThread();
                answer->params = params;
                answer->error = error;
                answer->done = true;
            });
        EXPECT_FALSE(answer->done) << "answered inside the call";
        EXPECT_TRUE(waitUntil([&] { return answer->done.load(); }));
        EXPECT_TRUE(answer->onSdkThread);
        return answer;
    };

    auto known = ask(QStringLiteral("123"));
    ASSERT_TRUE(known->params);
    EXPECT_FALSE(known->error);
    EXPECT_EQ(known->params->deviceID(), QStringLiteral("123"));
    EXPECT_EQ(known->params->uid(), QStringLiteral("u1"));
    EXPECT_EQ(known->params->token(), QStringLiteral("tok"));
    EXPECT_FALSE(known->params->ipAddress().isEmpty());
    EXPECT_NE(known->params->port(), 0);

    auto unknown = ask(QStringLiteral("404"));
    EXPECT_FALSE(unknown->params);
    ASSERT_TRUE(unknown->error);

    auto silent = ask(QStringLiteral("9"));
    EXPECT_FALSE(silent->params);
    EXPECT_FALSE(silent->error);
    // Requests are counted by device ID: three were made in this test, but one for "123".
    EXPECT_EQ(VUDevodiTestControl::deviceParamsRequests(QStringLiteral("123")), 1);
}

TEST_F(VUDevodiTest, CreatedDeviceKeepsItsParametersAndReportsReadyAndScreenSize)
{
    auto delegate = std::make_shared<RecordingDeviceDelegate>();
    auto params = std::make_shared<QJDeviceParamsObc>();
    params->setDeviceID(QStringLiteral("7"));
    auto device = client->createDevice(params, delegate, nullptr);
    ASSERT_TRUE(device);
    // Compares the pointers, so the device must hold the very object it was given and not an equal
    // copy.
    EXPECT_EQ(device->config(), params);
    EXPECT_TRUE(delegate->calls().isEmpty());
    ASSERT_TRUE(waitUntil([&] { return delegate->calls().size() == 2; }));
    EXPECT_EQ(delegate->calls(), (QStringList { QStringLiteral("ready"), QStringLiteral("size:720x1280") }));
    EXPECT_TRUE(delegate->allOnSdkThreads());

    // The refusal is set by ID before the call. A new parameter object is made for it because the
    // first device still holds the old one.
    VUDevodiTestControl::refuseDeviceCreation(QStringLiteral("8"));
    params = std::make_shared<QJDeviceParamsObc>();
    params->setDeviceID(QStringLiteral("8"));
    QJError error;
    EXPECT_FALSE(client->createDevice(params, delegate, &error));
    // Checked before the next call, which reuses the same error object: a code seen after that
    // could be left over from this refusal. So for the parameters without a device ID just the
    // missing device is checked.
    EXPECT_NE(error.code, 0);
    EXPECT_FALSE(client->createDevice(std::make_shared<QJDeviceParamsObc>(), delegate, &error));
}

TEST_F(VUDevodiTest, ClosedDeviceAndClearedDelegatesAreNeverCalledAgain)
{
    auto delegate = std::make_shared<RecordingDeviceDelegate>();
    auto device = makeDevice(QStringLiteral("1"), delegate);
    // Closing right after creation also has to drop the ready and screen size reports that a new
    // device sends, since the log is expected to be empty and not merely free of the kickout.
    device->close();
    VUDevodiTestControl::kickout(QStringLiteral("1"), 1);
    // Lets whatever is queued run first; without it the empty log would prove nothing.
    ASSERT_TRUE(VUDevodiTestControl::waitUntilIdle());
    EXPECT_TRUE(delegate->calls().isEmpty());

    // A play delegate cleared while statistics flow receives nothing after the clear.
    auto streaming = makeDevice(QStringLiteral("2"));
    auto play = std::make_shared<RecordingPlayDelegate>();
    streaming->setPlayDelegate(play);
    QJDeviceVideoView view;
    streaming->startRealPlay(QJMediaParamsObc(), &view);
    ASSERT_TRUE(waitUntil([&] { return play->count(QStringLiteral("stat:fps,loss,netFps,rtt")) >= 1; }, 3000));
    streaming->setPlayDelegate(nullptr);
    // Counted after the clear, so reports that came before it do not matter. A call still running
    // when setPlayDelegate() returned would show up as a difference after the wait.
    const int seen = play->calls().size();
    qel::test::spin(1300);
    EXPECT_EQ(play->calls().size(), seen);
    EXPECT_TRUE(play->allOnSdkThreads());
}

// close() waits for a delegate call in flight on an SDK thread.
TEST_F(VUDevodiTest, CloseWaitsForACallbackInFlight)
{
    // Holds the ready callback open for 150 ms. The flag "entered" stays set, so the poll cannot
    // miss the call, while "inside" is true just during it. A close() that returned early would
    // find "inside" still true.
    struct SlowDelegate : QJDeviceDelegate {
        std::atomic<bool> inside { false };
        std::atomic<bool> entered { false };
        void onReady(const std::shared_ptr<QJDevice>&) override
        {
            inside = true;
            entered = true;
            QThread::msleep(150);
            inside = false;
        }
    };
    auto delegate = std::make_shared<SlowDelegate>();
    auto device = makeDevice(QStringLiteral("3"), delegate);
    ASSERT_TRUE(waitUntil([&] { return delegate->entered.load(); }));
    device->close();
    EXPECT_FALSE(delegate->inside.load());
}

TEST_F(VUDevodiTest, RealPlayDrawsTheScreenAndReportsTheFirstFrameOncePerStart)
{
    auto device = makeDevice(QStringLiteral("42"));
    auto play = std::make_shared<RecordingPlayDelegate>();
    auto audio = std::make_shared<QJDeviceAudioPlayer>();
    device->setPlayDelegate(play);
    device->setAudioDelegate(audio);
    QJDeviceVideoView view;
    std::atomic<int> firstFrames { 0 };
    std::atomic<bool> firstOnSdkThread { false };
    // Counts reports and notes the thread of the latest one. The thread is stored before the
    // counter goes up, so a test that sees the count of 1 reads the matching thread.
    view.setOnFirstVideoFrame([&] {
        firstOnSdkThread = VUDevodiTestControl::isSdkThread();
        ++firstFrames;
    });
    QJMediaParamsObc media;
    media.setFps(30);
    ASSERT_EQ(device->startRealPlay(media, &view), 0);
    // The first frame must come later from the stream, not from within startRealPlay().
    EXPECT_EQ(firstFrames.load(), 0);

    device->touchBegin();
    QJTouchObc touch;
    // Coordinates are fractions of the picture: in a frame of 360x640, x 0.5 and y 0.75 give the
    // pixel (180, 480), which is looked up below. The touch is not ended, so the mark is looked
    // for while the finger is down.
    touch.setX(0.5f);
    touch.setY(0.75f);
    device->touchMove({ touch });
    ASSERT_TRUE(waitUntil([&] { return firstFrames.load() == 1 && !view.currentFrame().isNull(); }));
    EXPECT_TRUE(firstOnSdkThread.load());
    // Polled, because the first frame may have been drawn before the touch reached the picture.
    ASSERT_TRUE(waitUntil([&] {
        const QImage frame = view.currentFrame();
        return frame.pixelColor(frame.width() / 2, frame.height() * 3 / 4) == QColor(0xff, 0x60, 0x40);
    }));
    EXPECT_EQ(view.currentFrame().size(), QSize(360, 640));

    ASSERT_TRUE(waitUntil([&] { return play->count(QStringLiteral("stat:fps,loss,netFps,rtt")) >= 1; }, 3000));
    EXPECT_GT(view.fps(), 10);
    EXPECT_GT(audio->framesPlayed(), 0);
    EXPECT_EQ(play->count(QStringLiteral("ready")), 1);
    // Many frames have been drawn by now, so a count still at 1 shows that the report belongs to
    // the start and not to the frame.
    EXPECT_EQ(firstFrames.load(), 1);

    // Stopping and starting again arms the report anew, so the count goes from 1 to 2 with the
    // same view. The device's record keeps counting starts across the stop.
    device->stopRealPlay();
    device->startRealPlay(media, &view);
    ASSERT_TRUE(waitUntil([&] { return firstFrames.load() == 2; }));
    EXPECT_EQ(VUDevodiTestControl::record(QStringLiteral("42"))->realPlayStarts, 2);
}

TEST_F(VUDevodiTest, VideoDelegateGetsTheFormatThenTheFramesOfEachStart)
{
    auto device = makeDevice(QStringLiteral("43"));
    auto video = std::make_shared<RecordingVideoDelegate>();
    device->setVideoDelegate(video);
    QJMediaParamsObc media;
    media.setFps(60);
    // Started without a view: the video delegate alone is enough to receive the stream.
    ASSERT_EQ(device->startRealPlay(media, nullptr), 0);
    // Past the first key frame's distance, so that the next key frame has come too.
    ASSERT_TRUE(waitUntil([&] { return video->count(QStringLiteral("delta:360x640")) >= 60; }));
    // One snapshot serves the checks that follow, since the stream is still running and the log
    // keeps growing.
    QStringList calls = video->calls();
    EXPECT_EQ(calls.mid(0, 3),
        QStringList(
            { QStringLiteral("format:360x640"), QStringLiteral("key:360x640"), QStringLiteral("delta:360x640") }));
    // The search starts at index 2, past the first key frame at index 1. Deltas fill 2 to 60,
    // which is 59 of them, so the second key frame sits at 61 and key frames are 60 apart. The
    // wait for 60 deltas ends after that key frame, as the 60th delta follows it.
    EXPECT_EQ(calls.indexOf(QStringLiteral("key:360x640"), 2), 61);
    EXPECT_EQ(video->count(QStringLiteral("format:360x640")), 1);
    const QList<double> times = video->times();
    EXPECT_TRUE(std::is_sorted(times.begin(), times.end()));
    // A first stamp below one second means that times count from about the start of the stream and
    // are not clock times.
    EXPECT_LT(times.first(), 1.0);

    // A new start announces its format again and starts with a key frame.
    device->stopRealPlay();
    // Taken once stopRealPlay() has returned, so the two entries from this index on must belong to
    // the new start. A late frame of the old stream would push the format out of its place and
    // fail the comparison.
    const int seen = video->calls().size();
    device->startRealPlay(media, nullptr);
    ASSERT_TRUE(waitUntil([&] { return video->calls().size() >= seen + 2; }));
    calls = video->calls();
    EXPECT_EQ(calls.mid(seen, 2), QStringList({ QStringLiteral("format:360x640"), QStringLiteral("key:360x640") }));

    device->setVideoDelegate(nullptr);
    const int cleared = video->calls().size();
    qel::test::spin(100);
    EXPECT_EQ(video->calls().size(), cleared);
    EXPECT_TRUE(video->allOnSdkThreads());
}

// Which edge of the picture its lines of text (white, at the top of what the phone's user
// sees) lie along: "top", "right", "bottom" or "left"; empty when not along exactly one.
QString textEdge(const QImage& frame)
{
    // How far a strip reaches in from its edge. In a frame of 360x640 the top strip covers x 130
    // to 229 and y 0 to 129, the right one x 230 to 359 and y 130 to 509.
    const int depth = 130;
    // A single pixel that is almost white, above 250 of 255, is enough. QRect's bottom() and
    // right() name the last row and column inside it, hence the inclusive loops. For a null image
    // the strips come out empty and no pixel is read.
    const auto hasText = [&](const QRect& band) {
        for (int y = band.top(); y <= band.bottom(); ++y)
            for (int x = band.left(); x <= band.right(); ++x)
                if (QColor(frame.pixel(x, y)).lightness() > 250)
                    return true;
        return false;
    };
    const int w = frame.width();
    const int h = frame.height();
    // Each edge's strip without the corners, which two edges share.
    const QList<QPair<QString, QRect>> bands { { "top", QRect(depth, 0, w - 2 * depth, depth) },
        { "right", QRect(w - depth, depth, depth, h - 2 * depth) },
        { "bottom", QRect(depth, h - depth, w - 2 * depth, depth) },
        { "left", QRect(0, depth, depth, h - 2 * depth) } };
    QStringList edges;
    for (const auto& [edge, band] : bands)
        if (hasText(band))
            edges << edge;
    // Text at two edges at once, or at none, gives an empty string, which matches no expected
    // edge.
    return edges.size() == 1 ? edges.first() : QString();
}

// A turned phone still streams in its own portrait frame, its picture turned back by the
// rotation (clockwise here), for the player to turn upright again.
TEST_F(VUDevodiTest, RotationTurnsThePictureWithinThePhonesFrameAndReachesTheDelegate)
{
    auto delegate = std::make_shared<RecordingDeviceDelegate>();
    auto device = makeDevice(QStringLiteral("5"), delegate);
    QJDeviceVideoView view;
    device->startRealPlay(QJMediaParamsObc(), &view);
    // Pairs a rotation with the edge where the text must then lie, going clockwise. The upright
    // position comes last, reached from 270 degrees, so it is tested as a change like the others.
    const struct {
        QJRotationObc rotation;
        const char* textEdge;
    } rows[] = {
        { QJRotationObc::rotation90, "right" },
        { QJRotationObc::rotation180, "bottom" },
        { QJRotationObc::rotation270, "left" },
        { QJRotationObc::rotation0, "top" },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.textEdge);
        VUDevodiTestControl::rotate(QStringLiteral("5"), row.rotation);
        // The four values differ, so a count of 1 means that this turn was reported once and that
        // no earlier turn reported it.
        const QString seen = QStringLiteral("rotation:%1").arg(static_cast<int>(row.rotation));
        ASSERT_TRUE(waitUntil([&] { return delegate->count(seen) == 1; }));
        EXPECT_EQ(device->rotation(), row.rotation);
        // Frames from before the turn may still be showing when the delegate hears of it, so the
        // picture is polled. Its size has to stay 360x640 even at 90 and 270 degrees. Checking the
        // size first also keeps textEdge() away from a null frame.
        EXPECT_TRUE(waitUntil([&] {
            const QImage frame = view.currentFrame();
            return frame.size() == QSize(360, 640) && textEdge(frame) == row.textEdge;
        })) << view.currentFrame().width()
            << "x" << view.currentFrame().height() << " " << textEdge(view.currentFrame()).toStdString();
    }
}

TEST_F(VUDevodiTest, StreamEventsOnlyWhileStreaming)
{
    auto device = makeDevice(QStringLiteral("6"));
    auto play = std::make_shared<RecordingPlayDelegate>();
    device->setPlayDelegate(play);
    // No stream is running yet, so this must reach no delegate; the idle wait gives a wrong report
    // the time to show up.
    VUDevodiTestControl::streamTimeout(QStringLiteral("6"));
    ASSERT_TRUE(VUDevodiTestControl::waitUntilIdle());
    EXPECT_EQ(play->count(QStringLiteral("streamTimeout")), 0);

    QJDeviceVideoView view;
    device->startRealPlay(QJMediaParamsObc(), &view);
    // The same event straight after the start must arrive, with no need to wait for the ready
    // report or a frame first.
    VUDevodiTestControl::streamTimeout(QStringLiteral("6"));
    EXPECT_TRUE(waitUntil([&] { return play->count(QStringLiteral("streamTimeout")) == 1; }));
}

TEST_F(VUDevodiTest, InputAndCommandsAreRecorded)
{
    auto device = makeDevice(QStringLiteral("11"));
    device->sendText(QStringLiteral("hello"));
    device->sendFunctionKey(12, 0);
    device->sendClipdata(QStringLiteral("clip"));
    device->switchVideoQuality(2048);
    device->switchIme(1, 0);
    device->mute(true);
    device->switchSystemLocale(QStringLiteral("en-US"));
    device->shake();
    device->refreshToken(QStringLiteral("t2"));
    device->kickoutOther();
    device->touchBegin();
    device->touchEnd();

    // Read without any waiting, so the calls above must have been recorded by the time they
    // returned. The record is copied, and the checks work on that one state.
    const auto record = *VUDevodiTestControl::record(QStringLiteral("11"));
    EXPECT_EQ(record.typedText, QStringLiteral("hell"));
    EXPECT_EQ(record.functionKeys, (QList<QPair<int, int>> { { 12, 0 } }));
    EXPECT_EQ(record.clipboards, QStringList { QStringLiteral("clip") });
    EXPECT_EQ(record.bitrates, QList<int> { 2048 });
    EXPECT_EQ(record.imeSwitches, (QList<QPair<int, int>> { { 1, 0 } }));
    EXPECT_EQ(record.mutes, QList<bool> { true });
    EXPECT_EQ(record.locales, QStringList { QStringLiteral("en-US") });
    EXPECT_EQ(record.shakes, 1);
    EXPECT_EQ(record.refreshedTokens, QStringList { QStringLiteral("t2") });
    EXPECT_EQ(record.kickoutOtherCount, 1);
    EXPECT_EQ(record.touchBegins, 1);
    EXPECT_EQ(record.touchEnds, 1);
}

// A long session's touches: the record keeps the latest calls, in order, and stays bounded.
TEST_F(VUDevodiTest, TouchRecordKeepsTheLatestCallsInOrder)
{
    auto device = makeDevice(QStringLiteral("13"));
    // More than the record holds, so the oldest moves must have been dropped. The x value is the
    // move's index, which lets the checks tell which ones are left; a float holds whole numbers of
    // this size exactly.
    constexpr int moves = 2500;
    for (int i = 0; i < moves; ++i) {
        QJTouchObc touch;
        touch.setX(float(i));
        device->touchMove({ touch });
    }
    device->touchEnd();

    const auto record = *VUDevodiTestControl::record(QStringLiteral("13"));
    // At least the latest 1000 entries must be there and fewer than 2000; the exact number is left
    // open, so the checks below derive their start from the actual size.
    ASSERT_GE(record.touchMoves.size(), 1000);
    ASSERT_LT(record.touchMoves.size(), 2000);
    ASSERT_GE(record.touchCalls.size(), 1000);
    ASSERT_LT(record.touchCalls.size(), 2000);
    EXPECT_EQ(record.touchCalls.last().kind, QJDeviceRecord::TouchCall::Kind::end);
    // With 1500 moves kept, for instance, this is 1000: entry 0 must then have x 1000 and the last
    // entry x 2499, without gaps.
    const qsizetype first = moves - record.touchMoves.size();
    for (qsizetype i = 0; i < record.touchMoves.size(); ++i)
        ASSERT_EQ(record.touchMoves[i].first().x(), float(first + i)) << i;
    // The call list mixes moves and other touches. Its last entry is the end, so the one before it
    // must be the final move, with x 2499.
    const QJDeviceRecord::TouchCall& lastMove = record.touchCalls[record.touchCalls.size() - 2];
    EXPECT_EQ(lastMove.touches.first().x(), float(moves - 1));
}

TEST_F(VUDevodiTest, ShellCommandsAnswerOnSdkThreadsAndAreNeverRun)
{
    auto device = makeDevice(QStringLiteral("12"));
    // Set before the command is sent, as the answer is built from it: package "game.demo" is
    // reported as "game.demo/game.demo.MainActivity".
    VUDevodiTestControl::setForegroundPackage(QStringLiteral("12"), QStringLiteral("game.demo"));
    std::optional<QString> output;
    std::atomic<bool> done { false };
    bool onSdkThread = false;
    device->sendAdbCommandForResult(QStringLiteral("dumpsys window windows | grep -E 'mCurrentFocus|mFocusedApp'"),
        [&](const auto& error, const auto& text) {
            EXPECT_FALSE(error);
            output = text;
            onSdkThread = VUDevodiTestControl::isSdkThread();
            done = true;
        });
    ASSERT_TRUE(waitUntil([&] { return done.load(); }));
    EXPECT_TRUE(onSdkThread);
    ASSERT_TRUE(output);
    EXPECT_TRUE(output->contains(QStringLiteral("game.demo/game.demo.MainActivity")));

    // The failure is filed under the method name "sendAdbCommand" for this device and is passed to
    // the callback unchanged, code 9 included.
    VUDevodiTestControl::setFailure(QStringLiteral("12"), QStringLiteral("sendAdbCommand"),
        QJError { QStringLiteral("test"), 9, QStringLiteral("scripted") });
    std::optional<QJError> failure;
    // The flag is used again, so it is cleared before sending; otherwise the wait below would end
    // at once on the first command's answer.
    done = false;
    device->sendAdbCommand(QStringLiteral("touch /tmp/qel-must-not-exist"), [&](const auto& error) {
        failure = error;
        done = true;
    });
    ASSERT_TRUE(waitUntil([&] { return done.load(); }));
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->code, 9);
    // The command would have created this file had it been run on the machine the test runs on.
    EXPECT_FALSE(QFile::exists(QStringLiteral("/tmp/qel-must-not-exist")));
    // Both lines are in the record, the one that failed as well.
    EXPECT_EQ(VUDevodiTestControl::record(QStringLiteral("12"))->shellCommands.size(), 2);
}

// The package a phone reports in the foreground, from its "dumpsys window" answer.
QString foreground(QJDevice& device)
{
    std::optional<QString> output;
    std::atomic<bool> done { false };
    device.sendAdbCommandForResult(QStringLiteral("dumpsys window windows | grep -E 'mCurrentFocus|mFocusedApp'"),
        [&](const auto&, const auto& text) {
            output = text;
            done = true;
        });
    if (!waitUntil([&] { return done.load(); }) || !output)
        return {};
    // Takes what stands between the last space before the first slash and that slash: "a b
    // game.demo/game.demo.MainActivity" is cut to "a b game.demo" and then to "game.demo".
    const qsizetype slash = output->indexOf(QLatin1Char('/'));
    return slash < 0 ? QString() : output->left(slash).section(QLatin1Char(' '), -1);
}

// Runs a shell line on the phone and waits for its answer.
void run(QJDevice& device, const QString& line)
{
    std::atomic<bool> done { false };
    device.sendAdbCommand(line, [&](const auto&) { done = true; });
    waitUntil([&] { return done.load(); });
}

// The start-up option names the foreground app of every phone or of one; an "am start" on a
// phone brings its app forward, and the Home key the launcher.
TEST_F(VUDevodiTest, TheForegroundAppFollowsTheStartUpOptionAndAmStart)
{
    const char* const variable = "VUDEVODI_FOREGROUND_PACKAGE";
    // A destructor does this because a failing ASSERT leaves the test early. The variable belongs
    // to the whole process and would otherwise reach later tests; it is removed before the reset,
    // so the control does not start over with the old option.
    struct Restore {
        ~Restore()
        {
            qunsetenv("VUDEVODI_FOREGROUND_PACKAGE");
            VUDevodiTestControl::reset();
        }
    } restore;
    const QString launcher = QStringLiteral("com.android.launcher3");
    // The column "first" is for phone "21" and "second" for phone "22". An entry without "=" holds
    // for both, and "22=com.qel.race" overrides it for that phone. The last row has a name with
    // spaces, an empty package and an empty phone ID; each is ignored, which leaves the launcher.
    const struct {
        const char* option;
        QString first;
        QString second;
    } cases[] = {
        { "", launcher, launcher },
        { "game.demo", "game.demo", "game.demo" },
        { "game.demo, 22=com.qel.race", "game.demo", "com.qel.race" },
        { "22=com.qel.race", launcher, "com.qel.race" },
        { "not a package,22=,=game.demo", launcher, launcher },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.option);
        qputenv(variable, c.option);
        // Follows the change of the variable, so that the devices made next start from the new
        // option. It also clears what the previous row left behind for the same two IDs.
        VUDevodiTestControl::reset();
        EXPECT_EQ(foreground(*makeDevice(QStringLiteral("21"))), c.first);
        EXPECT_EQ(foreground(*makeDevice(QStringLiteral("22"))), c.second);
    }

    qunsetenv(variable);
    VUDevodiTestControl::reset();
    auto device = makeDevice(QStringLiteral("21"));
    run(*device, QStringLiteral("am start -W com.qel.race/.MainActivity"));
    EXPECT_EQ(foreground(*device), QStringLiteral("com.qel.race"));
    // Neither this line, which names no component to start, nor the package list below changes the
    // foreground app, so the previous one must still be reported.
    run(*device, QStringLiteral("am start -W -c android.intent.category.HOME -a android.intent.action.MAIN"));
    run(*device, QStringLiteral("pm list packages"));
    EXPECT_EQ(foreground(*device), QStringLiteral("com.qel.race"));
    device->sendFunctionKey(2, 0);
    EXPECT_EQ(foreground(*device), launcher);

    // A line that failed on the phone started nothing; one run for its output did.
    VUDevodiTestControl::setFailure(QStringLiteral("21"), QStringLiteral("sendAdbCommand"),
        QJError { QStringLiteral("test"), 9, QStringLiteral("scripted") });
    run(*device, QStringLiteral("am start game.demo/game.demo.MainActivity"));
    EXPECT_EQ(foreground(*device), launcher);
    std::atomic<bool> done { false };
    // The same line as the failed one, sent through the other method, takes effect and brings the
    // app forward.
    device->sendAdbCommandForResult(
        QStringLiteral("am start game.demo/game.demo.MainActivity"), [&](const auto&, const auto&) { done = true; });
    ASSERT_TRUE(waitUntil([&] { return done.load(); }));
    EXPECT_EQ(foreground(*device), QStringLiteral("game.demo"));
}

TEST_F(VUDevodiTest, PreviewsAreEncodedInTheAskedFormat)
{
    auto device = makeDevice(QStringLiteral("13"));
    // Maps a format number to the bytes its file has to begin with, so the encoding itself is
    // checked and not just the format number the result reports.
    const struct {
        int format;
        QByteArray magic;
    } cases[] = { { 0, QByteArray("\xFF\xD8\xFF", 3) }, { 1, QByteArray("RIFF") }, { 2, QByteArray("\x89PNG", 4) } };
    for (const auto& c : cases) {
        std::shared_ptr<QJImageObc> image;
        std::atomic<bool> done { false };
        QJSizeObc size;
        size.setWidth(180);
        size.setHeight(320);
        device->getPreview(size, 80, c.format, [&](const auto& result, const auto& error) {
            EXPECT_FALSE(error);
            image = result;
            done = true;
        });
        ASSERT_TRUE(waitUntil([&] { return done.load(); }));
        ASSERT_TRUE(image) << c.format;
        EXPECT_TRUE(image->imageData().startsWith(c.magic)) << c.format;
        EXPECT_EQ(image->format(), c.format);
        EXPECT_EQ(image->size().width(), 180u);
        EXPECT_EQ(image->size().height(), 320u);
    }
}

TEST_F(VUDevodiTest, FileTransferTasksMoveThroughTheirStates)
{
    // Slows the task to 40 ms a step, so that polling can catch it between its states.
    VUDevodiTestControl::setTransferStepMs(40);
    auto device = makeDevice(QStringLiteral("14"));
    QJTransFileParamObc params;
    params.setType(1);
    params.setUrl(QStringLiteral("https://example.invalid/app.apk"));
    params.setTaskID(QStringLiteral("task-1"));
    // Starts out holding an error, so that finding none afterwards proves the callback ran and
    // cleared it.
    std::optional<QJError> started = QJError();
    std::atomic<bool> done { false };
    device->transferFileEx(params, [&](const auto& error) {
        started = error;
        done = true;
    });
    ASSERT_TRUE(waitUntil([&] { return done.load(); }));
    EXPECT_FALSE(started);

    // Turns the asynchronous query into a blocking one and returns status and error together. An
    // unknown task is reported through the error.
    auto query = [&](const QString& task) {
        std::optional<QJTransFileStatusObc> status;
        std::optional<QJError> error;
        std::atomic<bool> answered { false };
        device->queryTransFileTask(task, [&](const auto& s, const auto& e) {
            status = s;
            error = e;
            answered = true;
        });
        EXPECT_TRUE(waitUntil([&] { return answered.load(); }));
        return std::make_pair(status, error);
    };
    QList<int> states;
    // Stores a state when it differs from the last one seen: polls that read a, a, b leave a, b.
    // Polling may miss a short state, so the list is later checked for its order and its end, not
    // for being complete.
    ASSERT_TRUE(waitUntil([&] {
        const auto status = query(QStringLiteral("task-1")).first;
        if (status && (states.isEmpty() || states.last() != status->state()))
            states.append(status->state());
        return status && status->state() == QJTransFileStatusObc::installed;
    }));
    EXPECT_EQ(states.last(), QJTransFileStatusObc::installed);
    // Relies on the state numbers growing with progress; a task that went back a step would break
    // the order.
    EXPECT_TRUE(std::is_sorted(states.begin(), states.end()));
    EXPECT_TRUE(query(QStringLiteral("unknown")).second);

    // A task of type 2 is refused, and the refusal comes through the callback. The last call left
    // "started" empty, so an error in it now is a new one.
    params.setType(2);
    params.setTaskID(QStringLiteral("task-2"));
    done = false;
    device->transferFileEx(params, [&](const auto& error) {
        started = error;
        done = true;
    });
    ASSERT_TRUE(waitUntil([&] { return done.load(); }));
    EXPECT_TRUE(started);
}

TEST_F(VUDevodiTest, CleanupClosesEveryDeviceAndStopsItsThreads)
{
    auto delegate = std::make_shared<RecordingDeviceDelegate>();
    auto device = makeDevice(QStringLiteral("15"), delegate);
    QJDeviceVideoView view;
    device->startRealPlay(QJMediaParamsObc(), &view);
    ASSERT_TRUE(waitUntil([&] { return !view.currentFrame().isNull(); }));
    // Holds the kickout back for 100 ms, so it is still pending when the cleanup below runs and
    // has to be dropped by it.
    VUDevodiTestControl::setCallbackDelayMs(100);
    VUDevodiTestControl::kickout(QStringLiteral("15"), 4);
    // TearDown() calls this once more, so a second cleanup in a row has to be harmless.
    VUDevodi::sdkCleanup();
    EXPECT_EQ(VUDevodiTestControl::openDeviceCount(), 0);
    // The record can still be read after the cleanup, and it shows that the device was closed
    // although the test did not call close().
    EXPECT_TRUE(VUDevodiTestControl::record(QStringLiteral("15"))->closed);
    // Longer than the callback delay, so a kickout that survived the cleanup would have arrived by
    // now.
    qel::test::spin(250);
    EXPECT_EQ(delegate->count(QStringLiteral("kickout:4")), 0);
    EXPECT_TRUE(VUDevodiTestControl::waitUntilIdle(100));
}

} // namespace
