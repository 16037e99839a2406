#pragma once

#include <QColor>
#include <QFont>

namespace qel {

// The colours and fonts of the key-mapping panel, popover and markers: the desktop's nearest
// equivalents of the system's own. Sizes are in pixels (one point each).
namespace KeyMappingStyle {

inline const QColor systemBlue { 0, 122, 255 };
inline const QColor systemRed { 255, 59, 48 };
inline const QColor systemYellow { 255, 204, 0 };
// A grey of the given white level (0 black, 1 white) and opacity.
QColor white(double level, double alpha = 1);
// The secondary text colour of the application's palette.
QColor secondaryLabelColour();
// The primary text colour of the application's palette.
QColor labelColour();
QFont systemFont(int pixelSize, QFont::Weight weight = QFont::Normal);
QFont boldSystemFont(int pixelSize);
// A colour as a style-sheet value.
QString css(const QColor& colour);

} // namespace KeyMappingStyle

} // namespace qel
