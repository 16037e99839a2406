/*
 * Supplies the editor's colours and fonts, reading the application's palette and font at each
 * call, so that a later call picks up a change of either.
 */
#include "qel/KeyMapping/Editor/KeyMappingStyle.h"

#include <QApplication>
#include <QPalette>

namespace qel::KeyMappingStyle {

QColor white(double level, double alpha)
{
    QColor colour = QColor::fromRgbF(float(level), float(level), float(level));
    colour.setAlphaF(float(alpha));
    return colour;
}

QColor secondaryLabelColour()
{
    QColor colour = QApplication::palette().color(QPalette::WindowText);
    // Half the opacity rather than a fixed grey, so it suits light and dark palettes.
    colour.setAlphaF(0.5f);
    return colour;
}

QColor labelColour()
{
    return QApplication::palette().color(QPalette::WindowText);
}

QFont systemFont(int pixelSize, QFont::Weight weight)
{
    QFont font = QApplication::font();
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    return font;
}

QFont boldSystemFont(int pixelSize)
{
    return systemFont(pixelSize, QFont::Bold);
}

QString css(const QColor& colour)
{
    // The alpha is written as a fraction: opaque systemBlue gives rgba(0, 122, 255, 1.000).
    return QStringLiteral("rgba(%1, %2, %3, %4)")
        .arg(colour.red())
        .arg(colour.green())
        .arg(colour.blue())
        .arg(QString::number(colour.alphaF(), 'f', 3));
}

} // namespace qel::KeyMappingStyle
