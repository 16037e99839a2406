#pragma once

#include "qel/KeyMapping/Input/KeyMappingMouseEvent.h"

#include <QHash>
#include <QObject>
#include <QPoint>
#include <QPointF>
#include <QPointer>
#include <QWidget>
#include <QWindow>

#include <functional>
#include <optional>

class QMouseEvent;
class QWheelEvent;

namespace qel {

// The mouse edge of one stream window: every mouse and wheel event of the window is offered to
// key mapping before any widget of the window sees it, whatever lies over the stream (the
// touch view, a marker overlay), and is dropped when key mapping takes it. A button's release
// follows its press: when the press went on to the widgets, so does the release, unoffered.
//
// While the pointer is captured (mouse look) it is hidden, the mouse is grabbed to the native
// window and the pointer is put back at the centre of the stream area after each move; the move that
// this warp produces is dropped, so that the movements offered are the user's. Released, the
// pointer shows again where it was. Main thread.
class MouseEventAdapter : public QObject {
public:
    // True when key mapping consumed the event.
    using Handler = std::function<bool(const KeyMappingMouseEvent& event)>;

    // Watches `window`'s native window (also when Qt makes a new one); `streamArea` is where the
    // pointer is held during a capture.
    MouseEventAdapter(QWidget* window, QWidget* streamArea, Handler handler);
    ~MouseEventAdapter() override;

    void setPointerCaptured(bool captured);
    bool isPointerCaptured() const { return captured_; }

    // Qt's button as the platform's button number: 0 left, 1 right, 2 middle, 3 and 4 the side
    // buttons (back, forward), and on.
    static int buttonNumber(Qt::MouseButton button);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void attachToWindowHandle();
    bool mousePress(const QMouseEvent& event);
    bool mouseRelease(const QMouseEvent& event);
    bool mouseMove(const QMouseEvent& event);
    bool wheel(const QWheelEvent& event);
    QPointF movementTo(QPointF globalPosition);
    void warpToCentre();

    QPointer<QWidget> window_;
    QPointer<QWidget> streamArea_;
    QPointer<QWindow> handle_;
    Handler handler_;
    // Per button: whether key mapping took its last press.
    QHash<int, bool> pressTaken_;
    std::optional<QPointF> lastGlobalPosition_;
    bool captured_ = false;
    // Where a warp sent the pointer, until its move arrives.
    std::optional<QPoint> pendingWarp_;
    QPoint pointerBeforeCapture_;
};

} // namespace qel
