#pragma once

#include "qel/Services/SettingsManager.h"

#include <QList>
#include <QRect>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <optional>

namespace qel {

// Where a new stream window goes, by the setting "cloundphone-position-centre" (lower-cased):
// "off" cascades from the last visible stream window, "remember" restores the frame saved for
// the device, anything else (the default "on" included) centres. All rectangles are rule
// frames (see WindowFrameConverter; screen areas from QScreen::availableGeometry()).
enum class WindowPlacementMode { cascade, remember, centre };

struct WindowPlacementInput {
    QSizeF frameSize; // the new window's own frame size
    std::optional<QRectF> referenceFrame; // cascade: the last visible registered window
    std::optional<QRectF> referenceScreenArea; // its screen's area, else the main screen's; none: unconstrained
    std::optional<QRectF> savedFrame; // remember: the frame saved for the device, when readable
    QList<QRectF> screenAreas; // every screen's area in the system's order
    QRectF centringArea; // the area a centred window is centred in
};

struct WindowPlacement {
    QRectF frame;
    bool savesFrame = false; // only "remember" saves the frame (on move, resize and close)
};

namespace WindowPlacementRules {

inline constexpr double cascadeOffsetX = 36; // to the right
inline constexpr double cascadeOffsetY = -56; // downwards (rule frames grow upwards)

WindowPlacementMode mode(const std::optional<QString>& setting);
WindowPlacement place(WindowPlacementMode mode, const WindowPlacementInput& input);

// Centred in the area and kept inside it (constrainedToArea).
QRectF centred(QSizeF frameSize, const QRectF& area);
// The whole frame, title bar included, moved into the area: its height limited to the area's,
// the width kept (a frame wider than the area starts at the area's left edge).
QRectF constrainedToArea(const QRectF& frame, const QRectF& area);

} // namespace WindowPlacementRules

// A window's saved frame: the setting "cloudphone-window-" + the device id in decimal holds
// the Qt frame geometry (outer frame, virtual-desktop coordinates, y down) as four decimal
// integers "x y width height" separated by single blanks. A text that is not exactly four
// integers with a positive width and height reads as nothing saved.
namespace WindowFrameStore {

QString settingKey(int deviceID);
QString format(const QRect& frame);
std::optional<QRect> parse(const QString& text);
void save(SettingsManager& settings, int deviceID, const QRect& frame);
std::optional<QRect> load(const SettingsManager& settings, int deviceID);

} // namespace WindowFrameStore

} // namespace qel
