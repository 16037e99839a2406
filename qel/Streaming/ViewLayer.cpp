/*
 * Keeps a position, an anchor point and a rotation for a widget in a ViewLayer object attached to
 * it as a child, and writes each change to the diagnostics. rotateAroundCenter() creates the layer
 * when needed, centres its anchor and then sets the angle; resetRotation() works only on an
 * existing layer, sets the angle to zero and checks the anchor again. Both rely on ViewLayer::of()
 * finding the same object every time.
 */
#include "qel/Streaming/ViewLayer.h"

#include "qel/Platform/Diagnostics.h"

#include <QWidget>

#include <cmath>
#include <numbers>

namespace qel {

namespace {

// The constructor sets this name and of() searches by it; if the two differed, each creating call
// would attach another layer.
const QString layerObjectName = QStringLiteral("qel.viewLayer");

QString describe(const QPointF& point)
{
    return QStringLiteral("(%1, %2)").arg(point.x()).arg(point.y());
}

QString describe(const QRectF& rect)
{
    return QStringLiteral("(%1, %2, %3, %4)").arg(rect.x()).arg(rect.y()).arg(rect.width()).arg(rect.height());
}

// Builds text only. 90 degrees gives m12 = 1, m21 = -1, and m11 and m22 of about 0.
QString describeRotation(double degrees)
{
    const double radians = degrees * std::numbers::pi / 180.0;
    const double c = std::cos(radians);
    const double s = std::sin(radians);
    return QStringLiteral("CATransform3D(m11: %1, m12: %2, m21: %3, m22: %4, m33: 1, m44: 1)")
        .arg(c)
        .arg(s)
        .arg(-s)
        .arg(c);
}

QString flag(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

} // namespace

// The view is the parent and so deletes the layer with itself. The position starts at the view's
// top left corner at that moment.
ViewLayer::ViewLayer(QWidget* view)
    : QObject(view)
    , position_(view->geometry().topLeft())
{
    setObjectName(layerObjectName);
}

ViewLayer* ViewLayer::of(QWidget* view, bool create)
{
    if (!view)
        return nullptr;
    // Only direct children count, so a layer belonging to a nested widget is not taken for this
    // view's.
    auto* layer = view->findChild<ViewLayer*>(layerObjectName, Qt::FindDirectChildrenOnly);
    if (!layer && create)
        layer = new ViewLayer(view);
    return layer;
}

QString ViewLayer::transformDescription() const
{
    return describeRotation(rotationDegrees_);
}

void ensureAnchorPoint(QWidget* view)
{
    ViewLayer* layer = ViewLayer::of(view);
    if (!layer)
        return;
    Diagnostics::line(QStringLiteral("🎯🔍 ensureAnchorPoint 调用"));
    Diagnostics::line(QStringLiteral("🎯   当前 anchorPoint: ") + describe(layer->anchorPoint()));
    Diagnostics::line(QStringLiteral("🎯   isAnchorPointSet: ") + flag(layer->isAnchorPointSet));
    const QPointF anchor = layer->anchorPoint();
    // An exact comparison works because 0.5 is stored exactly; once centred, further calls change
    // nothing here.
    if (anchor.x() != 0.5 || anchor.y() != 0.5) {
        const QRectF bounds(QPointF(0, 0), QSizeF(view->size()));
        const QPointF position = layer->position();
        Diagnostics::line(QStringLiteral("🎯📍 旧 position: ") + describe(position));
        Diagnostics::line(QStringLiteral("🎯📍 旧 anchorPoint: ") + describe(anchor));
        Diagnostics::line(QStringLiteral("🎯📍 bounds: ") + describe(bounds));
        // Moving the anchor alone would shift the layer, so the position moves by the same share
        // of the size: with position (10, 20), anchor (0, 0) and size 100 by 200 it becomes (60,
        // 120).
        const QPointF moved(
            position.x() + (0.5 - anchor.x()) * bounds.width(), position.y() + (0.5 - anchor.y()) * bounds.height());
        layer->setAnchorPoint(QPointF(0.5, 0.5));
        layer->setPosition(moved);
        Diagnostics::line(QStringLiteral("🎯📍 新 position: ") + describe(layer->position()));
        Diagnostics::line(QStringLiteral("🎯📍 新 anchorPoint: ") + describe(layer->anchorPoint()));
    } else {
        Diagnostics::line(QStringLiteral("🎯✅ 锚点已经是中心点，跳过"));
    }
    // Set on both paths. In these functions the flag is only logged; the anchor's value decides
    // whether to move it.
    layer->isAnchorPointSet = true;
}

// The angle is passed on as given, not added to the earlier one. The two unnamed parameters have
// no effect.
void rotateAroundCenter(QWidget* view, double degrees, bool, double)
{
    ViewLayer* layer = ViewLayer::of(view, true);
    if (!layer)
        return;
    // Each call stands apart in the output: an empty line before it and after it.
    Diagnostics::line(QString());
    Diagnostics::line(QStringLiteral("🎯🔄 rotateAroundCenter 被调用"));
    Diagnostics::line(QStringLiteral("🎯   输入角度: %1°").arg(degrees));
    // Comes before the new angle, so that the angle applies about the centre.
    ensureAnchorPoint(view);
    // Used for the log line only; the layer is given degrees.
    const double radians = degrees * 3.141592653589793 / 180.0;
    Diagnostics::line(QStringLiteral("🎯   转换后的弧度: %1").arg(radians));
    Diagnostics::line(QStringLiteral("🎯   当前 transform: ") + layer->transformDescription());
    Diagnostics::line(QStringLiteral("🎯   新 transform: ") + describeRotation(degrees));
    layer->setRotationDegrees(degrees);
    Diagnostics::line(QStringLiteral("🎯✅ 旋转完成"));
    Diagnostics::line(QString());
}

void resetRotation(QWidget* view, bool, double)
{
    // A view without a layer has no rotation to undo, so none is created.
    ViewLayer* layer = ViewLayer::of(view);
    if (!layer)
        return;
    Diagnostics::line(QString());
    Diagnostics::line(QStringLiteral("🎯🔙 resetRotation 被调用"));
    Diagnostics::line(QStringLiteral("🎯   当前 transform: ") + layer->transformDescription());
    layer->setRotationDegrees(0);
    Diagnostics::line(QStringLiteral("🎯   重置后 transform: ") + layer->transformDescription());
    Diagnostics::line(QStringLiteral("🎯   保持 isAnchorPointSet: ") + flag(layer->isAnchorPointSet));
    Diagnostics::line(QStringLiteral("🎯   保持 anchorPoint: ") + describe(layer->anchorPoint()));
    // The anchor stays centred after a reset; the anchor and position from before the first
    // rotation are not brought back.
    ensureAnchorPoint(view);
    Diagnostics::line(QStringLiteral("🎯✅ 重置完成"));
    Diagnostics::line(QString());
}

} // namespace qel
