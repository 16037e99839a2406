#pragma once

#include "VUDevodi/QJDeviceTouchDelegate.h"

#include <QList>
#include <QMap>
#include <QPointF>
#include <QWidget>

#include <memory>
#include <optional>

namespace qel {

// The transparent input view over a stream's video: the left mouse button (touch index 0)
// and simulated touches (1 to 9) become touch lists for the delegate. Points are kept in the
// view's own coordinates with y up, as they arrive; the flip, the rotation and the
// normalisation are applied whenever a list is built. Main thread only.
class CloudPhoneTouchView : public QWidget {
    Q_OBJECT

public:
    explicit CloudPhoneTouchView(QWidget* parent = nullptr);

    std::weak_ptr<QJDeviceTouchDelegate> delegate;
    bool shouldFlipY = true;

    double rotationDegrees() const { return rotationDegrees_; }
    void setRotationDegrees(double degrees);

    QJTouchObc makeTouch(const QPointF& point, int index) const;
    QList<QJTouchObc> currentTouches() const;

    // Points in view coordinates, y up.
    void simulateTap(const QPointF& point);
    void simulateTouchDown(int index, const QPointF& point);
    void simulateTouchMove(int index, const QPointF& point);
    void simulateTouchUp(int index, const QPointF& point);
    void cancelSimulatedTouches();

    // The mouse touch, with points in view coordinates (y up); the Qt event handlers below
    // convert their positions and call these.
    void mouseDown(const QPointF& point);
    void mouseDragged(const QPointF& point);
    void mouseMoved(const QPointF& point);
    void mouseUp(const QPointF& point);
    void mouseEntered();
    void mouseExited();

    bool isLeftDown() const { return leftDown_; }
    std::optional<QPointF> mouseTouchPoint() const { return mouseTouchPoint_; }
    // In view coordinates (y up), from a Qt widget position.
    QPointF viewPoint(const QPointF& widgetPoint) const;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    bool isTouching() const { return mouseTouchPoint_.has_value() || !simulatedTouches_.isEmpty(); }
    void sendBegin();
    void sendMove(const QList<QJTouchObc>& touches);
    void sendEnd();
    void sendCurrentTouchesOrEnd();
    void tapAlone(const QPointF& point);

    double rotationDegrees_ = 0;
    bool leftDown_ = false;
    bool sendMove_ = false;
    // While the button is held Qt keeps sending moves from outside: they stand for the view's
    // exits and entries.
    bool pointerInside_ = true;
    std::optional<QPointF> mouseTouchPoint_;
    QMap<int, QPointF> simulatedTouches_;
};

} // namespace qel
