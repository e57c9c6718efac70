#pragma once

#include <QColor>
#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace orivox {

// The overlay's text colours and its one orange. The overlay is always drawn in the dark
// appearance, so the hierarchical text styles are white at falling opacities, as the dark
// appearance's label colours are.
class OverlayStyle : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QColor primary READ primary CONSTANT FINAL)
    Q_PROPERTY(QColor secondary READ secondary CONSTANT FINAL)
    Q_PROPERTY(QColor tertiary READ tertiary CONSTANT FINAL)
    Q_PROPERTY(QColor orange READ orange CONSTANT FINAL)

public:
    using QObject::QObject;

    // clang-format off
    [[nodiscard]] static QColor primary()   { return QColor::fromRgbF(1, 1, 1, 1); }
    [[nodiscard]] static QColor secondary() { return QColor::fromRgbF(1, 1, 1, 0.55f); }
    [[nodiscard]] static QColor tertiary()  { return QColor::fromRgbF(1, 1, 1, 0.25f); }
    // The dark appearance's system orange, #FF9F0A.
    [[nodiscard]] static QColor orange()    { return QColor(0xff, 0x9f, 0x0a); }
    // clang-format on

    // `color` at `opacity` times its own alpha.
    Q_INVOKABLE [[nodiscard]] QColor withOpacity(const QColor& color, double opacity) const;

    // The font.pointSize that draws text `pixels` device-independent pixels high. The views
    // give their text sizes in those pixels (as the rest of their geometry), but QML fonts
    // take fractional sizes only in points, which Qt converts at the screen's logical DPI.
    Q_INVOKABLE [[nodiscard]] double pointSize(double pixels) const;
};

} // namespace orivox
