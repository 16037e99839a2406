/*
 * These tests check how input on one device is repeated on a group of others. A group has a leader
 * and members; performInput runs an action on the leader at once and on the members either
 * straight away or after the delay read from the syncTime setting. The fixture configures one
 * group, and its actions append device IDs to a shared list, so order and timing can be read from
 * that list. The last test sends simulated touches through a running stream and compares what the
 * leader and a member received.
 */
#include "CommunicatorFixture.h"
#include "qel/Streaming/SyncTime.h"

#include <QElapsedTimer>

namespace qel::test {
namespace {

// The whole text has to be a number: a space, a comma, a hex prefix or a second point gives 0
// instead of a partly read value. Negative numbers also give 0 and large ones are capped, so
// "5000" becomes 1000. "1e400" does not fit a double and gives 0, not the cap.
TEST(SyncTime, ParsesTheWholeTextAsAFiniteNumberOfSeconds)
{
    const struct {
        std::optional<QString> text;
        double seconds;
    } cases[] = {
        { std::nullopt, 0 },
        { QStringLiteral("0"), 0 },
        { QStringLiteral("0.5"), 0.5 },
        { QStringLiteral(".25"), 0.25 },
        { QStringLiteral("2."), 2 },
        { QStringLiteral("+1.5"), 1.5 },
        { QStringLiteral("1e2"), 100 },
        { QStringLiteral("-3"), 0 },
        { QStringLiteral("5000"), 1000 },
        { QStringLiteral("1e400"), 0 },
        { QStringLiteral("abc"), 0 },
        { QStringLiteral(" 0.5"), 0 },
        { QStringLiteral("0.5 "), 0 },
        { QStringLiteral("0,5"), 0 },
        { QStringLiteral("inf"), 0 },
        { QStringLiteral("nan"), 0 },
        { QStringLiteral("0x10"), 0 },
        { QStringLiteral(""), 0 },
        { QStringLiteral("1.2.3"), 0 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.value_or(QStringLiteral("<absent>")).toStdString());
        EXPECT_EQ(syncTimeSeconds(c.text), c.seconds);
    }
}

// A group led by "1" with the members "9", "10" and "2" (all added) and "77" (not added).
class InputSyncTest : public CommunicatorFixture {
protected:
    void SetUp() override
    {
        // The devices are added before the group is formed, so "77" is the one member reported as
        // not yet added.
        configure();
        for (const QString& key :
            { QStringLiteral("1"), QStringLiteral("9"), QStringLiteral("10"), QStringLiteral("2") })
            ASSERT_EQ(add(key, direct()), true);
        communicator->configureInputSync(QStringLiteral("1"),
            { QStringLiteral("9"), QStringLiteral("10"), QStringLiteral("2"), QStringLiteral("77") });
    }
    // An action that notes the device it ran on.
    CloudPhoneCommunicator::InputAction noting()
    {
        // The action captures the fixture, so a delayed one has to run or be dropped before the
        // test ends.
        return [this](QJDevice& device) { reached.append(device.config()->deviceID()); };
    }
    void setSyncTime(const QString& text) { settings.set(text, SettingKey::syncTime); }

