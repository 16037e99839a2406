#pragma once

#include "qel/Home/CloudPhoneWindowViewModel.h"
#include "qel/Home/ControlButtonBars.h"
#include "qel/Home/StreamTextInputTarget.h"
#include "qel/Home/StreamToolbar.h"
#include "qel/Home/StreamWindowGeometry.h"
#include "qel/Home/StreamWindowServices.h"
#include "qel/Home/WindowFrameConverter.h"
#include "qel/KeyMapping/Editor/KeyMappingEditor.h"
#include "qel/KeyMapping/Editor/KeyMappingEditorHost.h"
#include "qel/KeyMapping/Editor/KeyMappingViewModel.h"
#include "qel/KeyMapping/Input/KeyEventAdapter.h"
#include "qel/KeyMapping/Input/KeyMappingInputController.h"
#include "qel/KeyMapping/Input/KeyMappingInputHost.h"
#include "qel/Platform/NotificationCenter.h"
#include "qel/Streaming/CloudPhoneCommunicator.h"

#include <QObject>
#include <QPointer>
#include <QRectF>
#include <QSize>
#include <QSizeF>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QEvent;
class QMainWindow;
class QResizeEvent;
class QTimer;

namespace qel {

class KeyMappingConfigManager;
class MouseEventAdapter;
class StreamTextInputAdapter;
class StreamWindowEventHandler;
class StreamWindowStreamHandler;
class WindowManager;

// The stream window of one cloud phone: it owns its QMainWindow (a video area kept at the
// phone's aspect ratio, a right bar, a bottom bar and the key-mapping panel column), starts the
// phone's stream when built and handles the phone's events through its event handler. Its
// key-mapping editor (the panel and the markers over the stream) is an object of its own that
// the window hosts. WindowManager creates, places, shows and holds it until the window closes;
// the controller then frees itself (deleteLater). Main thread only, except its event handler.
//
// Its implementation is split by responsibility: construction and closing (this file's .cpp),
// …Sizing, …Events, …WindowDelegate, and the parts that other features fill: …Toolbar,
// …ControlButtons, …TextInput, …KeyMapping.
class AspectRatioWindowController : public QObject,
                                    public ControlButtonTarget,
                                    private StreamTextInputTarget,
                                    private KeyMappingInputHost,
                                    private KeyMappingEditorHost {
    Q_OBJECT

public:
    AspectRatioWindowController(
        int deviceID, QString deviceName, StreamWindowServices services = StreamWindowServices::shared());
    ~AspectRatioWindowController() override;
    AspectRatioWindowController(const AspectRatioWindowController&) = delete;
    AspectRatioWindowController& operator=(const AspectRatioWindowController&) = delete;

    int deviceID() const override { return deviceID_; }
    QString deviceKey() const { return QString::number(deviceID_); }
    const QString& deviceName() const { return deviceName_; }
    const StreamWindowServices& services() const { return services_; }
    QMainWindow* window() const override { return window_.get(); }
    CloudPhoneWindowViewModel& viewModel() { return viewModel_; }
    const CloudPhoneWindowViewModel& viewModel() const { return viewModel_; }
    // The window's key-mapping state: what its keys act on and what the editor edits.
    KeyMappingViewModel& keyMappingViewModel() { return keyMappingViewModel_; }
    const KeyMappingViewModel& keyMappingViewModel() const { return keyMappingViewModel_; }
    // What the window's keys and mouse do on the phone through the applied mappings.
    KeyMappingInputController& keyMappingInput() override { return *keyMappingInput_; }
    const KeyMappingInputController& keyMappingInput() const { return *keyMappingInput_; }
    // What the streaming facade calls on its threads for this window's device and stream.
    const std::shared_ptr<StreamWindowEventHandler>& eventHandler() const { return eventHandler_; }
    const std::shared_ptr<StreamWindowStreamHandler>& streamHandler() const { return streamHandler_; }
    // The stream's options, as the settings left them at the last start.
    const CloudPhoneCommunicator::DeviceRealTimeOptions& realTimeOptions() const { return realTimeOptions_; }

    QWidget* mainViewportContainer() const { return mainViewportContainer_; }
    QWidget* mainView() const override { return mainView_; }
    QWidget* rightButtonsContainer() const { return rightButtonsContainer_; }
    QWidget* bottomButtonsContainer() const { return bottomButtonsContainer_; }
    // The column beside the stream that the key-mapping editor's panel fills.
    QWidget* keyMappingPanel() const override { return keyMappingPanel_; }
    // The panel, the markers over the stream and what their controls do.
    KeyMappingEditor& keyMappingEditor() { return keyMappingEditor_; }
    const KeyMappingEditor& keyMappingEditor() const { return keyMappingEditor_; }
    bool isKeyMappingPanelVisible() const override { return keyMappingEditor_.isKeyMappingPanelVisible(); }
    bool isIMEInputActive() const override { return isIMEInputActive_; }
    bool isWindowLiveResizing() const { return isWindowLiveResizing_; }
    std::optional<LiveResizeAxis> liveResizeAxis() const { return liveResizeAxis_; }
    bool pendingPingAppearanceRefresh() const { return pendingPingAppearanceRefresh_; }

    // Construction steps, run by the constructor in this order.
    void setupWindow();
    void setupViews();
    void registerObservers();
    void startStreaming();

    // Sizing. Frames here are rule frames (see WindowFrameConverter).
    WindowFrameConverter frameConverter() const;
    StreamWindowGeometry geometry() const;
    QSizeF currentVideoSize() const;
    void applyAspectRatioToWindow();
    std::optional<LiveResizeAxis> liveResizeAxisAtMouse() const;
    // Decides and stores the drag's axis when it is not decided yet.
    QSizeF liveResizeSize(QSizeF proposed, QSizeF current);
    QSizeF tilingFrameSize(double width, std::optional<double> maxHeight) const;
    void applyDeviceRotation(int rotation);
    void setRotation(bool isLandscape, bool rotateView, double degrees);
    void fitWindowToRotation(QSizeF previousVideoSize);
    static bool isLandscapeRotation(double degrees);

    QRectF ruleFrame() const;
    // Moves and resizes the window; the minimum size is set first (Qt clamps to it).
    void setRuleFrame(const QRectF& frame, QSizeF minimumFrameSize);
    // Placement in the "remember" mode: the frame is saved on move and resize and at close.
    void setSavesFrame(bool savesFrame) { savesFrame_ = savesFrame; }
    bool savesFrame() const { return savesFrame_; }
    void saveFrame();

    // Events, on the main queue (the event handler hops here).
    void handleFirstVideoFrame(const QString& device, int rotation);
    void handleOrientation(const QString& device, int rotatedType);
    void handleNetworkDelay(int rtt);
    void handleKeyboardState(bool imeActive);

    // Window delegate.
    void windowDidBecomeKey();
    void windowDidBecomeMain();
    void windowDidResignKey();
    void windowDidResignMain();
    void windowWillStartLiveResize(QSizeF frameSizeAtStart);
    void windowDidResize();
    void windowDidEndLiveResize();
    void windowDidChangeFullScreen();
    bool windowShouldClose();
    void windowWillClose();

    void showWindow();
    // The window manager's frame (title bar, borders) is known only once the window is first on
    // screen. Until then the registry's last placement is kept and made again when the frame
    // turns out different from the one it was made with; a frame set by anyone else (or an
    // empty placement) drops it.
    void keepPlacementUntilFramed(std::function<void()> placement);
    // A close by WindowManager (after it stopped the stream): should-close does not run, but
    // held input and the active record are released before the window closes.
    void closeByManager();
    // The registry that holds the window; will-close removes the window from it.
    void setWindowManager(WindowManager* manager) { manager_ = manager; }

    // Toolbar (…Toolbar.cpp). Pin and quality act only for the active device's window.
    void setupToolbar();
    StreamToolbar* toolbar() const { return toolbar_; }
    void refreshPingButton();
    void refreshInputSyncToolbarItem();
    void toggleInputSync();
    void togglePin();
    void selectQuality(int tag, const QString& title);
    void refreshQualityControls();
    QString pingButtonTitle() const override;

    // Control buttons (…ControlButtons.cpp). Clicks act only for the active device's window.
    void setupControlButtons();
    void layoutButtonContainers();
    ControlButtonBars* controlButtons() const { return controlButtons_.get(); }
    void sendControlKey(CloudPhoneCommunicator::DeviceTouchName key);
    void backBtnClick() override;
    void homeBtnClick() override;
    void switchBtnClick() override;
    void pingBtnClick() override;
    void volumeUpBtnClick() override;
    void volumeDownBtnClick() override;
    void rotationBtnClick() override;
    void snapshotBtnClick() override;
    void keyboardMappingBtnClick() override;
    // Text input: the video area takes the keyboard while the window is key.
    void copyToSystemPasteboard(const QString& text);
    void activateInputContext() override;
    void releaseInputContext();
    // None until the window first became key, and after it closed.
    const StreamTextInputAdapter* textInput() const;
    // Key mapping (…KeyMapping.cpp).
    void setupKeyMappingInput();
    void stopAllTapTimers();
    void stopMouseLook();
    void releaseAllMoveTouches();
    bool handleKeyMappingMouseEvent(const KeyMappingMouseEvent& event);
    // What the window itself asks of its key-mapping editor, under the editor's names. Its
    // controls act on the editor directly.
    void setKeyMappingPanelVisible(bool visible) { keyMappingEditor_.setKeyMappingPanelVisible(visible); }
    void refreshKeyMappingPanel() { keyMappingEditor_.refreshKeyMappingPanel(); }
    void scheduleKeyMappingOverlayRefresh() { keyMappingEditor_.scheduleKeyMappingOverlayRefresh(); }
    void matchCurrentGame() { keyMappingEditor_.matchCurrentGame(); }

    // Debounce of a user's drag (X11 reports no live resize: a drag ends when resizes pause).
    static constexpr int liveResizeSettleMs = 250;
    static constexpr int frameSaveDelayMs = 500;

signals:
    // Every held key-mapped input (tap timers, mouse look, move touches) was released.
    void keyMappingInputReleased();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // What the text input of the video area does for the device (…TextInput, …KeyMapping).
    bool isActiveStreamWindow() const override;
    void sendText(const QString& text) override;
    void sendFunctionKey(StreamFunctionKey key) override;
    void copyToDevicePasteboard(const QString& text) override;
    bool handleKeyMappingKeyDown(const QKeyEvent& event) override;
    bool handleKeyMappingKeyUp(const QKeyEvent& event) override;
    bool handleKeyMappingFlagsChanged(const QKeyEvent& event) override;
    void releaseKeyMappingInput() override;
    bool offerKeyMappingKeyEvent(const QKeyEvent& event);
    // What key-mapped input asks of the window (…KeyMapping.cpp).
    bool isActiveInputWindow() const override;
    QWidget* placementView() const override;
    CloudPhoneCommunicator& communicator() const override;
    void setPointerCaptured(bool captured) override;
    // What the key-mapping editor asks of the window (…KeyMapping.cpp, …Sizing.cpp).
    void endKeyMappingInput() override;
    void releaseHeldKeyMappingInput() override;
    void fitToKeyMappingPanel(bool visible) override;
    // The plan store the editor loads plans from and remembers choices in.
    KeyMappingConfigManager& keyMappingStore() const;

    void applyResize(const StreamWindowResize& resize);
    void applyClientGeometry(const QRect& target, QSizeF minimumFrameSize);
    // The ratio and the base size as the native window's size hints, for the window manager to
    // hold while the user drags an edge.
    void applySizeHints();
    // The frame size as a window manager holding the ratio keeps it, to the pixel; unchanged where
    // the hints reach none.
    QSizeF heldFrameSize(QSizeF frameSize) const;
    void handleResizeEvent(const QResizeEvent& event);
    void handleCloseEvent();
    void handleExpose();
    void placeAgainIfFramedDifferently();
    void endLiveResize();
    void endInputSyncLedByThisWindow();
    void startRealTimePlay();
    void rotatePlayerView(double degrees);
    bool isSizedBySystem() const;
    bool isActiveDeviceWindow() const;
    void saveSnapshot(const QByteArray& data);
    // A sheet over the window with the reason; the window goes on meanwhile.
    static void showSnapshotFailure(QWidget* window, const Error& error);

    const int deviceID_;
    const QString deviceName_;
    const StreamWindowServices services_;
    CloudPhoneWindowViewModel viewModel_;
    KeyMappingViewModel keyMappingViewModel_;
    KeyEventAdapter keyEventAdapter_;
    std::unique_ptr<KeyMappingInputController> keyMappingInput_;
    // Outlives the window's views, which it refers to weakly.
    KeyMappingEditor keyMappingEditor_;
    std::unique_ptr<QMainWindow> window_;
    // Goes before the window does.
    std::unique_ptr<MouseEventAdapter> mouseEventAdapter_;
    std::shared_ptr<StreamWindowEventHandler> eventHandler_;
    std::shared_ptr<StreamWindowStreamHandler> streamHandler_;
    CloudPhoneCommunicator::DeviceRealTimeOptions realTimeOptions_ { QSizeF(720, 1280),
        CloudPhoneCommunicator::VideoQuality::p480, CloudPhoneCommunicator::CodecFormat::H265, 30, 15, 0,
        CloudPhoneCommunicator::DeviceConnectType::udp, true };

    QPointer<QWidget> mainViewportContainer_;
    QPointer<QWidget> mainView_;
    QPointer<QWidget> rightButtonsContainer_;
    QPointer<QWidget> bottomButtonsContainer_;
    QPointer<QWidget> keyMappingPanel_;
    QPointer<StreamToolbar> toolbar_;
    std::unique_ptr<ControlButtonBars> controlButtons_;
    QPointer<StreamTextInputAdapter> textInput_;

    bool isIMEInputActive_ = false;
    bool isWindowLiveResizing_ = false;
    std::optional<LiveResizeAxis> liveResizeAxis_;
    bool pendingPingAppearanceRefresh_ = false;
    QSizeF dragStartFrameSize_;
    QSize expectedClientSize_;
    bool savesFrame_ = false;
    bool closingByManager_ = false;
    bool closed_ = false;
    bool isFramed_ = false;
    bool isPlacingAgain_ = false;
    std::function<void()> pendingPlacement_;
    WindowChrome pendingPlacementChrome_; // what the kept placement was made with
    QTimer* liveResizeTimer_ = nullptr;
    QTimer* frameSaveTimer_ = nullptr;

    NotificationCenter::Token aspectRatioObserver_;
    WindowManager* manager_ = nullptr;
};

} // namespace qel
