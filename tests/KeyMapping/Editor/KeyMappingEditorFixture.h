#pragma once

#include "VUDevodi/testing/VUDevodiTestControl.h"
#include "qel/KeyMapping/Editor/KeyMappingEditor.h"
#include "qel/KeyMapping/Editor/KeyMappingEditorHost.h"
#include "qel/KeyMapping/Editor/KeyMappingViewModel.h"
#include "qel/KeyMapping/Files/KeyMappingConfigManager.h"
#include "qel/KeyMapping/Input/KeyMappingInputController.h"
#include "qel/KeyMapping/Input/KeyMappingInputHost.h"
#include "qel/Services/SentryService.h"
#include "qel/Services/SettingsManager.h"
#include "qel/Streaming/CloudPhoneCommunicator.h"
#include "qel/Streaming/CloudPhonePlayerView.h"
#include "tests/KeyMapping/Editor/KeyMappingEditorTestSupport.h"
#include "tests/support/TestSupport.h"

#include <QHBoxLayout>
#include <QMainWindow>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace qel::test {

// The least of a stream window that an editor needs: a 400 by 800 stream area playing the
// phone, and the panel column beside it, in a window wide enough for both, so that opening the
// panel changes neither the stream nor the window. Its key-mapped input is real and always the
// active window's; what a stream window does for the editor beyond that it counts.
class EditorTestWindow : public KeyMappingEditorHost, public KeyMappingInputHost {
public:
    EditorTestWindow(int deviceID, CloudPhoneCommunicator& communicator, KeyMappingConfigManager& store,
        std::shared_ptr<KeyMappingDialogPresenter> dialogs)
        : model({ {},
            [&store](const ImportedKeyMappingPlan& plan, const QString& packageName) {
                store.saveSelectedPlan(plan, packageName);
            } })
        , editor(*this, model, store, std::move(dialogs))
        , deviceID_(deviceID)
        , communicator_(communicator)
    {
        auto* content = new QWidget(top_.get());
        stream_ = new QWidget(content);
        stream_->setFixedSize(400, 800);
        stream_->setFocusPolicy(Qt::StrongFocus);
        panel_ = new QWidget(content);
        panel_->setFixedWidth(0);
        panel_->hide();
        auto* row = new QHBoxLayout(content);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(0);
        row->addWidget(stream_);
        row->addWidget(panel_);
        row->addStretch();
        top_->setCentralWidget(content);
        top_->resize(400 + KeyMappingPanelView::panelWidth, 800);
        top_->show();
        top_->activateWindow();
        stream_->setFocus();
        communicator_.startRealTimePlay(key(), { QSizeF(720, 1280) }, nullptr, nullptr, stream_);
    }
    ~EditorTestWindow() override { communicator_.stopRealTimePlay(key()); }

    QString key() const { return QString::number(deviceID_); }

    // KeyMappingEditorHost and KeyMappingInputHost.
    int deviceID() const override { return deviceID_; }
    QMainWindow* window() const override { return top_.get(); }
    QWidget* mainView() const override { return stream_; }
    QWidget* keyMappingPanel() const override { return panel_; }
    CloudPhoneCommunicator& communicator() const override { return communicator_; }
    KeyMappingInputController& keyMappingInput() override { return input; }
    void endKeyMappingInput() override
    {
        input.stopAllTapTimers();
        input.stopMouseLook();
        input.releaseAllMoveTouches();
    }
    void releaseHeldKeyMappingInput() override
    {
        ++releases;
        endKeyMappingInput();
        model.windowDidResignInput();
    }
    void activateInputContext() override { ++inputActivations; }
    void fitToKeyMappingPanel(bool visible) override { panelFits.append(visible); }
    bool isActiveInputWindow() const override { return true; }
    bool isIMEInputActive() const override { return false; }
    bool isKeyMappingPanelVisible() const override { return editor.isKeyMappingPanelVisible(); }
    QWidget* placementView() const override
    {
        if (KeyMappingOverlayView* overlay = editor.keyMappingOverlayContainer())
            return overlay;
        return stream_;
    }
    void setPointerCaptured(bool) override { }

    KeyMappingMarkerView* markerOf(const KeyMappingItem& item) const
    {
        return editor.keyMappingOverlayContainer()->marker(item.id());
    }

