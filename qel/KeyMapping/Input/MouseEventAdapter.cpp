#include "qel/KeyMapping/Input/MouseEventAdapter.h"

#include <QCursor>
#include <QEvent>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QWheelEvent>

#include <bit>

namespace qel {

namespace {

using Kind = KeyMappingMouseEvent::Kind;

// The move of a warp lands on the warp's point; a user's move there at that moment is lost.
bool isAt(QPointF position, QPoint point)
{
    return (position - QPointF(point)).manhattanLength() < 1.0;
}

} // namespace

MouseEventAdapter::MouseEventAdapter(QWidget* window, QWidget* streamArea, Handler handler)
    : window_(window)
    , streamArea_(streamArea)
    , handler_(std::move(handler))
{
    window->installEventFilter(this);
    attachToWindowHandle();
}

MouseEventAdapter::~MouseEventAdapter()
{
    // The hidden pointer is the whole application's.
    setPointerCaptured(false);
    if (window_)
        window_->removeEventFilter(this);
    if (handle_)
        handle_->removeEventFilter(this);
}

int MouseEventAdapter::buttonNumber(Qt::MouseButton button)
{
    return std::countr_zero(static_cast<unsigned>(button));
}

void MouseEventAdapter::attachToWindowHandle()
{
    QWindow* handle = window_ ? window_->windowHandle() : nullptr;
    if (handle == handle_)
        return;
    if (handle_)
        handle_->removeEventFilter(this);
    handle_ = handle;
    if (handle_)
        handle_->installEventFilter(this);
}

bool MouseEventAdapter::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == window_) {
        // Qt makes the native window when the widget is first shown, and a new one when its
        // flags change (staying on top).
        if (event->type() == QEvent::Show || event->type() == QEvent::WinIdChange)
            attachToWindowHandle();
        return false;
    }
    if (watched != handle_ || !handle_)
        return false;
    switch (event->type()) {
    case QEvent::MouseButtonPress:
        return mousePress(static_cast<const QMouseEvent&>(*event));
    case QEvent::MouseButtonDblClick:
        // The second press of a double click arrives as a press first; the double click
        // follows it.
        return pressTaken_.value(buttonNumber(static_cast<const QMouseEvent*>(event)->button()), false);
    case QEvent::MouseButtonRelease:
        return mouseRelease(static_cast<const QMouseEvent&>(*event));
    case QEvent::MouseMove:
        return mouseMove(static_cast<const QMouseEvent&>(*event));
    case QEvent::Wheel:
        return wheel(static_cast<const QWheelEvent&>(*event));
    default:
        return false;
    }
}

QPointF MouseEventAdapter::movementTo(QPointF globalPosition)
{
    const QPointF movement = lastGlobalPosition_ ? globalPosition - *lastGlobalPosition_ : QPointF();
    lastGlobalPosition_ = globalPosition;
    return movement;
}

bool MouseEventAdapter::mousePress(const QMouseEvent& event)
{
    const int number = buttonNumber(event.button());
    KeyMappingMouseEvent record;
    record.kind = number == 0 ? Kind::leftDown : (number == 1 ? Kind::rightDown : Kind::otherDown);
    record.buttonNumber = number;
    record.windowPosition = event.position();
    record.movement = movementTo(event.globalPosition());
    const bool taken = handler_(record);
    pressTaken_.insert(number, taken);
    return taken;
}

bool MouseEventAdapter::mouseRelease(const QMouseEvent& event)
{
    const int number = buttonNumber(event.button());
    const std::optional<bool> pressTaken
        = pressTaken_.contains(number) ? std::optional<bool>(pressTaken_.take(number)) : std::nullopt;
    // The widget that had the press gets its release, or its finger would stay down.
    if (pressTaken == false) {
        movementTo(event.globalPosition());
        return false;
    }
    KeyMappingMouseEvent record;
    record.kind = number == 0 ? Kind::leftUp : (number == 1 ? Kind::rightUp : Kind::otherUp);
    record.buttonNumber = number;
    record.windowPosition = event.position();
    record.movement = movementTo(event.globalPosition());
    return handler_(record);
}

bool MouseEventAdapter::mouseMove(const QMouseEvent& event)
{
    if (captured_ && pendingWarp_ && isAt(event.globalPosition(), *pendingWarp_)) {
        pendingWarp_.reset();
        lastGlobalPosition_ = event.globalPosition();
        return true;
    }
    KeyMappingMouseEvent record;
    const Qt::MouseButtons buttons = event.buttons();
    record.kind = buttons & Qt::LeftButton
        ? Kind::leftDragged
        : (buttons & Qt::RightButton ? Kind::rightDragged : (buttons ? Kind::otherDragged : Kind::moved));
    record.windowPosition = event.position();
    record.movement = movementTo(event.globalPosition());
    const bool taken = handler_(record);
    // Moves that arrive before the warp's own still count from where the pointer was; the
    // next warp waits for that one.
    if (captured_ && !pendingWarp_)
        warpToCentre();
    return taken;
}

bool MouseEventAdapter::wheel(const QWheelEvent& event)
{
    KeyMappingMouseEvent record;
    record.kind = Kind::scrollWheel;
    record.windowPosition = event.position();
    record.scrollingDeltaY = event.angleDelta().y() != 0 ? event.angleDelta().y() : event.pixelDelta().y();
    record.isDirectionInvertedFromDevice = event.inverted();
    return handler_(record);
}

void MouseEventAdapter::warpToCentre()
{
    if (!streamArea_)
        return;
    const QPoint centre = streamArea_->mapToGlobal(streamArea_->rect().center());
    if (lastGlobalPosition_ && isAt(*lastGlobalPosition_, centre))
        return;
    pendingWarp_ = centre;
    QCursor::setPos(streamArea_->screen(), centre);
}

void MouseEventAdapter::setPointerCaptured(bool captured)
{
    if (captured == captured_)
        return;
    captured_ = captured;
    if (captured) {
        pointerBeforeCapture_ = QCursor::pos();
        lastGlobalPosition_ = QPointF(pointerBeforeCapture_);
        QGuiApplication::setOverrideCursor(QCursor(Qt::BlankCursor));
        // The native window's grab, not a widget's: a press that went to a widget still gets its
        // release there.
        if (handle_)
            handle_->setMouseGrabEnabled(true);
        warpToCentre();
        return;
    }
    if (handle_)
        handle_->setMouseGrabEnabled(false);
    QGuiApplication::restoreOverrideCursor();
    pendingWarp_.reset();
    lastGlobalPosition_ = QPointF(pointerBeforeCapture_);
    QCursor::setPos(pointerBeforeCapture_);
}

} // namespace qel
