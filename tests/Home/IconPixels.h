#pragma once

#include <QColor>
#include <QIcon>
#include <QImage>

namespace qel::test {

// How many fully opaque pixels the icon has at 40 × 40, and whether all of them are `colour`.
struct IconPixels {
    int opaque = 0;
    bool allOfColour = true;

    static IconPixels of(const QIcon& icon, const QColor& colour)
    {
        IconPixels pixels;
        const QImage image = icon.pixmap(QSize(40, 40)).toImage();
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QColor pixel = image.pixelColor(x, y);
                if (pixel.alpha() != 255)
                    continue;
                ++pixels.opaque;
                pixels.allOfColour = pixels.allOfColour && pixel.rgb() == colour.rgb();
            }
        return pixels;
    }
};

} // namespace qel::test
