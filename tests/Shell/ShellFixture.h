#pragma once

#include "VUDevodi/testing/VUDevodiTestControl.h"
#include "qel/Platform/Diagnostics.h"
#include "qel/Platform/MainQueue.h"
#include "qel/Services/SecureStorageManager.h"
#include "qel/Services/SentryService.h"
#include "qel/Services/SettingsManager.h"
#include "qel/Services/WUVUserTool.h"
#include "qel/Streaming/CloudPhoneCommunicator.h"
#include "qel/Streaming/StoredUserIdentityProvider.h"
#include "qel/Web/Native2WebMessageSender.h"
#include "qel/Web/Web2NativeMessage.h"
#include "tests/Streaming/CommunicatorFixture.h"
#include "tests/support/TestSupport.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QWidget>

#include <gtest/gtest.h>

namespace qel::test {

// Stands in for the page: keeps every message the sender delivers, parsed back from the script.
class RecordingPage : public JavaScriptEvaluator {
public:
    void evaluateJavaScript(const QString& script, std::function<void(const ScriptOutcome&)> completion) override
    {
        EXPECT_TRUE(MainQueue::isMainThread());
        const QString prefix = QStringLiteral("window.receiveNativeMessage('");
        EXPECT_TRUE(script.startsWith(prefix) && script.endsWith(QStringLiteral("')")));
        QString text = script.mid(prefix.size(), script.size() - prefix.size() - 2);
        text.replace("\\'", "'").replace("\\n", "\n").replace("\\r", "\r").replace("\\\\", "\\");
        texts.append(text);
        messages.append(QJsonDocument::fromJson(text.toUtf8()).object());
        completion(ScriptOutcome { QVariant(), std::nullopt });
    }
    QList<QJsonObject> ofType(const QString& type) const
    {
        QList<QJsonObject> found;
        for (const QJsonObject& message : messages) {
            if (message.value("type").toString() == type)
                found.append(message);
        }
        return found;
    }
    QList<QJsonObject> messages;
    QStringList texts; // as sent, for byte-exact checks
};

// A signed-out user store, a settings file, a configured communicator over the SDK stand-in
// (its identity: the stored user) and a sender bound to a recording page, all in a fresh home.
class ShellFixture : public ::testing::Test {
protected:
    ShellFixture()
    {
        VUDevodiTestControl::reset();
        VUDevodiTestControl::setCallbackDelayMs(1);
        sender.setWebView(&page);
        communicator->setupWithLogPath(home.filePath(QStringLiteral("Documents/videoLogs")));
        communicator->config({ std::nullopt, CloudPhoneCommunicator::ClientInitOptions::Area::domestic },
            std::make_shared<StoredUserIdentityProvider>(userTool));
    }
    ~ShellFixture() override { communicator->destory(); }

    // A device registered at a direct address, as the page's add would leave it.
    void addDevice(const QString& key)
    {
        communicator->add(key, CloudPhoneCommunicator::DeviceOptions { QStringLiteral("10.0.0.9"), 5555 },
            QStringLiteral("u0"), QStringLiteral("t0"));
        ASSERT_TRUE(communicator->hasDevice(key));
    }

    // Starts the key's stream and waits until the stand-in reports it ready.
    void startPlaying(const QString& key)
    {
        auto handler = std::make_shared<RecordingHandler>();
        communicator->startRealTimePlay(key, { QSizeF(720, 1280) },
            std::shared_ptr<CloudPhoneEventProtocol>(handler, handler.get()),
            std::shared_ptr<CloudPhoneStreamProtocol>(handler, handler.get()), &playerContainer);
        ASSERT_TRUE(waitUntil([&] { return handler->count(QStringLiteral("didStreamReady")) == 1; }, 3000));
    }

    static Web2NativeMessage message(const QString& type, const QJsonValue& data)
    {
        Web2NativeMessage m;
        m.type = type;
        m.data = data;
        return m;
    }

    TemporaryHome home;
    Diagnostics::Capture capture;
    SentryClient sentryClient;
    SentryService sentry { sentryClient, {}, {} };
    SecureStorageManager storage { QStringLiteral("qel.tests.shell"),
        [this] { return home.filePath(QStringLiteral("store")); } };
    SettingsManager settings { home.filePath(QStringLiteral("settings/values")) };
    std::unique_ptr<CloudPhoneCommunicator> communicator = std::make_unique<CloudPhoneCommunicator>(sentry, settings);
    WUVUserTool userTool { storage, [this] { communicator->removeAllDevices(); } };
    QWidget playerContainer;
    RecordingPage page;
    Native2WebMessageSender sender;
};

} // namespace qel::test
