#pragma once

#include "VUDevodi/testing/VUDevodiTestControl.h"
#include "qel/Home/AspectRatioWindowController.h"
#include "qel/Home/WindowActiveManager.h"
#include "qel/Home/WindowManager.h"
#include "qel/KeyMapping/Files/KeyMappingConfigManager.h"
#include "qel/Platform/Diagnostics.h"
#include "qel/Platform/NotificationCenter.h"
#include "qel/Services/SentryService.h"
#include "qel/Services/SettingsManager.h"
#include "qel/Streaming/CloudPhoneCommunicator.h"
#include "qel/Web/Native2WebMessageSender.h"
#include "tests/KeyMapping/Editor/KeyMappingEditorTestSupport.h"
#include "tests/support/TestSupport.h"

#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QMainWindow>

#include <gtest/gtest.h>

#include <memory>

namespace qel::test {

// Stream windows over the SDK stand-in, with services of their own.
class StreamWindowFixture : public ::testing::Test {
protected:
    StreamWindowFixture()
    {
        VUDevodiTestControl::reset();
        communicator->setupWithLogPath(home.filePath(QStringLiteral("Documents/videoLogs")));
        communicator->config({ std::nullopt, CloudPhoneCommunicator::ClientInitOptions::Area::domestic }, nullptr);
    }
    ~StreamWindowFixture() override
    {
        manager.closeAllWindows();
        flushDeletes();
        communicator->destory();
    }

    StreamWindowServices services()
    {
        return { communicator.get(), &settings, &center, &activeManager, &sentry, &sender,
            [this](const QString& path) { revealed.append(path); }, &keyMappingStore, keyMappingDialogs };
    }

    static void flushDeletes() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

    // Adds the phone with a direct address, so that its stream can start.
    void addDevice(int deviceID)
    {
        bool done = false;
        communicator->add(QString::number(deviceID),
            CloudPhoneCommunicator::DeviceOptions {
                QStringLiteral("10.0.0.1"), 5555, CloudPhoneCommunicator::DeviceConnectType::udp },
            QStringLiteral("u1"), QStringLiteral("t1"), [&done](bool) { done = true; });
        ASSERT_TRUE(waitUntil([&] { return done; }, 3000));
    }
    // A key of the given X11 keycode to the widget that has the keyboard.
    static void key(QEvent::Type type, int qtKey, quint32 scanCode, const QString& text)
    {
        QWidget* target = QApplication::focusWidget();
        ASSERT_NE(target, nullptr);
        QKeyEvent event(type, qtKey, Qt::NoModifier, scanCode, 0, 0, text);
        QApplication::sendEvent(target, &event);
    }

    // What the phone on the SDK stand-in received.
    static QJDeviceRecord received(int deviceID)
    {
        return VUDevodiTestControl::record(QString::number(deviceID)).value_or(QJDeviceRecord {});
    }

    // Adds the phone and opens its window, whose video area then has the keyboard.
    AspectRatioWindowController* openFocused(int deviceID)
    {
        addDevice(deviceID);
        AspectRatioWindowController* window = manager.openWindow(deviceID, QStringLiteral("phone"));
        window->window()->activateWindow();
        EXPECT_TRUE(waitUntil([&] { return window->mainView()->hasFocus(); }));
        return window;
    }

    TemporaryHome home;
    SettingsManager settings { home.filePath(QStringLiteral("settings.txt")) };
    NotificationCenter center;
    WindowActiveManager activeManager { center };
    SentryClient sentryClient;
    SentryService sentry { sentryClient, {}, {} };
    std::unique_ptr<CloudPhoneCommunicator> communicator = std::make_unique<CloudPhoneCommunicator>(sentry, settings);
    Native2WebMessageSender sender;
    QStringList revealed; // files the windows showed in the file manager
    // The plan store in the temporary home, with the application's packaged plans.
    KeyMappingConfigManager keyMappingStore { packagedPlanStoreConfiguration(home) };
    std::shared_ptr<ScriptedKeyMappingDialogs> keyMappingDialogs = std::make_shared<ScriptedKeyMappingDialogs>();
    WindowManager manager { services() };
};

} // namespace qel::test
