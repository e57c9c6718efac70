#pragma once

#include <QColor>
#include <QImage>
#include <QLatin1String>
#include <QObject>
#include <QPainterPath>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <span>

namespace orivox::symbols {

// How a symbol's glyph is framed. The icon font has no "waveform in a circle" or "check in a
// speech bubble", so those are drawn as a second glyph of the font holding the first one,
// scaled down: drawn inside an outlined container, or cut out of a filled one.
enum class Frame {
    None,
    Ring,         // inside an outlined circle
    Disc,         // cut out of a filled circle
    Bubble,       // inside an outlined speech bubble
    FilledBubble, // cut out of a filled speech bubble
};

// One symbol name the views use and the glyph of Material Icons
// (fonts-material-design-icons-iconfont) that stands for it.
struct Entry {
    QLatin1String name;         // e.g. "mic.fill"
    char16_t codePoint = 0;     // the glyph in the icon font
    QLatin1String materialName; // the icon's name in Material Icons, e.g. "mic"
    Frame frame = Frame::None;
};

// Every symbol the views use, sorted by name.
[[nodiscard]] std::span<const Entry> table();

// The entry for a name, or nullptr when the table has none.
[[nodiscard]] const Entry* find(QStringView name);

// The framing glyph of a frame (0 for Frame::None) and its name in Material Icons.
[[nodiscard]] char16_t frameCodePoint(Frame frame);
[[nodiscard]] QLatin1String frameMaterialName(Frame frame);

// Where Debian installs the icon font. Symbols are drawn from this file.
[[nodiscard]] QString fontFile();

// The icon font's family name for text drawing (QFont, QML's font.family), after adding the
// file to the application's fonts on first use. Empty, with one logged error naming the
// package to install, when the file is missing or unreadable.
[[nodiscard]] QString fontFamily();

// The outline of a symbol, frame included, fitted into the largest square centred in `rect`
// (the font's em square, so every symbol has the same optical size at a given size). An
// unknown name, or a missing font, gives the placeholder outline (a crossed square), and an
// unknown name is logged once as a warning. Thread-safe: the outlines are read from the font
// once and kept.
[[nodiscard]] QPainterPath path(QStringView name, const QRectF& rect);

// The outline drawn for unknown names, in the same square.
[[nodiscard]] QPainterPath placeholderPath(const QRectF& rect);

// A symbol painted in `color` on transparent, `pixelSize` device-independent pixels square,
// for icons (the tray).
[[nodiscard]] QImage image(QStringView name, int pixelSize, const QColor& color,
                           qreal devicePixelRatio = 1.0);

} // namespace orivox::symbols

namespace orivox {

// The symbol table in QML: `Symbols.glyph("mic.fill")` is the glyph's character for a Text in
// `Symbols.fontFamily`. Symbol (Symbol.qml) draws symbols with their frames and is what views
// use; glyph() gives the inner glyph only.
class SymbolTable : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(Symbols)
    QML_SINGLETON
    Q_PROPERTY(QString fontFamily READ fontFamily CONSTANT FINAL)

public:
    using QObject::QObject;

    [[nodiscard]] static QString fontFamily() { return symbols::fontFamily(); }
    // The glyph as a one-character string; empty, with a warning, for an unknown name.
    Q_INVOKABLE [[nodiscard]] QString glyph(const QString& name) const;
    Q_INVOKABLE [[nodiscard]] bool contains(const QString& name) const;
};

} // namespace orivox
