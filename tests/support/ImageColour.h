// Pictures in the widget suites: whether a drawn icon shows in a grab of the screen or a widget.
#ifndef DEM_TESTS_IMAGECOLOUR_H
#define DEM_TESTS_IMAGECOLOUR_H

#include <QtGui/QColor>
#include <QtGui/QImage>

// True when the picture holds a pixel close to the colour (each channel within 8).
inline bool HasColour(const QImage& image, const QColor& colour)
{
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor p = image.pixelColor(x, y);
            if (qAbs(p.red() - colour.red()) < 8 && qAbs(p.green() - colour.green()) < 8
                && qAbs(p.blue() - colour.blue()) < 8)
                return true;
        }
    }
    return false;
}

#endif
