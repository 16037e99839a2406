/*
 * Checks how requests to open phones are queued, added in batches and turned into windows. The
 * tests mostly hold a first batch open with one slow fetched add, pile up further requests behind
 * it, and then poll the registry's counters as the queue drains. The outcome is read from three
 * sides: fetches counted by the SDK controls, devices known to the communicator, and texts written
 * by the window callback.
 */
#include "tests/Streaming/CommunicatorFixture.h"

#include "qel/Streaming/DeviceResourceRegistry.h"

namespace qel::test {
namespace {

class DeviceResourceRegistryTest : public CommunicatorFixture {
protected:
    void SetUp() override { configure(); }

    // Announces the phone, with a direct address or to be fetched from the SDK.
    void announce(int id, bool withAddress)
    {
        // Entries are keyed by the id as text. Without an address, the add has to fetch the
        // parameters from the SDK, which makes it slow enough to observe.
        registry.entries.insert(QString::number(id),
            DeviceResourceRegistry::Entry {
                withAddress ? std::optional(direct()) : std::nullopt, QStringLiteral("u1"), QStringLiteral("tok1") });
    }
    void request(int id) { registry.requestOpen(id, QStringLiteral("phone %1").arg(id), *communicator); }

    // Starts a batch whose one fetched add answers only after `ms`.
    void blockWithSlowAdd(int ms)
    {
        // Set before the request so that it applies to the blocker; tests then choose another
        // delay for the keys they queue behind it.
        VUDevodiTestControl::setCallbackDelayMs(ms);
        announce(blocker, false);
        request(blocker);
        ASSERT_TRUE(registry.isActive());
    }

    // Sums the fetches over an inclusive range, so a key fetched twice counts twice.
    int requestsFor(int from, int to) const
    {
        int total = 0;
        for (int id = from; id <= to; ++id)
            total += VUDevodiTestControl::deviceParamsRequests(QString::number(id));
        return total;
    }
    int addedAmong(int from, int to) const
    {
        int added = 0;
        for (int id = from; id <= to; ++id)
            added += communicator->hasDevice(QString::number(id)) ? 1 : 0;
        return added;
    }
    // Matches anywhere in the text, so 5 would also find "15:phone 15". Ids checked this way must
    // not be the ending of another id in the same test.
    QStringList openedWindows(int id) const { return opened.filter(QStringLiteral("%1:").arg(id)); }

