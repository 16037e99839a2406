#pragma once

#include "VUDevodi/testing/VUDevodiTestControl.h"
#include "qel/Platform/Diagnostics.h"
#include "qel/Platform/MainQueue.h"
#include "qel/Services/SentryService.h"
#include "qel/Streaming/CloudPhoneCommunicator.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

namespace qel {

// Reaches the registries that the stream families fill, which are built elsewhere.
struct CloudPhoneCommunicatorTestAccess {
    static void addPlayer(CloudPhoneCommunicator& c, const QString& key, QWidget* player)
    {
        std::lock_guard lock(c.mutex_);
        c.realTimeDevicePlayerMap_.insert(key, player);
    }
    static void markStreaming(CloudPhoneCommunicator& c, const QString& key)
    {
        std::lock_guard lock(c.mutex_);
        c.realTimeDevices_.insert(key, c.deviceMap_.value(key));
    }
    static void setInputSync(CloudPhoneCommunicator& c, const QString& main, const QSet<QString>& members)
    {
        std::lock_guard lock(c.mutex_);
        c.inputSyncMainDeviceID_ = main;
        c.inputSyncDeviceIDs_ = members + QSet<QString> { main };
        c.isInputSyncEnabled_ = true;
    }
    static QSet<QString> inputSyncMembers(CloudPhoneCommunicator& c)
    {
        std::lock_guard lock(c.mutex_);
        return c.inputSyncDeviceIDs_;
    }
    static size_t deviceCount(CloudPhoneCommunicator& c)
    {
        std::lock_guard lock(c.mutex_);
        return c.devices_.size();
    }
    // Registers a stream's handlers as real-time play does.
    static void setHandlers(CloudPhoneCommunicator& c, const QString& key,
        std::shared_ptr<CloudPhoneEventProtocol> events, std::shared_ptr<CloudPhoneStreamProtocol> stream)
    {
        std::lock_guard lock(c.mutex_);
        c.deviceEventHandlers_.insert(key, std::move(events));
        c.streamEventHandlers_.insert(key, std::move(stream));
    }
    static std::shared_ptr<QJDeviceDelegate> eventDelegate(CloudPhoneCommunicator& c) { return c.eventDelegate_; }
    static std::shared_ptr<QJDeviceRealPlayDelegate> streamDelegate(CloudPhoneCommunicator& c)
    {
        return c.streamDelegate_;
    }
    static std::shared_ptr<QJDeviceParamsObc> cachedParams(CloudPhoneCommunicator& c, const QString& key)
    {
        std::lock_guard lock(c.mutex_);
        return c.realTimeDeviceParamsMap_.value(key);
    }
};

namespace test {

class FixedIdentity : public UserIdentityProviding {
public:
    FixedIdentity(QString uid, QString token)
        : uid_(std::move(uid))
        , token_(std::move(token))
    {
    }
    QString userID() const override { return uid_; }
    QString userToken() const override { return token_; }

private:
    QString uid_;
    QString token_;
};

// A communicator over the SDK stand-in, configured without crash reporting.
class CommunicatorFixture : public ::testing::Test {
protected:
    using Access = CloudPhoneCommunicatorTestAccess;
    using Options = CloudPhoneCommunicator::DeviceOptions;
    using ConnectType = CloudPhoneCommunicator::DeviceConnectType;

    CommunicatorFixture() { VUDevodiTestControl::reset(); }
    ~CommunicatorFixture() override { communicator->destory(); }

    void configure(std::optional<QString> appKey = std::nullopt, bool withProvider = true)
    {
        communicator->setupWithLogPath(home.filePath(QStringLiteral("Documents/videoLogs")));
        communicator->config(
            { appKey, CloudPhoneCommunicator::ClientInitOptions::Area::domestic }, withProvider ? provider : nullptr);
    }

    static Options direct(
        const QString& host = QStringLiteral("10.1.2.3"), int port = 5555, ConnectType type = ConnectType::udp)
    {
        return Options { host, port, type };
    }

    // Adds and waits for the completion; none when it never came.
    std::optional<bool> add(const QString& key, const std::optional<Options>& options = std::nullopt,
        const std::optional<QString>& uid = std::nullopt, const std::optional<QString>& token = std::nullopt)
    {
        auto result = std::make_shared<std::optional<bool>>();
        auto onMain = std::make_shared<bool>(false);
        communicator->add(key, options, uid, token, [result, onMain](bool added) {
            *result = added;
            *onMain = MainQueue::isMainThread();
        });
        waitUntil([&] { return result->has_value(); }, 3000);
        EXPECT_TRUE(!result->has_value() || *onMain);
        return *result;
    }

    TemporaryHome home;
    SentryClient sentryClient;
    SentryService sentry { sentryClient, {}, {} };
    std::shared_ptr<FixedIdentity> provider
        = std::make_shared<FixedIdentity>(QStringLiteral("u1"), QStringLiteral("tok1"));
    std::unique_ptr<CloudPhoneCommunicator> communicator = std::make_unique<CloudPhoneCommunicator>(sentry);
    Diagnostics::Capture capture;
};

} // namespace test
} // namespace qel
