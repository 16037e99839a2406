#pragma once

#include <QColor>
#include <QList>
#include <QPointF>
#include <QWidget>

namespace qel {

// A view that draws a linear gradient over its bounds. The points are in the unit square with
// y up, as layers count them; the colours are spread evenly from start to end.
class GradientView : public QWidget {
    Q_OBJECT

public:
    explicit GradientView(QWidget* parent = nullptr);

    QList<QColor> colors() const { return colors_; }
    void setColors(const QList<QColor>& colors);
    QPointF startPoint() const { return startPoint_; }
    void setStartPoint(const QPointF& point);
    QPointF endPoint() const { return endPoint_; }
    void setEndPoint(const QPointF& point);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    friend void applyGradient(QWidget*, const QList<QColor>&, const QPointF&, const QPointF&);
    void followSuperview();

    QList<QColor> colors_;
    QPointF startPoint_ { 0, 0 };
    QPointF endPoint_ { 1, 1 };
};

// Gives `view` a gradient background: its first GradientView child is updated, or a new one
// is put below every other child, following the view's size.
void applyGradient(QWidget* view, const QList<QColor>& colors, const QPointF& startPoint, const QPointF& endPoint);

} // namespace qel
