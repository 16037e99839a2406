#pragma once

#include <QObject>
#include <QPointF>
#include <QRectF>
#include <QString>

class QWidget;

namespace qel {

// What a layer-backed view keeps for its layer, as data: Qt widgets have no layer, so the
// views that honour a rotation read it from here when they lay out and paint. Owned by its
// widget (a child object).
class ViewLayer : public QObject {
    Q_OBJECT

public:
    // The widget's layer; none unless `create` (which makes the widget layer-backed).
    static ViewLayer* of(QWidget* view, bool create = false);

    QPointF anchorPoint() const { return anchorPoint_; }
    void setAnchorPoint(const QPointF& point) { anchorPoint_ = point; }
    // In the superview's coordinates, where the anchor point sits.
    QPointF position() const { return position_; }
    void setPosition(const QPointF& point) { position_ = point; }
    // The transform: a rotation about the z axis, in degrees (0 is the identity).
    double rotationDegrees() const { return rotationDegrees_; }
    void setRotationDegrees(double degrees) { rotationDegrees_ = degrees; }
    bool isIdentity() const { return rotationDegrees_ == 0; }
    QString transformDescription() const;

    bool isAnchorPointSet = false;

private:
    explicit ViewLayer(QWidget* view);

    QPointF anchorPoint_;
    QPointF position_;
    double rotationDegrees_ = 0;
};

// The layer's anchor point becomes its centre without moving the view.
void ensureAnchorPoint(QWidget* view);
// The layer's transform becomes a rotation by `degrees` about the view's centre; it replaces
// any earlier rotation. Widgets draw the end state: nothing is animated here.
void rotateAroundCenter(QWidget* view, double degrees, bool animated, double duration);
void resetRotation(QWidget* view, bool animated, double duration);

} // namespace qel
