#pragma once

class QWidget;

namespace qel {

class CloudPhoneCommunicator;

// What key-mapped input needs of its stream window. Main thread only.
class KeyMappingInputHost {
public:
    virtual ~KeyMappingInputHost() = default;

    virtual int deviceID() const = 0;
    // The window's device is the active device: its keys and mouse reach the phone.
    virtual bool isActiveInputWindow() const = 0;
    // The phone's own input method takes the keys.
    virtual bool isIMEInputActive() const = 0;
    // The editor panel is open: keys and mouse belong to its controls.
    virtual bool isKeyMappingPanelVisible() const = 0;
    // The view that normalized points are placed in while the stream has no player (they then
    // reach no phone): the marker overlay when there is one, else mainView. With a player they
    // are placed on its touch view, which lies on the picture.
    virtual QWidget* placementView() const = 0;
    // The view that hosts the stream's player view.
    virtual QWidget* mainView() const = 0;
    // Where the simulated touches go, and the device's player view.
    virtual CloudPhoneCommunicator& communicator() const = 0;
    // Mouse look: the pointer hidden and held in place while captured; shown and free again
    // when not.
    virtual void setPointerCaptured(bool captured) = 0;
};

} // namespace qel
