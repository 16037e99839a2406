#pragma once

#include <QWidget>

namespace qel {

// The launch screen's logo. The application has no icon image, so it is the plain app symbol (a
// filled rounded square), drawn at paint time so that it is sharp at every device pixel ratio,
// with its drop shadow inside the view's bounds. Scale and opacity animate its appearance.
class LaunchLogoView : public QWidget {
    Q_OBJECT
    Q_PROPERTY(qreal scale READ scale WRITE setScale)
    Q_PROPERTY(qreal opacity READ opacity WRITE setOpacity)
public:
    static constexpr int shadowRadius = 15;
    static constexpr int shadowOffset = 5; // downwards

    explicit LaunchLogoView(QWidget* parent = nullptr);

    // Places the logo square; the view takes the square and room for the shadow around it.
    void setLogoRect(const QRect& logo);
    QRect logoRect() const;

    qreal scale() const { return scale_; }
    void setScale(qreal scale);
    qreal opacity() const { return opacity_; }
    void setOpacity(qreal opacity);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    qreal scale_ = 1.0;
    qreal opacity_ = 1.0;
};

} // namespace qel
