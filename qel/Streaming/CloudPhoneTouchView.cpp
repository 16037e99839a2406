/*
 * Mouse events and simulated calls each update their own record of fingers down, and
 * currentTouches() merges both into one list that is sent after a change. A begin opens the first
 * touch and an end closes the last; in between, a finger is lifted by leaving it out of the next
 * list. leftDown_ remembers the button, while sendMove_ decides whether mouse points are taken.
 * The delegate is held weakly, and sends do nothing once it is gone.
 */
#include "qel/Streaming/CloudPhoneTouchView.h"

#include "qel/Platform/Diagnostics.h"
#include "qel/Streaming/TouchGeometry.h"

#include <QMouseEvent>

namespace qel {

namespace {

constexpr int firstSimulatedIndex = 1;
constexpr int lastSimulatedIndex = 9;

} // namespace

CloudPhoneTouchView::CloudPhoneTouchView(QWidget* parent)
    : QWidget(parent)
{
    // Moves without a button arrive too; mouseMoved drops them while sendMove_ is off.
    setMouseTracking(true);
}

void CloudPhoneTouchView::setRotationDegrees(double degrees)
{
    // Nothing is sent here: the stored points are unrotated, so the new angle takes effect with
    // the next list.
    const bool changed = degrees != rotationDegrees_;
    rotationDegrees_ = degrees;
    if (changed)
        Diagnostics::line(QStringLiteral("🔄 CloudPhoneTouchView 旋转角度更新: %1°").arg(degrees));
}

QJTouchObc CloudPhoneTouchView::makeTouch(const QPointF& point, int index) const
{
    return TouchGeometry::touch(point, QSizeF(size()), rotationDegrees_, shouldFlipY, index);
}

QList<QJTouchObc> CloudPhoneTouchView::currentTouches() const
{
    QList<QJTouchObc> touches;
    // The mouse comes first, then the simulated touches in rising index order, as QMap iterates by
    // key.
    if (mouseTouchPoint_)
        touches.append(makeTouch(*mouseTouchPoint_, 0));
    for (auto it = simulatedTouches_.cbegin(); it != simulatedTouches_.cend(); ++it)
        touches.append(makeTouch(it.value(), it.key()));
    return touches;
}

void CloudPhoneTouchView::sendBegin()
{
    if (auto target = delegate.lock())
        target->touchBegin();
}

void CloudPhoneTouchView::sendMove(const QList<QJTouchObc>& touches)
{
    if (auto target = delegate.lock())
        target->touchMove(touches);
}

void CloudPhoneTouchView::sendEnd()
{
    if (auto target = delegate.lock())
        target->touchEnd();
}

void CloudPhoneTouchView::sendCurrentTouchesOrEnd()
{
    if (isTouching())
        sendMove(currentTouches());
    else
        sendEnd();
}

// Only for when no finger is down, because the end closes every touch.
void CloudPhoneTouchView::tapAlone(const QPointF& point)
{
    sendBegin();
    sendMove({ makeTouch(point, 0) });
    sendEnd();
}

void CloudPhoneTouchView::simulateTap(const QPointF& point)
{
    if (!isTouching()) {
        tapAlone(point);
        return;
    }
    // Takes the lowest free index: with 1 and 2 held the tap becomes 3, and the device gets 1, 2,
    // 3 and then 1, 2.
    std::optional<int> free;
    for (int index = firstSimulatedIndex; index <= lastSimulatedIndex && !free; ++index) {
        if (!simulatedTouches_.contains(index))
            free = index;
    }
    if (!free) {
        // Every simulated finger is down: a lone tap would end them all on the device. The
        // mouse's index serves when the mouse is up; with ten fingers down the tap is dropped.
        if (mouseTouchPoint_)
            return;
        // Index 0 is borrowed for one list without setting mouseTouchPoint_; with 1 to 9 held, ten
        // touches go out, then nine.
        QList<QJTouchObc> touches = currentTouches();
        touches.prepend(makeTouch(point, 0));
        sendMove(touches);
        sendMove(currentTouches());
        return;
    }
    simulatedTouches_.insert(*free, point);
    sendMove(currentTouches());
    simulatedTouches_.remove(*free);
    sendMove(currentTouches());
}

void CloudPhoneTouchView::simulateTouchDown(int index, const QPointF& point)
{
    // Read before the insert, which would make isTouching() true and suppress the begin.
    const bool wasTouching = isTouching();
    simulatedTouches_.insert(index, point);
    if (!wasTouching)
        sendBegin();
    sendMove(currentTouches());
}

void CloudPhoneTouchView::simulateTouchMove(int index, const QPointF& point)
{
    // Inserting an unknown index would add a finger that never went down.
    if (!simulatedTouches_.contains(index))
        return;
    simulatedTouches_.insert(index, point);
    sendMove(currentTouches());
}

void CloudPhoneTouchView::simulateTouchUp(int index, const QPointF& point)
{
    if (!simulatedTouches_.contains(index))
        return;
    // The final position is sent while the finger is still listed, then the finger is dropped.
    simulatedTouches_.insert(index, point);
    sendMove(currentTouches());
    simulatedTouches_.remove(index);
    sendCurrentTouchesOrEnd();
}

void CloudPhoneTouchView::cancelSimulatedTouches()
{
    if (simulatedTouches_.isEmpty())
        return;
    simulatedTouches_.clear();
    sendCurrentTouchesOrEnd();
}

void CloudPhoneTouchView::mouseDown(const QPointF& point)
{
    // No second begin is sent when the mouse touch or a simulated finger has already opened the
    // sequence.
    if (!mouseTouchPoint_) {
        leftDown_ = true;
        sendMove_ = true;
        if (simulatedTouches_.isEmpty())
            sendBegin();
    } else {
        leftDown_ = true;
        sendMove_ = true;
    }
    // Needs sendMove_ already on, or the press would be neither stored nor sent.
    mouseMoved(point);
}

void CloudPhoneTouchView::mouseDragged(const QPointF& point)
{
    mouseMoved(point);
}

void CloudPhoneTouchView::mouseMoved(const QPointF& point)
{
    if (!sendMove_)
        return;
    mouseTouchPoint_ = point;
    sendMove(currentTouches());
}

void CloudPhoneTouchView::mouseUp(const QPointF& point)
{
    // Comes before sendMove_ is cleared, so a release inside still sends its point; after an exit
    // the last point inside stands.
    mouseMoved(point);
    leftDown_ = false;
    sendMove_ = false;
    mouseTouchPoint_.reset();
    sendCurrentTouchesOrEnd();
}

void CloudPhoneTouchView::mouseEntered()
{
    if (leftDown_)
        sendMove_ = true;
}

void CloudPhoneTouchView::mouseExited()
{
    // The stored point stays, so a held finger remains down at its last place and still appears in
    // lists sent for simulated touches.
    sendMove_ = false;
}

QPointF CloudPhoneTouchView::viewPoint(const QPointF& widgetPoint) const
{
    return TouchGeometry::fromWidget(widgetPoint, height());
}

void CloudPhoneTouchView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    pointerInside_ = true;
    mouseDown(viewPoint(event->position()));
}

void CloudPhoneTouchView::mouseMoveEvent(QMouseEvent* event)
{
    const QPointF position = event->position();
    if (leftDown_) {
        // The position is rounded first: in a view 100 wide, x = 99.6 becomes 100 and counts as
        // outside, since the rectangle ends at 99.
        const bool inside = rect().contains(position.toPoint());
        // The crossing is handled before the drag, so the first point back inside is sent and the
        // first one outside is dropped.
        if (inside != pointerInside_) {
            pointerInside_ = inside;
            if (inside)
                mouseEntered();
            else
                mouseExited();
        }
        mouseDragged(viewPoint(position));
        return;
    }
    mouseMoved(viewPoint(position));
}

void CloudPhoneTouchView::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !leftDown_) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    mouseUp(viewPoint(event->position()));
}

void CloudPhoneTouchView::enterEvent(QEnterEvent* event)
{
    pointerInside_ = true;
    mouseEntered();
    QWidget::enterEvent(event);
}

void CloudPhoneTouchView::leaveEvent(QEvent* event)
{
    // With the button held, mouseMoveEvent detects the exit from the position instead.
    if (!leftDown_) {
        pointerInside_ = false;
        mouseExited();
    }
    QWidget::leaveEvent(event);
}

} // namespace qel
