#pragma once

#include "qel/Home/StreamTextInputState.h"

#include <QString>

class QKeyEvent;

namespace qel {

// What the stream window does for its text input: decides whether it is the active stream
// window, and passes text, function keys and clipboard text on to its device.
class StreamTextInputTarget {
public:
    virtual ~StreamTextInputTarget() = default;

    virtual bool isActiveStreamWindow() const = 0;
    virtual void sendText(const QString& text) = 0;
    // Pressed and released at once.
    virtual void sendFunctionKey(StreamFunctionKey key) = 0;
    virtual void copyToDevicePasteboard(const QString& text) = 0;

    // Key mapping gets the first say on keys; each returns true when it took the event.
    virtual bool handleKeyMappingKeyDown(const QKeyEvent& event) = 0;
    virtual bool handleKeyMappingKeyUp(const QKeyEvent& event) = 0;
    virtual bool handleKeyMappingFlagsChanged(const QKeyEvent& event) = 0;
    // Losing the keyboard ends every touch that key mapping holds.
    virtual void releaseKeyMappingInput() = 0;
};

} // namespace qel
