#pragma once

class QMainWindow;
class QWidget;

namespace qel {

class CloudPhoneCommunicator;
class KeyMappingInputController;

// What the key-mapping editor needs of its stream window. Main thread only.
class KeyMappingEditorHost {
public:
    virtual ~KeyMappingEditorHost() = default;

    virtual int deviceID() const = 0;
    // The window the edit popover and the dialogs open over; the layout of its central widget
    // settles before the markers are placed.
    virtual QMainWindow* window() const = 0;
    // The view that hosts the stream's player view; the marker overlay lies in it.
    virtual QWidget* mainView() const = 0;
    // The column beside the stream that takes the panel's content; the editor sets its width
    // and shows or hides it.
    virtual QWidget* keyMappingPanel() const = 0;
    // The device's player view and its foreground game.
    virtual CloudPhoneCommunicator& communicator() const = 0;
    // The window's key-mapped input: a deleted mapping's taps stop and its finger lifts.
    virtual KeyMappingInputController& keyMappingInput() = 0;
    // Stops the tap timers and mouse look and lifts the move fingers.
    virtual void endKeyMappingInput() = 0;
    // Releases every held key-mapped input and ends a capture in progress, as when the window
    // loses the keys.
    virtual void releaseHeldKeyMappingInput() = 0;
    // The keys reach key mapping, or a capture, again: the stream takes the keyboard.
    virtual void activateInputContext() = 0;
    // The panel has opened or closed: the window's key-mapping button follows, and the window
    // makes room for the panel or gives it back.
    virtual void fitToKeyMappingPanel(bool visible) = 0;
};

} // namespace qel
