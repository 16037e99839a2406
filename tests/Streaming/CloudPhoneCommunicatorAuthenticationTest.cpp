/*
 * Checks how the communicator treats authentication failures that arrive on an SDK thread. The
 * first valid failure is accepted, sets a flag, then removes the device and tells the handler on
 * the main queue; until refreshUserToken clears the flag, further failures are refused. A failure
 * also has to name the device object that is registered now. The last test covers the provider
 * that supplies the stored user's id and token.
 */
#include "tests/Streaming/CommunicatorFixture.h"

#include "qel/Services/WUVUserTool.h"
#include "qel/Streaming/StoredUserIdentityProvider.h"

#include <QThread>

#include <atomic>

namespace qel::test {
namespace {

// The device id follows directly after this text in the log line.
const QString ignoredLine = QStringLiteral(
    "CloudPhoneCommunicator.handleAuthenticationFailure(deviceID:from:),忽略重复或已失效的鉴权失败,设备:");

class AuthenticationFailureTest : public CommunicatorFixture {
protected:
    void SetUp() override
    {
        // Two devices are registered, so that one can fail while the other shows whether the flag
        // blocks it.
        configure();
        communicator->setAuthenticationFailureHandler([this](const QString& deviceID) {
            reported << deviceID;
            reportedOnMain = reportedOnMain && MainQueue::isMainThread();
        });
        for (const QString& id : { QStringLiteral("1"), QStringLiteral("2") })
            ASSERT_EQ(add(id, direct()), true);
    }

    // Reports a failure of `device` from an SDK thread, as the device-event adapter does.
    bool fail(const QString& deviceID, const std::shared_ptr<QJDevice>& device)
    {
        // -1 means no answer yet, 0 refused and 1 accepted, so one atomic carries both the result
        // and the fact that it has arrived.
        std::atomic<int> accepted { -1 };
        VUDevodiTestControl::runOnSdkThread([&] {
            EXPECT_TRUE(VUDevodiTestControl::isSdkThread());
            accepted = communicator->handleAuthenticationFailure(deviceID, device) ? 1 : 0;
        });
        EXPECT_TRUE(waitUntil([&] { return accepted.load() >= 0; }));
        // Lets the SDK thread finish before returning, because its task refers to locals of this
        // function.
        VUDevodiTestControl::waitUntilIdle();
        return accepted.load() == 1;
    }

