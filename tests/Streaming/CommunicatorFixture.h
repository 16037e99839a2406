/*
 * Runs a communicator inside a test and makes its effects visible. The fixture builds one over a
 * temporary home and fixed user credentials, and a test or its SetUp calls configure before adding
 * devices or starting streams. Protocol callbacks then arrive at a recording handler, which turns
 * them into texts that can be counted and compared. Where the public methods show too little, the
 * access struct reads or fills the communicator's own maps while holding its mutex. Teardown shuts
 * the communicator down first, while the objects it was given still exist.
 */
#pragma once

#include "VUDevodi/testing/VUDevodiTestControl.h"
#include "qel/Platform/Diagnostics.h"
#include "qel/Platform/MainQueue.h"
#include "qel/Services/SentryService.h"
#include "qel/Streaming/CloudPhoneCommunicator.h"
#include "qel/Streaming/CloudPhoneEventProtocol.h"
#include "qel/Streaming/CloudPhonePlayerView.h"
#include "qel/Streaming/CloudPhoneStreamProtocol.h"
#include "tests/support/LoopbackServer.h"
#include "tests/support/TestSupport.h"

#include <QWidget>

#include <gtest/gtest.h>

namespace qel {

// Reaches the registries that the stream families fill, which are built elsewhere.
struct CloudPhoneCommunicatorTestAccess {
    // Stores the raw pointer without taking ownership, so the caller keeps the view alive while it
    // is registered. A player already stored under the key is replaced.
    static void addPlayer(CloudPhoneCommunicator& c, const QString& key, CloudPhonePlayerView* player)
    {
        std::lock_guard lock(c.mutex_);
        c.realTimeDevicePlayerMap_.insert(key, player);
    }
    // Every per-stream entry of the key, for checking that they change together.
    struct StreamEntries {
        // The order matters: streamEntries fills these by position, so a new or moved flag has to
        // change there too.
        bool device, player, eventHandler, streamHandler, forwarder;
        bool operator==(const StreamEntries&) const = default;
    };
    static StreamEntries streamEntries(CloudPhoneCommunicator& c, const QString& key)
    {
        // One lock spans the five lookups. With a lock for each, another thread could change the
        // maps in between and the result would mix two states.
        std::lock_guard lock(c.mutex_);
        return { c.realTimeDevices_.contains(key), c.realTimeDevicePlayerMap_.contains(key),
            c.deviceEventHandlers_.contains(key), c.streamEventHandlers_.contains(key),
            c.touchEventForwarders_.contains(key) };
    }
    // Returns a copy, which stays valid and unchanged after the lock is released.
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
        // Both inserts happen under one lock, so code that takes the same mutex cannot find the
        // event handler without its stream handler.
        std::lock_guard lock(c.mutex_);
        c.deviceEventHandlers_.insert(key, std::move(events));
        c.streamEventHandlers_.insert(key, std::move(stream));
    }
    static std::shared_ptr<QJDeviceDelegate> eventDelegate(CloudPhoneCommunicator& c) { return c.eventDelegate_; }
    static std::shared_ptr<QJDeviceRealPlayDelegate> streamDelegate(CloudPhoneCommunicator& c)
    {
        return c.streamDelegate_;
    }
    // An absent key gives a null pointer and leaves the map as it was, because value() does not
    // insert.
    static std::shared_ptr<QJDeviceParamsObc> cachedParams(CloudPhoneCommunicator& c, const QString& key)
    {
        std::lock_guard lock(c.mutex_);
        return c.realTimeDeviceParamsMap_.value(key);
    }
};

namespace test {

// Records the calls of both protocols, as (operation, device, value) texts.
class RecordingHandler : public CloudPhoneEventProtocol, public CloudPhoneStreamProtocol {
public:
    // Hands out a copy under the lock, so a test can walk through it while further callbacks are
    // being recorded.
    QStringList calls() const
    {
        std::lock_guard lock(mutex_);
        return calls_;
    }
    // Matches the operation together with the space after it, so a shorter name does not count a
    // longer one: "didStream" finds nothing in "didStreamReady 5 0", while "didStreamReady" finds
    // one.
    int count(const QString& operation) const
    {
        std::lock_guard lock(mutex_);
        return static_cast<int>(std::count_if(calls_.cbegin(), calls_.cend(),
            [&](const QString& call) { return call.startsWith(operation + QLatin1Char(' ')); }));
    }

