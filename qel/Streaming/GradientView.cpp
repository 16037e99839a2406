/*
 * Paints a linear gradient over a widget, usually as a backdrop child kept at its parent's size.
 * applyGradient() finds or creates that child and sets its colours and points, each setter asks
 * for a repaint, and paintEvent() builds the gradient afresh from the current size. An event
 * filter on the parent carries its size changes over.
 */
#include "qel/Streaming/GradientView.h"

#include <QEvent>
#include <QLinearGradient>
#include <QPainter>

namespace qel {

GradientView::GradientView(QWidget* parent)
    : QWidget(parent)
{
}

void GradientView::setColors(const QList<QColor>& colors)
{
    colors_ = colors;
    update();
}

void GradientView::setStartPoint(const QPointF& point)
{
    startPoint_ = point;
    update();
}

void GradientView::setEndPoint(const QPointF& point)
{
    endPoint_ = point;
    update();
}

void GradientView::followSuperview()
{
    if (QWidget* superview = parentWidget()) {
        // A child gets no event when its parent is resized, so the parent's own events are
        // watched.
        superview->installEventFilter(this);
        setGeometry(superview->rect());
    }
}

bool GradientView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        setGeometry(parentWidget()->rect());
    return QWidget::eventFilter(watched, event);
}

void GradientView::paintEvent(QPaintEvent*)
{
    if (colors_.isEmpty())
        return;
    // Unit points count y upwards; Qt's widgets count it downwards.
    const auto toWidget
        = [this](const QPointF& unit) { return QPointF(unit.x() * width(), (1.0 - unit.y()) * height()); };
    // In a 200 by 100 widget, unit (0, 0) becomes (0, 100) and (1, 1) becomes (200, 0), so the
    // default points run from bottom left to top right.
    QLinearGradient gradient(toWidget(startPoint_), toWidget(endPoint_));
    // Handled apart, because the spacing below would divide by zero. Three colours fall at 0, 0.5
    // and 1.
    if (colors_.size() == 1) {
        gradient.setColorAt(0, colors_.first());
        gradient.setColorAt(1, colors_.first());
    } else {
        for (qsizetype i = 0; i < colors_.size(); ++i)
            gradient.setColorAt(static_cast<double>(i) / static_cast<double>(colors_.size() - 1), colors_.at(i));
    }
    QPainter(this).fillRect(rect(), gradient);
}

void applyGradient(QWidget* view, const QList<QColor>& colors, const QPointF& startPoint, const QPointF& endPoint)
{
    if (!view)
        return;
    // Reusing the child keeps repeated calls from stacking gradients.
    for (QObject* child : view->children()) {
        if (auto* existing = qobject_cast<GradientView*>(child)) {
            existing->setColors(colors);
            existing->setStartPoint(startPoint);
            existing->setEndPoint(endPoint);
            existing->setGeometry(view->rect());
            return;
        }
    }
    auto* gradient = new GradientView(view);
    gradient->setColors(colors);
    gradient->setStartPoint(startPoint);
    gradient->setEndPoint(endPoint);
    gradient->followSuperview();
    gradient->lower();
    // A child created under a visible parent stays hidden until shown.
    gradient->show();
}

} // namespace qel