    // Lies outside the ranges the tests count, so its own fetch and device never enter their
    // totals.
    static constexpr int blocker = 1000;
    // Declared before the registry, whose callback writes to it, so it outlives the registry.
    QStringList opened;
    // One call off the main thread turns this false for good; it also stays true if nothing
    // opened, so check it together with opened.
    bool openedOnMain = true;
    DeviceResourceRegistry registry { [this](qint64 deviceID, const QString& name) {
        opened << QStringLiteral("%1:%2").arg(deviceID).arg(name);
        openedOnMain = openedOnMain && MainQueue::isMainThread();
    } };
};

TEST_F(DeviceResourceRegistryTest, SixtyKeysGoInABatchOfFiftyThenOfTen)
{
    blockWithSlowAdd(150);
    VUDevodiTestControl::setCallbackDelayMs(10);
    for (int id = 1; id <= 60; ++id) {
        announce(id, false);
        request(id);
    }
    // The blocker has already left the queue and is not counted.
    EXPECT_EQ(registry.queuedCount(), 60);
    int mostInFlight = 0;
    ASSERT_TRUE(waitUntil([&] { return registry.queuedCount() == 10; }));
    // Taking 50 of the 60 leaves ids 51 to 60 queued, and none of them may have been fetched yet.
    EXPECT_EQ(requestsFor(51, 60), 0);
    ASSERT_TRUE(waitUntil([&] {
        // Sampled at every poll, which catches the peak while the first fifty are being worked
        // through.
        mostInFlight = std::max(mostInFlight, registry.inFlightCount());
        return registry.queuedCount() == 0;
    }));
    // The second batch is taken only once the first has ended.
    EXPECT_EQ(addedAmong(1, 50), 50);
    EXPECT_LE(requestsFor(51, 60), 8);
    ASSERT_TRUE(waitUntil([&] { return !registry.isActive(); }));
    EXPECT_EQ(addedAmong(1, 60), 60);
    EXPECT_EQ(mostInFlight, 8);
}

TEST_F(DeviceResourceRegistryTest, ElevenKeysBehindASlowFetchedAddStartEightAtOnce)
{
    blockWithSlowAdd(150);
    // Long enough that the first eight are still unanswered when the counts are read, so exactly
    // eight of the eleven have been fetched and three wait for a slot.
    VUDevodiTestControl::setCallbackDelayMs(80);
    for (int id = 1; id <= 11; ++id) {
        announce(id, false);
        request(id);
    }
    EXPECT_EQ(registry.queuedCount(), 11);
    EXPECT_EQ(requestsFor(1, 11), 0);
    ASSERT_TRUE(waitUntil([&] { return registry.queuedCount() == 0; }));
    EXPECT_EQ(requestsFor(1, 11), 8);
    EXPECT_EQ(registry.inFlightCount(), 8);
    ASSERT_TRUE(waitUntil([&] { return !registry.isActive(); }));
    EXPECT_EQ(addedAmong(1, 11), 11);
    EXPECT_EQ(requestsFor(1, 11), 11);
}

TEST_F(DeviceResourceRegistryTest, AKeyQueuedTwiceIsAddedOnceAndOpensOneWindow)
{
    blockWithSlowAdd(100);
    announce(5, true);
    request(5);
    request(5);
    // Queuing does not merge duplicates: the second request is dropped later, when its add finds
    // the device registered and logs that it exists.
    EXPECT_EQ(registry.queuedCount(), 2);
    ASSERT_TRUE(waitUntil([&] { return !registry.isActive(); }));
    EXPECT_EQ(VUDevodiTestControl::createdDeviceCount(QStringLiteral("5")), 1);
    EXPECT_TRUE(capture.contains(QStringLiteral(
        "CloudPhoneCommunicator.add(deviceID:options:userID:userToken:completionHandler:),设备5已存在。")));
    // Leaves time for a late window check, so a second window would show up in the next line.
    spin(50);
    EXPECT_EQ(openedWindows(5), QStringList { "5:phone 5" });
}

TEST_F(DeviceResourceRegistryTest, KeysWithoutAnEntryAreSkipped)
{
    request(7);
    EXPECT_FALSE(registry.isActive());
    EXPECT_EQ(registry.queuedCount(), 0);

    blockWithSlowAdd(100);
    announce(7, true);
    announce(8, true);
    request(7);
    request(8);
    // Removed after queuing, so the entry has to be looked up again when the batch is taken. Phone
    // 8 shows that a skipped key does not hold up the rest.
    registry.entries.remove(QStringLiteral("7"));
    ASSERT_TRUE(waitUntil([&] { return !registry.isActive(); }));
    EXPECT_FALSE(communicator->hasDevice(QStringLiteral("7")));
    EXPECT_TRUE(communicator->hasDevice(QStringLiteral("8")));
    spin(50);
    EXPECT_TRUE(openedWindows(7).isEmpty());
}

TEST_F(DeviceResourceRegistryTest, WindowsOpenOnceTheirPhoneIsAdded)
{
    // Fetched: the check after 10 ms finds nothing; the completed add opens the window.
    VUDevodiTestControl::setCallbackDelayMs(120);
    announce(3, false);
    request(3);
    // Falls between the check at 10 ms and the answer at 120 ms.
    spin(60);
    EXPECT_TRUE(opened.isEmpty());
    ASSERT_TRUE(waitUntil([&] { return !opened.isEmpty(); }));
    EXPECT_EQ(opened, QStringList { "3:phone 3" });
    EXPECT_TRUE(openedOnMain);

    // A direct address: added at once, opened by the check.
    announce(4, true);
    request(4);
    // No wait comes before this, so the add with an address has to finish within the request
    // itself.
    EXPECT_TRUE(communicator->hasDevice(QStringLiteral("4")));
    ASSERT_TRUE(waitUntil([&] { return opened.size() == 2; }));
    EXPECT_EQ(opened.last(), QStringLiteral("4:phone 4"));

    // Registered already: opened at once without a player, not at all while a stream plays.
    request(4);
    ASSERT_TRUE(waitUntil([&] { return opened.size() == 3; }));
    startPlaying(QStringLiteral("4"));
    request(4);
    spin(50);
    EXPECT_EQ(opened.size(), 3);
    // Waits beyond the 120 ms delay to show that phone 3 does not get a second window.
    spin(100);
    EXPECT_EQ(openedWindows(3).size(), 1);
}

TEST_F(DeviceResourceRegistryTest, AFailedAddOpensNothingAndFinishesItsBatch)
{
    VUDevodiTestControl::markUnknownDevice(QStringLiteral("6"));
    announce(6, false);
    request(6);
    // The failed add must still give up its place in the batch, otherwise the registry would stay
    // active and this wait would run out.
    ASSERT_TRUE(waitUntil([&] { return !registry.isActive(); }));
    spin(50);
    EXPECT_FALSE(communicator->hasDevice(QStringLiteral("6")));
    EXPECT_TRUE(opened.isEmpty());
}

} // namespace
} // namespace qel::test