    KeyMappingViewModel model;
    KeyMappingInputController input { *this, model };
    KeyMappingEditor editor;
    int releases = 0; // held input released, a capture ended
    int inputActivations = 0; // the keys sent back to the stream
    QList<bool> panelFits; // the window asked to fit the panel opened (true) or closed

private:
    const int deviceID_;
    CloudPhoneCommunicator& communicator_;
    // Goes before the editor does, as a stream window's views do.
    const std::unique_ptr<QMainWindow> top_ = std::make_unique<QMainWindow>();
    QWidget* stream_ = nullptr;
    QWidget* panel_ = nullptr;
};

// Editors over small windows of phones on the SDK stand-in, with the plan store in the
// temporary home and the dialogs answered as told.
class KeyMappingEditorFixture : public ::testing::Test {
protected:
    KeyMappingEditorFixture()
    {
        VUDevodiTestControl::reset();
        communicator.setupWithLogPath(home.filePath(QStringLiteral("Documents/videoLogs")));
        communicator.config({}, nullptr);
    }
    ~KeyMappingEditorFixture() override
    {
        windows_.clear();
        communicator.destory();
    }

    // The window of a phone whose picture (400 by 712 in the middle of the stream area) is
    // on screen.
    EditorTestWindow* open(int deviceID)
    {
        const QString key = QString::number(deviceID);
        bool added = false;
        communicator.add(key, CloudPhoneCommunicator::DeviceOptions { QStringLiteral("10.0.0.1"), 5555 },
            QStringLiteral("u"), QStringLiteral("t"), [&](bool) { added = true; });
        EXPECT_TRUE(waitUntil([&] { return added; }, 3000));
        windows_.push_back(std::make_unique<EditorTestWindow>(deviceID, communicator, store, dialogs));
        EXPECT_TRUE(waitUntil([&] { return windows_.back()->window()->isActiveWindow(); }));
        EXPECT_TRUE(waitUntil(
            [&] {
                const CloudPhonePlayerView* player = communicator.playerView(key);
                return player && player->pictureRect() == QRect(0, 44, 400, 712);
            },
            3000));
        return windows_.back().get();
    }
    // The window goes, and its editor with it.
    void close(EditorTestWindow* window)
    {
        std::erase_if(windows_, [window](const auto& held) { return held.get() == window; });
    }

    // The window of a phone running game.demo, its panel opened and the packaged demo_wasd plan
    // applied by matching.
    EditorTestWindow* openOnTheDemoGame(int deviceID)
    {
        EditorTestWindow* window = open(deviceID);
        VUDevodiTestControl::setForegroundPackage(QString::number(deviceID), QStringLiteral("game.demo"));
        openAndMatch(*window);
        EXPECT_TRUE(waitForStatus(*window, demoApplied, 10000)) << status(*window);
        return window;
    }
    // As the key-mapping button does: open the panel and match the current game.
    static void openAndMatch(EditorTestWindow& window)
    {
        window.editor.setKeyMappingPanelVisible(true);
        window.editor.matchCurrentGame();
    }
    // The race plan applied and offered for its game, as matching leaves it, and the panel opened.
    EditorTestWindow* editThePlan(EditorTestWindow* window) const
    {
        window->model.matchingPlans = { plan };
        window->model.applyPlan(plan, QStringLiteral("com.qel.race"), 1, true, false);
        window->editor.setKeyMappingPanelVisible(true);
        EXPECT_TRUE(markersLieOnTheirPoints(window->editor, window->model.keyMappings));
        return window;
    }

    static std::string status(const EditorTestWindow& window)
    {
        return window.model.keyMappingStatusText.toStdString();
    }
    static bool waitForStatus(const EditorTestWindow& window, const QString& status, int timeoutMs = 2000)
    {
        return waitUntil([&] { return window.model.keyMappingStatusText == status; }, timeoutMs);
    }
    // What the phone on the SDK stand-in received.
    static QJDeviceRecord received(int deviceID)
    {
        return VUDevodiTestControl::record(QString::number(deviceID)).value_or(QJDeviceRecord {});
    }

    TemporaryHome home;
    SettingsManager settings { home.filePath(QStringLiteral("settings.txt")) };
    SentryClient sentryClient;
    SentryService sentry { sentryClient, {}, {} };
    CloudPhoneCommunicator communicator { sentry, settings };
    KeyMappingConfigManager store { packagedPlanStoreConfiguration(home) };
    std::shared_ptr<ScriptedKeyMappingDialogs> dialogs = std::make_shared<ScriptedKeyMappingDialogs>();
    const ImportedKeyMappingPlan plan = racePlan();

private:
    std::vector<std::unique_ptr<EditorTestWindow>> windows_;
};

} // namespace qel::test
