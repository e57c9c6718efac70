#pragma once

#include <QColor>
#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace orivox {

// The views' named tokens: text colours, text sizes, spacing steps and corner radii, as
// `OrivoxTheme.body` or `OrivoxTheme.textSecondary` in QML and `OrivoxTheme::textSecondary()`
// in C++. Every window and the overlay are drawn in the dark appearance, so the hierarchical
// text styles are white at falling opacities, as the dark appearance's label colours are.
// Like OrivoxPalette a C++ singleton, so that qmllint knows every token's name and type and C++
// (texts that pick a colour, tests) reads the same values. These are the only place the values
// live; a view that needs a size or colour the theme lacks adds it here.
class OrivoxTheme : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

    Q_PROPERTY(QColor textPrimary READ textPrimary CONSTANT FINAL)
    Q_PROPERTY(QColor textSecondary READ textSecondary CONSTANT FINAL)
    Q_PROPERTY(QColor textTertiary READ textTertiary CONSTANT FINAL)
    Q_PROPERTY(QColor orange READ orange CONSTANT FINAL)

    // Text sizes, each ready for `font.pointSize` (see pointSize()).
    Q_PROPERTY(double captionTiny READ captionTiny CONSTANT FINAL)
    Q_PROPERTY(double captionSmall READ captionSmall CONSTANT FINAL)
    Q_PROPERTY(double caption READ caption CONSTANT FINAL)
    Q_PROPERTY(double footnote READ footnote CONSTANT FINAL)
    Q_PROPERTY(double callout READ callout CONSTANT FINAL)
    Q_PROPERTY(double bodySmall READ bodySmall CONSTANT FINAL)
    Q_PROPERTY(double body READ body CONSTANT FINAL)
    Q_PROPERTY(double bodyLarge READ bodyLarge CONSTANT FINAL)
    Q_PROPERTY(double headline READ headline CONSTANT FINAL)
    Q_PROPERTY(double title3 READ title3 CONSTANT FINAL)
    Q_PROPERTY(double title2 READ title2 CONSTANT FINAL)
    Q_PROPERTY(double title READ title CONSTANT FINAL)
    Q_PROPERTY(double largeTitle READ largeTitle CONSTANT FINAL)
    Q_PROPERTY(double display READ display CONSTANT FINAL)

    Q_PROPERTY(int spacingXXS READ spacingXXS CONSTANT FINAL)
    Q_PROPERTY(int spacingXS READ spacingXS CONSTANT FINAL)
    Q_PROPERTY(int spacingS READ spacingS CONSTANT FINAL)
    Q_PROPERTY(int spacingM READ spacingM CONSTANT FINAL)
    Q_PROPERTY(int spacingL READ spacingL CONSTANT FINAL)
    Q_PROPERTY(int spacingXL READ spacingXL CONSTANT FINAL)
    Q_PROPERTY(int spacingXXL READ spacingXXL CONSTANT FINAL)
    Q_PROPERTY(int spacingSection READ spacingSection CONSTANT FINAL)

    Q_PROPERTY(int radiusS READ radiusS CONSTANT FINAL)
    Q_PROPERTY(int radiusM READ radiusM CONSTANT FINAL)
    Q_PROPERTY(int radiusL READ radiusL CONSTANT FINAL)
    Q_PROPERTY(int radiusXL READ radiusXL CONSTANT FINAL)
    Q_PROPERTY(int radiusXXL READ radiusXXL CONSTANT FINAL)