    QStringList reported;
    bool reportedOnMain = true;
};

TEST_F(AuthenticationFailureTest, FirstFailureRemovesTheDeviceAndLaterOnesAreIgnoredUntilRefresh)
{
    const auto one = communicator->device(QStringLiteral("1"));
    const auto two = communicator->device(QStringLiteral("2"));
    EXPECT_TRUE(fail(QStringLiteral("1"), one));
    // Acceptance is returned at once, but the removal and the report follow on the main queue, so
    // the test has to wait for them.
    ASSERT_TRUE(waitUntil([&] { return !reported.isEmpty(); }));
    EXPECT_EQ(reported, QStringList { QStringLiteral("1") });
    EXPECT_TRUE(reportedOnMain);
    EXPECT_FALSE(communicator->hasDevice(QStringLiteral("1")));
    EXPECT_TRUE(VUDevodiTestControl::record(QStringLiteral("1"))->closed);

    // While the first is handled, every further failure is only printed.
    EXPECT_FALSE(fail(QStringLiteral("2"), two));
    EXPECT_TRUE(capture.contains(ignoredLine + QStringLiteral("2")));
    EXPECT_TRUE(communicator->hasDevice(QStringLiteral("2")));

    // Clears the flag, so the same device object that was refused above is accepted now.
    communicator->refreshUserToken();
    EXPECT_TRUE(fail(QStringLiteral("2"), two));
    ASSERT_TRUE(waitUntil([&] { return reported.size() == 2; }));
    EXPECT_FALSE(communicator->hasDevice(QStringLiteral("2")));
}

TEST_F(AuthenticationFailureTest, StaleOrMissingDevicesAreIgnored)
{
    const auto old = communicator->device(QStringLiteral("2"));
    // Replaces the device object under the same id, which turns the pointer kept in old into a
    // stale one.
    communicator->update(QStringLiteral("2"), ConnectType::tcp);
    EXPECT_FALSE(fail(QStringLiteral("2"), old));
    EXPECT_TRUE(capture.contains(ignoredLine + QStringLiteral("2")));
    EXPECT_TRUE(communicator->hasDevice(QStringLiteral("2")));

    // An empty id and a null device are refused without a log line, unlike a stale device.
    const int lines = capture.lines().size();
    EXPECT_FALSE(fail(QString(), communicator->device(QStringLiteral("1"))));
    EXPECT_FALSE(fail(QStringLiteral("1"), nullptr));
    EXPECT_EQ(capture.lines().size(), lines);

    // None of these set the flag: a real failure is still accepted.
    EXPECT_TRUE(fail(QStringLiteral("2"), communicator->device(QStringLiteral("2"))));
    EXPECT_TRUE(waitUntil([&] { return reported == QStringList { QStringLiteral("2") }; }));
}

TEST_F(AuthenticationFailureTest, RefreshWithoutProviderLeavesTheFlagSet)
{
    EXPECT_TRUE(fail(QStringLiteral("1"), communicator->device(QStringLiteral("1"))));
    // Takes the identity provider away. The refresh then only logs and returns, so the failure of
    // device 2 stays blocked by the flag from device 1.
    communicator->config({}, nullptr);
    communicator->refreshUserToken();
    EXPECT_TRUE(capture.contains(QStringLiteral("CloudPhoneCommunicator.refreshUserToken(),userToken is null.")));
    EXPECT_FALSE(fail(QStringLiteral("2"), communicator->device(QStringLiteral("2"))));
}

// A device replaced after the failure was accepted stays; the page is still told.
TEST_F(AuthenticationFailureTest, AReplacedDeviceSurvivesTheHopToTheMainQueue)
{
    const auto old = communicator->device(QStringLiteral("2"));
    std::atomic<bool> accepted { false };
    VUDevodiTestControl::runOnSdkThread(
        [&] { accepted = communicator->handleAuthenticationFailure(QStringLiteral("2"), old); });
    // Wait without spinning the event loop, so that the removal has not run yet.
    const QDeadlineTimer deadline(2000);
    while (!accepted.load() && !deadline.hasExpired())
        QThread::msleep(1);
    ASSERT_TRUE(accepted.load());
    // Swaps the device between acceptance and removal. The removal therefore has to compare the
    // object again on the main queue, or it would drop the new connection.
    communicator->update(QStringLiteral("2"), ConnectType::tcp);
    ASSERT_TRUE(waitUntil([&] { return !reported.isEmpty(); }));
    EXPECT_TRUE(communicator->hasDevice(QStringLiteral("2")));
    EXPECT_NE(communicator->device(QStringLiteral("2")), old);
}

TEST(StoredUserIdentityProviderTest, AnswersTheStoredUsersUidAndSignAtEveryRead)
{
    TemporaryHome home;
    SecureStorageManager store(QStringLiteral("com.qel.test.identity"));
    WUVUserTool tool(store, [] {});
    StoredUserIdentityProvider provider(tool);
    EXPECT_EQ(provider.userID(), QString());
    EXPECT_EQ(provider.userToken(), QString());

    // The user token is the stored sign, not the field called token: here s1 and not t.
    ASSERT_TRUE(tool.saveUser(QJDomesticUser::fromJson(R"({"uid":"7","token":"t","sign":"s1"})").value()));
    EXPECT_EQ(provider.userID(), QStringLiteral("7"));
    EXPECT_EQ(provider.userToken(), QStringLiteral("s1"));

    // The second user has no sign, so the s1 of the first must not linger; the provider reads the
    // store anew instead of keeping a copy.
    ASSERT_TRUE(tool.saveUser(QJDomesticUser::fromJson(R"({"uid":"8","token":"t"})").value()));
    EXPECT_EQ(provider.userID(), QStringLiteral("8"));
    EXPECT_EQ(provider.userToken(), QString());
}

} // namespace
} // namespace qel::test
