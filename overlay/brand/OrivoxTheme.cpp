#include "OrivoxTheme.h"

#include <QGuiApplication>
#include <QScreen>

namespace orivox {

QColor OrivoxTheme::opacified(const QColor& color, double opacity) {
    QColor result = color;
    result.setAlphaF(float(color.alphaF() * opacity));
    return result;
}

double OrivoxTheme::points(double pixels) {
    // What Qt converts a font's point size with (the primary screen's logical DPI).
    const QScreen* screen = QGuiApplication::primaryScreen();
    const double dpi = screen ? screen->logicalDotsPerInchY() : 96;
    return pixels * 72 / (dpi > 0 ? dpi : 96);
}

} // namespace orivox