    void didLoseControl(const QString& device, CloudPhoneCommunicator::TerminatedReason) override
    {
        record(QStringLiteral("didLoseControl"), device);
    }
    // The flag is written as a word, for example "didAdd 5 true".
    void didAdd(const QString& device, bool successfully) override
    {
        record(QStringLiteral("didAdd"), device, successfully);
    }
    void didUpdateScreenSize(const QString& device, const QSizeF&) override
    {
        record(QStringLiteral("didUpdateScreenSize"), device);
    }
    void didUpdateOrientation(const QString& device, int rotatedType) override
    {
        record(QStringLiteral("didUpdateOrientation"), device, rotatedType);
    }
    void didUpdateKeyboardState(const QString& device, const CloudPhoneCommunicator::DeviceKeyboardState&) override
    {
        record(QStringLiteral("didUpdateKeyboardState"), device);
    }
    void didCopyText(const QString& device, const QString&) override { record(QStringLiteral("didCopyText"), device); }
    void didReceivePushMessage(const QString& device, const std::optional<QString>&) override
    {
        record(QStringLiteral("didReceivePushMessage"), device);
    }
    void didStreamReady(const QString& device, int rotation) override
    {
        record(QStringLiteral("didStreamReady"), device, rotation);
    }
    void didReceiveFirstVideoFrame(const QString& device, int rotation) override
    {
        record(QStringLiteral("didReceiveFirstVideoFrame"), device, rotation);
        // Taken after record() has returned, since record() locks the same non-recursive mutex and
        // would deadlock if called with it held.
        std::lock_guard lock(mutex_);
        firstFrameOnMain = MainQueue::isMainThread();
    }
    void didTimeout(const QString& device, CloudPhoneCommunicator::DeviceTimeoutReason) override
    {
        record(QStringLiteral("didTimeout"), device);
    }
    void didUpdateNetworkStatus(const QString& device, const QVariantMap&) override
    {
        record(QStringLiteral("didUpdateNetworkStatus"), device);
    }
    void didEncounterError(const QString& device, int code) override
    {
        record(QStringLiteral("didEncounterError"), device, code);
    }
    void didUpdateConnection(const QString& device, int state, const std::optional<QString>&) override
    {
        record(QStringLiteral("didUpdateConnection"), device, state);
    }
    void StallDueToPoorNetwork(const QString& device) override
    {
        record(QStringLiteral("StallDueToPoorNetwork"), device);
    }

    // Tells whether the latest first-frame callback ran on the main thread; it is also false while
    // none has arrived.
    bool firstFrameOnMain = false;

private:
    // A missing value is an invalid QVariant and adds nothing, whereas 0 or false is valid and is
    // written. So a lost control reads "didLoseControl 5" and a stream with rotation 0 reads
    // "didStreamReady 5 0".
    void record(const QString& operation, const QString& device, const QVariant& value = {})
    {
        std::lock_guard lock(mutex_);
        calls_.append(operation + QLatin1Char(' ') + device
            + (value.isValid() ? QLatin1Char(' ') + value.toString() : QString()));
    }
    // Mutable so that the const readers can lock it too.
    mutable std::mutex mutex_;
    QStringList calls_;
};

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
// Crash reporting started against a loopback project, so that breadcrumbs are kept.
struct StartedReporting {
    // The member order is needed: the service's initialiser asks the server for its port and
    // refers to the client. Destruction runs in reverse, so the service goes before both.
    LoopbackServer server;
    SentryClient client;
    SentryService service { client, {},
        { QStringLiteral("http://0123456789abcdef0123456789abcdef@127.0.0.1:%1/42").arg(server.port()), {}, false } };
    StartedReporting() { service.startIfNeeded(); }
};

class CommunicatorFixture : public ::testing::Test {
protected:
    using Access = CloudPhoneCommunicatorTestAccess;
    using Options = CloudPhoneCommunicator::DeviceOptions;
    using ConnectType = CloudPhoneCommunicator::DeviceConnectType;

