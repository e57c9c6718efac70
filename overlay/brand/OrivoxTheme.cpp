#include "OrivoxTheme.h"

#include <QGuiApplication>
#include <QScreen>

namespace orivox {

QColor OrivoxTheme::opacified(const QColor& color, double opacity) {
    QColor result = color;
    result.setAlphaF(float(color.alphaF() * opacity));
    return result;
}

namespace {

// What Qt converts a font's point size with (the primary screen's logical DPI).
double logicalDpi() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    const double dpi = screen ? screen->logicalDotsPerInchY() : 96;
    return dpi > 0 ? dpi : 96;
}

} // namespace

double OrivoxTheme::points(double pixels) {
    return pixels * 72 / logicalDpi();
}

double OrivoxTheme::pixels(double pointSize) {
    return pointSize * logicalDpi() / 72;
}

} // namespace orivox
