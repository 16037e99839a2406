#pragma once

#include "VUDevodi/testing/VUDevodiTestControl.h"
#include "qel/KeyMapping/Input/KeyMappingInputController.h"
#include "qel/KeyMapping/Input/KeyMappingInputHost.h"
#include "qel/Services/SentryService.h"
#include "qel/Services/SettingsManager.h"
#include "qel/Streaming/CloudPhoneCommunicator.h"
#include "qel/Streaming/CloudPhonePlayerView.h"
#include "tests/KeyMapping/KeyMappingTestSupport.h"
#include "tests/support/TestSupport.h"

#include <QStringList>
#include <QWidget>

#include <gtest/gtest.h>

namespace qel::test {

// One phone streaming on the SDK stand-in into a 400 by 800 stream area, and the key-mapped
// input of that stream over a host whose window state the test sets. Time passes only in
// clock.advance().
class KeyMappingInputFixture : public ::testing::Test, public KeyMappingInputHost {
protected:
    static constexpr int device = 7;

    KeyMappingInputFixture()
    {
        VUDevodiTestControl::reset();
        communicator_.setupWithLogPath(home.filePath(QStringLiteral("Documents/videoLogs")));
        communicator_.config({}, nullptr);
        bool added = false;
        communicator_.add(key(), CloudPhoneCommunicator::DeviceOptions { QStringLiteral("10.0.0.1"), 5555 },
            QStringLiteral("u"), QStringLiteral("t"), [&](bool) { added = true; });
        EXPECT_TRUE(waitUntil([&] { return added; }, 3000));
        window.resize(440, 830);
        stream = new QWidget(&window);
        stream->setGeometry(0, 0, 400, 800);
        communicator_.startRealTimePlay(key(), { QSizeF(720, 1280) }, nullptr, nullptr, stream);
        // The phone's picture is narrower than the stream area: once the first frame has shown
        // its shape, the picture (and the touch view on it) is 400 by 712 in the middle.
        EXPECT_TRUE(waitUntil(
            [&] {
                const CloudPhonePlayerView* player = communicator_.playerView(key());
                return player && player->pictureRect() == QRect(0, 44, 400, 712);
            },
            3000));
    }
    ~KeyMappingInputFixture() override { communicator_.destory(); }

    static QString key() { return QString::number(device); }

    // KeyMappingInputHost.
    int deviceID() const override { return device; }
    bool isActiveInputWindow() const override { return active; }
    bool isIMEInputActive() const override { return ime; }
    bool isKeyMappingPanelVisible() const override { return panel; }
    QWidget* placementView() const override { return stream; }
    QWidget* mainView() const override { return stream; }
    CloudPhoneCommunicator& communicator() const override { return communicator_; }
    void setPointerCaptured(bool captured) override { pointerCaptures.append(captured); }

    // The touch calls the phone received since the last call: "index:x,y" per finger with two
    // decimals in the phone's normalized coordinates for a move, "end" where a touch ended.
    QStringList takeTouches()
    {
        const std::optional<QJDeviceRecord> record = VUDevodiTestControl::record(key());
        if (!record)
            return {};
        QStringList calls;
        for (const QJDeviceRecord::TouchCall& call : record->touchCalls.mid(seenCalls_)) {
            if (call.kind == QJDeviceRecord::TouchCall::Kind::end) {
                calls.append(QStringLiteral("end"));
                continue;
            }
            if (call.kind == QJDeviceRecord::TouchCall::Kind::begin)
                continue;
            QStringList fingers;
            for (const QJTouchObc& finger : call.touches)
                fingers.append(QStringLiteral("%1:%2,%3")
                                   .arg(finger.index())
                                   .arg(finger.x(), 0, 'f', 2)
                                   .arg(finger.y(), 0, 'f', 2));
            calls.append(fingers.join(QLatin1Char(' ')));
        }
        seenCalls_ = static_cast<int>(record->touchCalls.size());
        return calls;
    }
    // A touch began on the phone and has not ended.
    bool phoneIsTouched() const
    {
        const std::optional<QJDeviceRecord> record = VUDevodiTestControl::record(key());
        return record && record->touchBegins > record->touchEnds;
    }

    TemporaryHome home;
    SettingsManager settings { home.filePath(QStringLiteral("settings.txt")) };
    SentryClient sentryClient;
    SentryService sentry { sentryClient, {}, {} };
    mutable CloudPhoneCommunicator communicator_ { sentry, settings };
    QWidget window;
    QWidget* stream = nullptr;

    bool active = true;
    bool ime = false;
    bool panel = false;
    QList<bool> pointerCaptures;

    FakeMainQueueClock clock;
    KeyMappingViewModel model { { clock.scheduler(), {} } };
    KeyMappingInputController input { *this, model, clock.scheduler() };

private:
    int seenCalls_ = 0;
};

} // namespace qel::test
