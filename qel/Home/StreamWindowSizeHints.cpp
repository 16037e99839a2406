/*
 * Reads the window's size hints over Qt's own XCB connection, changes the aspect and base-size
 * entries and writes the whole property back. The hint and heldHeight() share one integer
 * fraction, so the height predicted here agrees with the ratio given to the window manager. A null
 * connection turns the whole exchange into a no-op.
 */
#include "qel/Home/StreamWindowSizeHints.h"

#include <QGuiApplication>
#include <QWindow>

#include <xcb/xcb.h>
#include <xcb/xcb_icccm.h>

#include <QtGui/qguiapplication_platform.h>

#include <cmath>

namespace qel {

namespace {

// The ratio is the fraction numerator / 4096: a power of two, so that a window manager that
// computes with floating-point ratios gets the same pixels as heldHeight().
constexpr int aspectDenominator = 4096;

int32_t aspectNumerator(double ratio)
{
    // Rounded to the nearest 1/4096: 0.5625 gives exactly 2304, while 16/9 gives 7282 (from
    // 7281.78).
    return static_cast<int32_t>(std::lround(ratio * aspectDenominator));
}

xcb_connection_t* connectionFor(QWindow* window)
{
    const auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    // handle() is tested first because winId() on a window without a native one would create it.
    return x11 && window && window->handle() ? x11->connection() : nullptr;
}

} // namespace

bool StreamWindowSizeHints::isEffective(QWindow* window)
{
    return connectionFor(window) != nullptr;
}

void StreamWindowSizeHints::setAspectRatio(QWindow* window, std::optional<double> ratio, QSize baseSize)
{
    xcb_connection_t* connection = connectionFor(window);
    if (!connection)
        return;
    const auto native = static_cast<xcb_window_t>(window->winId());
    // Keeps what Qt wrote (position, size limits, gravity).
    xcb_size_hints_t hints {};
    if (!xcb_icccm_get_wm_normal_hints_reply(
            connection, xcb_icccm_get_wm_normal_hints(connection, native), &hints, nullptr))
        hints = {};
    if (ratio && *ratio > 0 && std::isfinite(*ratio)) {
        const int32_t numerator = aspectNumerator(*ratio);
        // The same fraction as minimum and maximum leaves no range of ratios.
        xcb_icccm_size_hints_set_aspect(&hints, numerator, aspectDenominator, numerator, aspectDenominator);
        xcb_icccm_size_hints_set_base_size(&hints, baseSize.width(), baseSize.height());
    } else {
        hints.flags &= ~uint32_t(XCB_ICCCM_SIZE_HINT_P_ASPECT | XCB_ICCCM_SIZE_HINT_BASE_SIZE);
    }
    xcb_icccm_set_wm_normal_hints(connection, native, &hints);
    // XCB buffers requests; the flush sends this one now.
    xcb_flush(connection);
}

int StreamWindowSizeHints::heldHeight(int width, double ratio)
{
    const int32_t numerator = aspectNumerator(ratio);
    if (numerator <= 0 || width <= 0)
        return 0;
    // Widened to 64 bits before the multiplication, which could overflow an int. The division
    // rounds down: width 400 at 0.5625 gives 1638400 / 2304 = 711.
    return static_cast<int>(static_cast<int64_t>(width) * aspectDenominator / numerator);
}

} // namespace qel