    // Holds the IDs in the order the actions ran. It has no lock, so the checks rely on the
    // actions running on the test's own thread.
    QStringList reached;
};

// Keys are compared as text, not as numbers, so "10" comes before "2" and "77" before "9",
// whatever order the caller gave.
TEST_F(InputSyncTest, ConfigurationListsTheMembersInTextOrder)
{
    EXPECT_TRUE(capture.contains(QStringLiteral("⚠️ 批量输入同步设备尚未添加: [\"77\"]")));
    EXPECT_TRUE(
        capture.contains(QStringLiteral("批量输入同步已开启，主控: 1，设备: [\"1\", \"10\", \"2\", \"77\", \"9\"]")));
    // The status has a value only when asked of the leader: true while running, false while
    // paused. A member's key gives nullopt, and so does the leader's once the group is stopped.
    EXPECT_EQ(communicator->inputSyncStatus(QStringLiteral("1")), true);
    EXPECT_EQ(communicator->inputSyncStatus(QStringLiteral("9")), std::nullopt);
    communicator->setInputSyncEnabled(false);
    EXPECT_EQ(communicator->inputSyncStatus(QStringLiteral("1")), false);
    EXPECT_TRUE(capture.contains(QStringLiteral("批量输入同步已暂停")));
    communicator->stopInputSync();
    EXPECT_EQ(communicator->inputSyncStatus(QStringLiteral("1")), std::nullopt);

    // Without a group, resuming changes nothing and prints nothing.
    Diagnostics::Capture after;
    communicator->setInputSyncEnabled(true);
    EXPECT_FALSE(communicator->isInputSyncEnabled());
    EXPECT_TRUE(after.lines().isEmpty());
}

TEST_F(InputSyncTest, WithoutDelayTheMembersFollowAtOnceInTextOrder)
{
    // With no syncTime set the delay is 0, so the whole group has been reached when performInput
    // returns. "77" is in the group but not added, so it is skipped.
    communicator->performInput(QStringLiteral("1"), noting());
    EXPECT_EQ(reached, (QStringList { "1", "10", "2", "9" }));

    // A member that does not lead, an unregistered key, a paused group: the device alone.
    reached.clear();
    communicator->performInput(QStringLiteral("9"), noting());
    communicator->performInput(QStringLiteral("55"), noting());
    communicator->setInputSyncEnabled(false);
    communicator->performInput(QStringLiteral("1"), noting());
    // "55" left no entry because there is no such device to run the action on.
    EXPECT_EQ(reached, (QStringList { "9", "1" }));
    // Pausing lifted the touches on every added member.
    for (const QString& key : { QStringLiteral("1"), QStringLiteral("9"), QStringLiteral("10"), QStringLiteral("2") })
        EXPECT_EQ(VUDevodiTestControl::record(key)->touchEnds, 1) << key.toStdString();

    reached.clear();
    communicator->setInputSyncEnabled(true);
    // Text that is not a number counts as a delay of 0, so the members still follow at once.
    setSyncTime(QStringLiteral("letters"));
    communicator->performInput(QStringLiteral("1"), noting());
    EXPECT_EQ(reached, (QStringList { "1", "10", "2", "9" }));
}

// The leader acts immediately and the members 0.5 s later. Which members are reached is decided
// when the replay runs, so one removed meanwhile is left out and one added meanwhile takes part.
TEST_F(InputSyncTest, DelayedReplayReachesTheMembersRegisteredWhenItRuns)
{
    setSyncTime(QStringLiteral("0.5"));
    QElapsedTimer clock;
    clock.start();
    communicator->performInput(QStringLiteral("1"), noting());
    EXPECT_EQ(reached, QStringList { "1" });
    // Inside the delay "2" goes and "77" comes.
    communicator->remove(QStringLiteral("2"));
    ASSERT_EQ(add(QStringLiteral("77"), direct()), true);
    // Waiting for a second entry is enough, because the replay goes through all members in one
    // pass.
    ASSERT_TRUE(waitUntil([&] { return reached.size() > 1; }, 3000));
    // The limit is 50 ms under the delay to leave room for a timer that fires slightly early.
    EXPECT_GE(clock.elapsed(), 450);
    EXPECT_EQ(reached, (QStringList { "1", "10", "77", "9" }));
}

// A replay belongs to the group state in which it was scheduled. Resuming after a pause does not
// bring it back, and neither does a new configuration with the same leader.
TEST_F(InputSyncTest, PauseInsideTheDelayDropsTheReplay)
{
    setSyncTime(QStringLiteral("0.5"));
    const struct {
        const char* name;
        std::function<void()> inside;
    } cases[] = {
        { "pause", [&] { communicator->setInputSyncEnabled(false); } },
        { "pause and resume",
            [&] {
                communicator->setInputSyncEnabled(false);
                communicator->setInputSyncEnabled(true);
            } },
        { "reconfigure", [&] { communicator->configureInputSync(QStringLiteral("1"), { QStringLiteral("9") }); } },
        { "stop", [&] { communicator->stopInputSync(); } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case leaves the group paused, changed or stopped, so it is formed again, which also
        // enables it.
        communicator->configureInputSync(QStringLiteral("1"), { QStringLiteral("9"), QStringLiteral("10") });
        reached.clear();
        communicator->performInput(QStringLiteral("1"), noting());
        c.inside();
        // 800 ms is well past the 500 ms delay, so a replay that was still pending would have
        // shown up.
        spin(800);
        EXPECT_EQ(reached, QStringList { "1" });
    }
}

TEST_F(InputSyncTest, SimulatedTouchesOfTheStreamAreFannedOut)
{
    QWidget container;
    container.resize(400, 800);
    startStream(QStringLiteral("1"), &container);
    communicator->simulateTap(QStringLiteral("1"), QPointF(100, 600));
    communicator->simulateTouchDown(QStringLiteral("1"), QPointF(300, 200), 2);
    communicator->simulateTouchMove(QStringLiteral("1"), QPointF(200, 400), 2);
    communicator->simulateTouchUp(QStringLiteral("1"), QPointF(200, 400), 2);
    communicator->simulateTouchDown(QStringLiteral("1"), QPointF(300, 200), 3);
    communicator->cancelSimulatedTouches(QStringLiteral("1"));
    for (const QString& key : { QStringLiteral("1"), QStringLiteral("10") }) {
        SCOPED_TRACE(key.toStdString());
        const auto record = VUDevodiTestControl::record(key);
        // Three begins come from the tap and the two touch-downs. The three ends come from the
        // tap, the touch-up and the cancel, which lifts finger 3.
        EXPECT_EQ(record->touchBegins, 3);
        EXPECT_EQ(record->touchEnds, 3);
        ASSERT_EQ(record->touchMoves.size(), 5);
        EXPECT_EQ(record->touchMoves[0].first().index(), 0);
        // Points are scaled by the 400 by 800 container and y is turned over: 100 / 400 = 0.25 and
        // 1 - 600 / 800 = 0.25.
        EXPECT_FLOAT_EQ(record->touchMoves[0].first().x(), 0.25f);
        EXPECT_FLOAT_EQ(record->touchMoves[0].first().y(), 0.25f);
        EXPECT_EQ(record->touchMoves[2].first().index(), 2);
        EXPECT_FLOAT_EQ(record->touchMoves[2].first().x(), 0.5f);
    }

    // A key without a player: a line, no input.
    communicator->simulateTap(QStringLiteral("9"), QPointF(1, 1));
    EXPECT_TRUE(
        capture.contains(QStringLiteral("CloudPhoneCommunicator.simulateTap(onDevice:at:)设备9渲染代理不存在")));
    communicator->cancelSimulatedTouches(QStringLiteral("9"));
    EXPECT_TRUE(capture.contains(
        QStringLiteral("CloudPhoneCommunicator.cancelSimulatedTouches(onDevice:)设备9渲染代理不存在")));
    // "9" already had three begins as a member of the group, so an unchanged 3 shows that the tap
    // without a player sent nothing.
    EXPECT_EQ(VUDevodiTestControl::record(QStringLiteral("9"))->touchBegins, 3);
}

} // namespace
} // namespace qel::test
