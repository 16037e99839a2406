/*
 * Works out a placement from the window's size, its frame margins and the screen's available area,
 * then resizes and moves the window. The margins can change when the window manager adds its
 * frame, so a helper owned by the window waits for the first exposure, compares the margins with
 * those last used and fits again if they differ.
 */
#include "qel/Platform/WindowCentring.h"

#include <QEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include <algorithm>

namespace qel {

namespace {

// The margins are the gaps between the outer and the client rectangle, all zero while no frame is
// known.
QMargins frameMargins(const QWidget& window)
{
    const QRect frame = window.frameGeometry();
    const QRect client = window.geometry();
    return { client.left() - frame.left(), client.top() - frame.top(), frame.right() - client.right(),
        frame.bottom() - client.bottom() };
}

void fit(QWidget* window)
{
    QScreen* screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QMargins frame = frameMargins(*window);
    const QRect placed
        = fittedClientGeometry(window->size(), window->minimumSize(), frame, screen->availableGeometry());
    if (placed.size() != window->size())
        window->resize(placed.size());
    // Qt places a top-level window by its frame.
    window->move(placed.topLeft() - QPoint(frame.left(), frame.top()));
}

// Fits the window again when its frame, once the window manager has made it, differs from the
// one it was fitted with; gone after the window's first exposure.
class FramedRefit : public QObject {
public:
    static constexpr const char* name = "qel-framed-refit";

    explicit FramedRefit(QWidget* window)
        : QObject(window)
        , window_(window)
        , fittedWith_(frameMargins(*window))
    {
        // The name lets centreOnScreen() find this helper among the window's children.
        setObjectName(QLatin1String(name));
        window->installEventFilter(this);
        watchHandle();
    }

    void fitted() { fittedWith_ = frameMargins(*window_); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // The native window may not exist when the helper is made; showing the widget creates it,
        // so the handle is looked for again here.
        if (watched == window_ && event->type() == QEvent::Show)
            watchHandle();
        else if (watched == handle_ && event->type() == QEvent::Expose && handle_->isExposed()) {
            if (frameMargins(*window_) != fittedWith_)
                fit(window_);
            // The first exposure ends the watch whether or not a refit was needed. Deletion is
            // deferred because this object is still handling the event.
            window_->removeEventFilter(this);
            handle_->removeEventFilter(this);
            deleteLater();
        }
        return false;
    }

private:
    void watchHandle()
    {
        if (handle_ || !window_->windowHandle())
            return;
        handle_ = window_->windowHandle();
        handle_->installEventFilter(this);
    }

    QWidget* window_;
    QPointer<QWindow> handle_;
    QMargins fittedWith_;
};

} // namespace

QRect fittedClientGeometry(QSize clientSize, QSize minimumSize, const QMargins& frame, const QRect& area)
{
    // The minimum is applied last, so it wins over the area. With a 30-pixel title bar, a 1000x900
    // client in a 1920x800 area at the origin becomes 1000x770; its frame lands at (460, 0) and
    // the client at (460, 30).
    const QSize size = clientSize.boundedTo(area.size().shrunkBy(frame)).expandedTo(minimumSize);
    QRect outer(QPoint(), size.grownBy(frame));
    outer.moveCenter(area.center());
    // A frame larger than the area starts at its top-left corner: the title bar stays reachable.
    outer.moveTopLeft(QPoint(std::max(outer.left(), area.left()), std::max(outer.top(), area.top())));
    return QRect(outer.topLeft() + QPoint(frame.left(), frame.top()), size);
}

void centreOnScreen(QWidget* window)
{
    fit(window);
    // A helper found here already watches the window, so it only records the new margins; a second
    // one would duplicate the filters.
    auto* refit = window->findChild<FramedRefit*>(QLatin1String(FramedRefit::name), Qt::FindDirectChildrenOnly);
    if (refit)
        refit->fitted();
    else if (!window->windowHandle() || !window->windowHandle()->isExposed())
        new FramedRefit(window);
}

} // namespace qel