    // The member initialisers have run by now, so the communicator exists but is not yet
    // configured when the SDK controls are reset.
    CommunicatorFixture() { VUDevodiTestControl::reset(); }
    // Runs before the members are destroyed, so settings, provider and container still exist
    // during the shutdown. Members of a derived fixture are already gone at this point.
    ~CommunicatorFixture() override { communicator->destory(); }

    // Passing false for withProvider configures the communicator with a null identity provider.
    // The log path lies inside the temporary home.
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
        // Shared with the callback because it may fire after the wait has given up and this
        // function has returned; references to locals would dangle then.
        auto result = std::make_shared<std::optional<bool>>();
        auto onMain = std::make_shared<bool>(false);
        communicator->add(key, options, uid, token, [result, onMain](bool added) {
            *result = added;
            *onMain = MainQueue::isMainThread();
        });
        waitUntil([&] { return result->has_value(); }, 3000);
        // Checks the thread only if a completion came. A missing one is left for the caller to
        // judge from the empty result.
        EXPECT_TRUE(!result->has_value() || *onMain);
        return *result;
    }

    // Starts the key's stream into `container` as a stream window does; the handlers are
    // returned so that a test can inspect them.
    std::shared_ptr<RecordingHandler> startStream(const QString& key, QWidget* container,
        const CloudPhoneCommunicator::DeviceRealTimeOptions& options = { QSizeF(720, 1280) })
    {
        auto handler = std::make_shared<RecordingHandler>();
        // Both pointers share ownership of the one handler and differ only in the interface they
        // expose. Events of the two protocols therefore land in a single list, in the order they
        // were recorded.
        communicator->startRealTimePlay(key, options, std::shared_ptr<CloudPhoneEventProtocol>(handler, handler.get()),
            std::shared_ptr<CloudPhoneStreamProtocol>(handler, handler.get()), container);
        return handler;
    }

    // Starts the key's stream into the fixture's container and waits until the stand-in has
    // reported it ready and its first frame reached the handler, so that later SDK calls and
    // lines belong to the test.
    std::shared_ptr<RecordingHandler> startPlaying(const QString& key)
    {
        auto handler = startStream(key, &playerContainer);
        // Expects exactly one report of each kind. A failure prints the recorded calls but does
        // not stop the test, and the handler is returned all the same.
        EXPECT_TRUE(waitUntil(
            [&] {
                return handler->count(QStringLiteral("didStreamReady")) == 1
                    && handler->count(QStringLiteral("didReceiveFirstVideoFrame")) == 1;
            },
            3000))
            << handler->calls().join(QLatin1Char('|')).toStdString();
        return handler;
    }

    // Comes first because the settings path is derived from it, and so it is also destroyed after
    // everything that was built on it.
    TemporaryHome home;
    SentryClient sentryClient;
    SentryService sentry { sentryClient, {}, {} };
    SettingsManager settings { home.filePath(QStringLiteral("settings.store")) };
    std::shared_ptr<FixedIdentity> provider
        = std::make_shared<FixedIdentity>(QStringLiteral("u1"), QStringLiteral("tok1"));
    // Takes the sentry service and the settings declared above. A test may replace the
    // communicator but must not leave this null, as the destructor calls through it without
    // checking.
    std::unique_ptr<CloudPhoneCommunicator> communicator = std::make_unique<CloudPhoneCommunicator>(sentry, settings);
    Diagnostics::Capture capture;
    // Being a widget, it needs a QApplication to exist before the fixture is constructed. As the
    // last member it is destroyed first, together with any child widgets left in it.
    QWidget playerContainer;
};

} // namespace test
} // namespace qel