public:
    using QObject::QObject;

    // clang-format off
    [[nodiscard]] static QColor textPrimary()   { return QColor::fromRgbF(1, 1, 1, 1); }
    [[nodiscard]] static QColor textSecondary() { return QColor::fromRgbF(1, 1, 1, 0.55f); }
    [[nodiscard]] static QColor textTertiary()  { return QColor::fromRgbF(1, 1, 1, 0.25f); }
    // The dark appearance's system orange, #FF9F0A: warnings and failures.
    [[nodiscard]] static QColor orange()        { return QColor(0xff, 0x9f, 0x0a); }

    // The text sizes in device-independent pixels, from the smallest caption to the welcome
    // page's display line.
    static constexpr double captionTinyPixels  = 9.5;  // the overlay's section captions
    static constexpr double captionSmallPixels = 10;
    static constexpr double captionPixels      = 10.5; // badges ("Ready", "Setup"), hints
    static constexpr double footnotePixels     = 11;   // captions under a title
    static constexpr double calloutPixels      = 12;
    static constexpr double bodySmallPixels    = 12.5;
    static constexpr double bodyPixels         = 13;
    static constexpr double bodyLargePixels    = 13.5;
    static constexpr double headlinePixels     = 14;
    static constexpr double title3Pixels       = 15;
    static constexpr double title2Pixels       = 17;
    static constexpr double titlePixels        = 22;
    static constexpr double largeTitlePixels   = 24;
    static constexpr double displayPixels      = 28;

    [[nodiscard]] static double captionTiny()  { return points(captionTinyPixels); }
    [[nodiscard]] static double captionSmall() { return points(captionSmallPixels); }
    [[nodiscard]] static double caption()      { return points(captionPixels); }
    [[nodiscard]] static double footnote()     { return points(footnotePixels); }
    [[nodiscard]] static double callout()      { return points(calloutPixels); }
    [[nodiscard]] static double bodySmall()    { return points(bodySmallPixels); }
    [[nodiscard]] static double body()         { return points(bodyPixels); }
    [[nodiscard]] static double bodyLarge()    { return points(bodyLargePixels); }
    [[nodiscard]] static double headline()     { return points(headlinePixels); }
    [[nodiscard]] static double title3()       { return points(title3Pixels); }
    [[nodiscard]] static double title2()       { return points(title2Pixels); }
    [[nodiscard]] static double title()        { return points(titlePixels); }
    [[nodiscard]] static double largeTitle()   { return points(largeTitlePixels); }
    [[nodiscard]] static double display()      { return points(displayPixels); }

    // The gaps between items, in device-independent pixels.
    [[nodiscard]] static int spacingXXS()      { return 2; }  // a title and its caption
    [[nodiscard]] static int spacingXS()       { return 3; }
    [[nodiscard]] static int spacingS()        { return 5; }  // a symbol and its text
    [[nodiscard]] static int spacingM()        { return 7; }
    [[nodiscard]] static int spacingL()        { return 10; } // tiles and cards side by side
    [[nodiscard]] static int spacingXL()       { return 12; }
    [[nodiscard]] static int spacingXXL()      { return 16; } // the settings window's panels
    [[nodiscard]] static int spacingSection()  { return 22; }

    [[nodiscard]] static int radiusS()     { return 7; }  // buttons, text fields
    [[nodiscard]] static int radiusM()   { return 8; }  // key caps, large buttons
    [[nodiscard]] static int radiusL()      { return 12; } // the home screen's tiles
    [[nodiscard]] static int radiusXL()      { return 16; } // selectable cards
    [[nodiscard]] static int radiusXXL()     { return 22; } // the settings window's panels
    // clang-format on

    // `color` at `opacity` times its own alpha.
    Q_INVOKABLE [[nodiscard]] QColor withOpacity(const QColor& color, double opacity) const {
        return opacified(color, opacity);
    }
    [[nodiscard]] static QColor opacified(const QColor& color, double opacity);

    // The font.pointSize that draws text `pixels` device-independent pixels high. The views
    // give their text sizes in those pixels (as the rest of their geometry), but QML fonts
    // take fractional sizes only in points, which Qt converts at the screen's logical DPI.
    Q_INVOKABLE [[nodiscard]] double pointSize(double pixels) const { return points(pixels); }
    [[nodiscard]] static double points(double pixels);
    // The other way: how many device-independent pixels high a font of `pointSize` draws.
    Q_INVOKABLE [[nodiscard]] double pixelSize(double pointSize) const { return pixels(pointSize); }
    [[nodiscard]] static double pixels(double pointSize);
};

} // namespace orivox
