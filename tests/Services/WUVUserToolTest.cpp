/*
 * Checks that saving a user and logging out keep the encrypted store, the login and logout
 * notifications and the sign-out callback in step. The fixture observes both notifications and
 * collects their names in posted, while signOuts counts the callback's runs. Observers are
 * registered with the shared notification centre, so they also hear a second tool that a test
 * builds for itself.
 */
#include "qel/Services/WUVUserTool.h"
#include "qel/Platform/Diagnostics.h"
#include "qel/Platform/NotificationCenter.h"
#include "qel/Platform/NotificationName.h"
#include "tests/support/TestSupport.h"

#include <QFile>

#include <gtest/gtest.h>

using namespace qel;
using namespace qel::test;

namespace {

// Members are built in the order they are declared, so home is in place before the store. tokens
// comes after posted and is destroyed before the list that the observers write to.
class WUVUserToolTest : public ::testing::Test {
protected:
    WUVUserToolTest()
    {
        // The expectations inside the observer apply to each test: a post that carries a sender or
        // user info fails the test during which it was made.
        for (const QString& name : { NotificationName::userLogin, NotificationName::userLogout })
            tokens.push_back(NotificationCenter::shared().addObserver(name, [this](const Notification& n) {
                EXPECT_EQ(n.object, nullptr);
                EXPECT_TRUE(n.userInfo.isEmpty());
                posted << n.name;
            }));
    }

    TemporaryHome home;
    SecureStorageManager store { QStringLiteral("com.qel.test.tool") };
    int signOuts = 0;
    WUVUserTool tool { store, [this] { ++signOuts; } };
    QStringList posted;
    std::vector<NotificationCenter::Token> tokens;
    const QJDomesticUser user = QJDomesticUser::fromJson(R"({"uid":"7","token":"t","sign":"s"})").value();
};

} // namespace

TEST_F(WUVUserToolTest, SaveStoresTheUserAndPostsLoginOnce)
{
    Diagnostics::Capture capture;
    ASSERT_TRUE(tool.saveUser(user));
    EXPECT_EQ(posted, QStringList { "user_login" });
    EXPECT_TRUE(capture.contains("用户数据保存成功"));
    EXPECT_EQ(tool.storageManager().loadEncrypted(WUVUserTool::userDataFile()), user);
    EXPECT_TRUE(QFile::exists(store.storageDirectory() + "/user_data.encrypted"));
    EXPECT_EQ(signOuts, 0);
}

TEST_F(WUVUserToolTest, FailedSavePostsNothing)
{
    // The function passed last returns no bytes, and with it saveUser reports false.
    SecureStorageManager broken(store.keychainService(), SecureStorageManager::mainBundleStorageDirectoryPath,
        [](int) { return std::optional<QByteArray>(); });
    WUVUserTool failing(broken, [] {});
    Diagnostics::Capture capture;
    EXPECT_FALSE(failing.saveUser(user));
    EXPECT_TRUE(posted.isEmpty());
    EXPECT_TRUE(capture.contains("用户数据保存失败"));
}

TEST_F(WUVUserToolTest, LogoutTwiceDeletesOncePostsOnceAndSignsOutBothTimes)
{
    ASSERT_TRUE(tool.saveUser(user));
    // Drops the login post of the save above, so that the comparisons below see only what logout
    // posts.
    posted.clear();

    Diagnostics::Capture capture;
    EXPECT_TRUE(tool.logout());
    EXPECT_EQ(posted, QStringList { "user_logout" });
    EXPECT_EQ(signOuts, 1);
    EXPECT_TRUE(capture.contains("用户登出成功"));
    EXPECT_FALSE(tool.storageManager().loadEncrypted(WUVUserTool::userDataFile()).has_value());

    // With nothing left to delete, logout returns false and posts nothing, yet the sign-out
    // callback still runs and signOuts goes from 1 to 2.
    EXPECT_FALSE(tool.logout());
    EXPECT_EQ(posted, QStringList { "user_logout" });
    EXPECT_EQ(signOuts, 2);
    EXPECT_TRUE(capture.contains("用户登出失败"));
}

TEST_F(WUVUserToolTest, ObserversSeeTheStoredStateWhenNotified)
{
    // Both variables start with the value that fails the test, so an observer that never ran can't
    // pass unnoticed.
    std::optional<QJDomesticUser> seenAtLogin;
    bool storedAtLogout = true;
    // The observers look at the store while the post is under way, which proves the order: the
    // user is stored before login is announced, and the file is gone before logout is.
    auto login = NotificationCenter::shared().addObserver(NotificationName::userLogin,
        [&](const Notification&) { seenAtLogin = store.loadEncrypted(WUVUserTool::userDataFile()); });
    auto logout = NotificationCenter::shared().addObserver(NotificationName::userLogout, [&](const Notification&) {
        storedAtLogout = QFile::exists(store.storageDirectory() + "/user_data.encrypted");
    });
    ASSERT_TRUE(tool.saveUser(user));
    EXPECT_EQ(seenAtLogin, user);
    ASSERT_TRUE(tool.logout());
    EXPECT_FALSE(storedAtLogout);
}
