#include "MenuBarIcon.h"

#include "overlay/brand/OrivoxPalette.h"
#include "overlay/brand/Symbols.h"

#include <QCoreApplication>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include <array>
#include <cmath>
#include <optional>

namespace orivox {

using namespace Qt::Literals::StringLiterals;

QLatin1String menuBarSymbol(DictationPhase::Kind phase) {
    using Kind = DictationPhase::Kind;
    switch (phase) {
    case Kind::idle: return "waveform.circle"_L1;
    case Kind::listening: return "waveform.circle.fill"_L1;
    case Kind::processing: return "ellipsis.circle.fill"_L1;
    case Kind::reviewing: return "checkmark.message.fill"_L1;
    case Kind::success: return "checkmark.circle.fill"_L1;
    case Kind::failure: return "exclamationmark.circle.fill"_L1;
    }
    return "waveform.circle"_L1;
}

namespace menubar {

namespace {
constexpr std::array sizes{16, 22, 24, 32, 48};

// The waveform glyph's bars are 2 units wide on its 24-unit grid, 2 units apart, on even
// units. Framed in a circle it is drawn at 0.56 of the icon: at tray sizes its bars then
// fall between pixels and blur into a grey smudge. Where a scale of whole pixels per 2 units
// (12 px, 24 px) is close to that, the glyph is drawn at that scale on the pixel grid
// instead: crisp bars, at most half a pixel off centre.
std::optional<QRectF> pixelFittedWaveform(int size) {
    constexpr qreal frameScale = 0.56;
    const int pixelsPerBar = qRound(size * frameScale / 12);
    const int glyph = 12 * pixelsPerBar;
    if (pixelsPerBar < 1 || std::abs(qreal(glyph) / size - frameScale) > 0.07) {
        return std::nullopt;
    }
    // Bars start at 3 units: on a pixel edge when the glyph starts half a pixel in for an
    // odd number of pixels per bar.
    const int origin = (size - glyph) / 2;
    return QRectF(origin + (pixelsPerBar % 2 ? 0.5 : 0.0), origin, glyph, glyph);
}

QImage framedWaveform(bool filled, int size, QRectF glyphRect) {
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPainterPath bars = symbols::path(u"waveform", glyphRect);
    if (filled) {
        // The icon font's filled circle: radius 10 of 24 units, centred.
        QPainterPath disc;
        disc.addEllipse(QPointF(size / 2.0, size / 2.0), size * 10.0 / 24, size * 10.0 / 24);
        painter.fillPath(disc.subtracted(bars), iconColor());
    } else {
        painter.fillPath(symbols::path(u"circle", QRectF(0, 0, size, size)), iconColor());
        painter.fillPath(bars, iconColor());
    }
    return image;
}

// A light symbol alone vanishes on a light panel. A dark rim a pixel or two wide around
// every stroke keeps it readable on light and dark panels alike, as symbolic icons are.
QImage withOutline(const QImage& glyph) {
    QImage rim = glyph.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    {
        QPainter tint(&rim);
        tint.setCompositionMode(QPainter::CompositionMode_SourceIn);
        tint.fillRect(rim.rect(), outlineColor());
    }
    QImage result(glyph.size(), QImage::Format_ARGB32_Premultiplied);
    result.fill(Qt::transparent);
    QPainter painter(&result);
    const int reach = glyph.width() >= 32 ? 2 : 1;
    for (int dy = -reach; dy <= reach; ++dy) {
        for (int dx = -reach; dx <= reach; ++dx) {
            if (dx != 0 || dy != 0) {
                painter.drawImage(dx, dy, rim);
            }
        }
    }
    painter.drawImage(0, 0, glyph);
    return result;
}

} // namespace

QImage glyph(QStringView name, int size) {
    const bool ring = name == u"waveform.circle";
    if (ring || name == u"waveform.circle.fill") {
        if (const auto glyph = pixelFittedWaveform(size)) {
            return framedWaveform(!ring, size, *glyph);
        }
    }
    return symbols::image(name, size, iconColor());
}

namespace {
QImage draw(QStringView name, int size) {
    return withOutline(glyph(name, size));
}
} // namespace

QColor iconColor() {
    return OrivoxPalette::orbPearl();
}

QColor outlineColor() {
    return QColor::fromRgbF(0.1f, 0.1f, 0.12f, 0.85f);
}

std::span<const int> iconSizes() {
    return sizes;
}

QIcon symbolIcon(QStringView name) {
    // Each size drawn from the outline, not one bitmap scaled: at 16 px a scaled-down 48 px
    // waveform loses its bars in the blur.
    QIcon icon;
    for (const int size : sizes) {
        icon.addPixmap(QPixmap::fromImage(draw(name, size)));
    }
    return icon;
}

QIcon iconFor(DictationPhase::Kind phase) {
    return symbolIcon(QString(menuBarSymbol(phase)));
}

QString toolTipFor(DictationPhase::Kind phase) {
    using Kind = DictationPhase::Kind;
    const auto state = [phase] {
        switch (phase) {
        case Kind::idle: return QCoreApplication::translate("MenuBar", "Ready");
        case Kind::listening: return QCoreApplication::translate("MenuBar", "Listening");
        case Kind::processing: return QCoreApplication::translate("MenuBar", "Working");
        case Kind::reviewing: return QCoreApplication::translate("MenuBar", "Check the intent");
        case Kind::success: return QCoreApplication::translate("MenuBar", "Inserted");
        case Kind::failure: return QCoreApplication::translate("MenuBar", "Needs attention");
        }
        return QCoreApplication::translate("MenuBar", "Ready");
    }();
    return QCoreApplication::translate("MenuBar", "Orivox — %1", "the tray's tooltip: its state")
        .arg(state);
}

} // namespace menubar
} // namespace orivox
