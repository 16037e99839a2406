#pragma once

#include "qel/Home/StreamTextInputState.h"

#include <QObject>
#include <QPointer>
#include <QWidget>

class QInputMethodEvent;
class QInputMethodQueryEvent;
class QKeyEvent;

namespace qel {

class StreamTextInputTarget;

// Gives a stream window's keyboard widget its text input: key presses go through the key
// router, input-method compositions become marked text and commits inserted text, input-method
// queries place the candidate list, and the resulting actions go to the target. It filters the
// widget's events, so Tab reaches it instead of moving the focus. Main thread.
class StreamTextInputAdapter : public QObject {
public:
    // `target` must outlive the adapter; the adapter lives as long as `host` at most.
    StreamTextInputAdapter(QWidget* host, int deviceID, StreamTextInputTarget& target);

    const StreamTextInputState& state() const { return state_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool keyPress(QKeyEvent& event);
    bool keyRelease(QKeyEvent& event);
    void shortcutOverride(QKeyEvent& event);
    void inputMethod(const QInputMethodEvent& event);
    void inputMethodQuery(QInputMethodQueryEvent& event);
    void focusIn();
    void focusOut();
    void apply(const StreamTextInputActions& actions);

    QPointer<QWidget> host_;
    int deviceID_;
    StreamTextInputTarget& target_;
    StreamTextInputState state_;
};

} // namespace qel
