#include "qel/Home/AspectRatioWindowController.h"

#include "qel/Home/StreamWindowSizeHints.h"

#include <QCursor>
#include <QGuiApplication>
#include <QLayout>
#include <QMainWindow>
#include <QScreen>
#include <QToolBar>
#include <QToolButton>

#include <cmath>

namespace qel {

namespace {

double primaryFlipY()
{
    const QScreen* primary = QGuiApplication::primaryScreen();
    return primary ? WindowFrameConverter::flipYForPrimaryScreen(primary->geometry()) : 0;
}

} // namespace

WindowFrameConverter AspectRatioWindowController::frameConverter() const
{
    WindowChrome chrome;
    const QRect client = window_->geometry();
    const QRect frame = window_->frameGeometry();
    chrome.titleBarHeight = client.y() - frame.y();
    chrome.leftBorder = client.x() - frame.x();
    chrome.rightBorder = (frame.x() + frame.width()) - (client.x() + client.width());
    chrome.bottomBorder = (frame.y() + frame.height()) - (client.y() + client.height());
    const QWidget* content = window_->centralWidget();
    if (window_->isVisible() && content && content->height() > 0) {
        chrome.toolbarHeight = client.height() - content->height();
    } else {
        // Not laid out yet: the toolbars above the content.
        for (const QToolBar* toolbar : window_->findChildren<QToolBar*>(Qt::FindDirectChildrenOnly))
            if (!toolbar->isHidden() && window_->toolBarArea(toolbar) == Qt::TopToolBarArea)
                chrome.toolbarHeight += toolbar->sizeHint().height();
    }
    return WindowFrameConverter(chrome, primaryFlipY());
}

StreamWindowGeometry AspectRatioWindowController::geometry() const
{
    return StreamWindowGeometry(
        frameConverter(), viewModel_.currentAspectRatio, viewModel_.isLandscape, isKeyMappingPanelVisible());
}

QSizeF AspectRatioWindowController::currentVideoSize() const
{
    const WindowFrameConverter converter = frameConverter();
    std::optional<QSizeF> mainViewSize;
    // A hidden window is not laid out: its views' sizes are not the window's yet.
    if (window_->isVisible() && mainView_ && mainView_->width() > 0 && mainView_->height() > 0)
        mainViewSize = QSizeF(mainView_->size());
    const QSizeF content = converter.contentSizeForFrame(ruleFrame().size());
    return geometry().currentVideoSize(mainViewSize, content);
}

void AspectRatioWindowController::applyAspectRatioToWindow()
{
    const QSizeF content = frameConverter().contentSizeForFrame(ruleFrame().size());
    applyResize(geometry().aspectRatioResize(content));
}

std::optional<LiveResizeAxis> AspectRatioWindowController::liveResizeAxisAtMouse() const
{
    const QRect frame = window_->frameGeometry();
    const QPoint pointer = QCursor::pos();
    const QPointF inWindow(pointer.x() - frame.x(), frame.height() - (pointer.y() - frame.y()));
    return StreamWindowGeometry::liveResizeAxisAtPoint(inWindow, QSizeF(frame.size()));
}

QSizeF AspectRatioWindowController::liveResizeSize(QSizeF proposed, QSizeF current)
{
    return geometry().liveResizeSize(proposed, current, liveResizeAxis_);
}

QSizeF AspectRatioWindowController::tilingFrameSize(double width, std::optional<double> maxHeight) const
{
    return heldFrameSize(geometry().tilingFrameSize(width, maxHeight));
}

bool AspectRatioWindowController::isLandscapeRotation(double degrees)
{
    return StreamWindowGeometry::isLandscapeRotation(degrees);
}

void AspectRatioWindowController::applyDeviceRotation(int rotation)
{
    const double degrees = StreamWindowGeometry::degreesForRotationValue(rotation);
    const bool landscape = isLandscapeRotation(degrees);
    switch (
        StreamWindowGeometry::rotationChange(viewModel_.isLandscape, viewModel_.currentRotation, landscape, degrees)) {
    case RotationChange::none:
        return;
    case RotationChange::rotateKeepingSize:
        // A half turn within one orientation: the picture turns, the window keeps its size.
        viewModel_.currentRotation = degrees;
        rotatePlayerView(degrees);
        return;
    case RotationChange::rotateAndRefit:
        setRotation(landscape, true, degrees);
        return;
    }
}

void AspectRatioWindowController::setRotation(bool isLandscape, bool rotateView, double degrees)
{
    if (isLandscape == viewModel_.isLandscape && degrees == viewModel_.currentRotation)
        return;
    const QSizeF previous = currentVideoSize();
    viewModel_.isLandscape = isLandscape;
    viewModel_.currentRotation = degrees;
    if (rotateView)
        rotatePlayerView(degrees);
    fitWindowToRotation(previous);
}

void AspectRatioWindowController::fitWindowToRotation(QSizeF previousVideoSize)
{
    const StreamWindowResize fit = geometry().rotationFit(previousVideoSize);
    viewModel_.currentAspectRatio = fit.aspectRatio;
    applyResize(fit);
    scheduleKeyMappingOverlayRefresh();
}

QRectF AspectRatioWindowController::ruleFrame() const
{
    return frameConverter().ruleFrameForClientGeometry(window_->geometry());
}

void AspectRatioWindowController::setRuleFrame(const QRectF& frame, QSizeF minimumFrameSize)
{
    if (!isPlacingAgain_)
        pendingPlacement_ = {};
    applyClientGeometry(
        frameConverter().clientGeometryForRuleFrame(QRectF(frame.topLeft(), heldFrameSize(frame.size()))),
        minimumFrameSize);
}

void AspectRatioWindowController::fitToKeyMappingPanel(bool visible)
{
    const QRectF frame = ruleFrame();
    if (QToolButton* button = controlButtons_->button(ControlButtonID::keyboardMapping)) {
        button->setCheckable(true);
        button->setChecked(visible);
    }
    // A maximized or full-screen window keeps the size the window system gave it: the panel
    // takes its width from the video area.
    if (isSizedBySystem()) {
        window_->setMinimumSize(frameConverter().minimumClientSize(geometry().minimumFrameSize()));
        applySizeHints();
        return;
    }
    // The window grows or shrinks by the panel, keeping its origin and the video's size.
    const double change
        = visible ? StreamWindowGeometry::keyMappingPanelWidth : -StreamWindowGeometry::keyMappingPanelWidth;
    setRuleFrame(
        QRectF(frame.topLeft(), QSizeF(frame.width() + change, frame.height())), geometry().minimumFrameSize());
}

void AspectRatioWindowController::applyResize(const StreamWindowResize& resize)
{
    // The target is taken before the minimum changes: raising the minimum may grow the window.
    const QRect target = frameConverter().resizedClientGeometry(window_->geometry(), heldFrameSize(resize.frameSize));
    applyClientGeometry(target, resize.minimumFrameSize);
}

QSizeF AspectRatioWindowController::heldFrameSize(QSizeF frameSize) const
{
    if (!StreamWindowSizeHints::isEffective(window_->windowHandle()))
        return frameSize;
    const WindowFrameConverter converter = frameConverter();
    const StreamWindowGeometry rules = geometry();
    const QSizeF client = converter.clientSizeForFrame(frameSize);
    const QSize base = rules.baseClientSize().toSize();
    const int width = int(std::lround(client.width()));
    const int height = base.height() + StreamWindowSizeHints::heldHeight(width - base.width(), rules.usableRatio());
    // A size off the ratio (a video area held at its minimum width) is no rounding of it.
    if (std::abs(height - client.height()) > 1)
        return frameSize;
    return converter.frameSizeForClient(QSizeF(width, height));
}

void AspectRatioWindowController::applyClientGeometry(const QRect& target, QSizeF minimumFrameSize)
{
    expectedClientSize_ = target.size();
    window_->setMinimumSize(frameConverter().minimumClientSize(minimumFrameSize));
    window_->setGeometry(target);
    if (QWidget* content = window_->centralWidget(); content && content->layout())
        content->layout()->activate();
    // Qt has just written the native window's size hints without the ratio; every change of the
    // ratio, the rotation or the panel comes through here.
    applySizeHints();
}

void AspectRatioWindowController::applySizeHints()
{
    const StreamWindowGeometry rules = geometry();
    // A window whose video area is held off its ratio (at its minimum width) gets none: the
    // window manager would force the ratio on it.
    const std::optional<double> ratio
        = rules.keepsRatio(ruleFrame().size()) ? std::optional(rules.usableRatio()) : std::nullopt;
    StreamWindowSizeHints::setAspectRatio(window_->windowHandle(), ratio, rules.baseClientSize().toSize());
}

} // namespace qel
