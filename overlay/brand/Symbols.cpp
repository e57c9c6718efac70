/*
 * Turns symbol names into vector outlines taken from the icon font. The first request builds the
 * table's outlines in a 1000-unit square, making framed symbols from two glyphs; later requests
 * look the name up and scale the kept outline into the caller's rectangle. An unknown name, a
 * missing glyph or a missing font ends in the placeholder shape there. Text drawing goes another
 * way: SymbolTable::glyph() gives a character and fontFamily() registers the same font file with
 * Qt.
 */
#include "Symbols.h"

#include <QFile>
#include <QFontDatabase>
#include <QHash>
#include <QLoggingCategory>
#include <QMutex>
#include <QPainter>
#include <QPainterPathStroker>
#include <QRawFont>
#include <QSet>

#include <algorithm>

Q_LOGGING_CATEGORY(lcSymbols, "orivox.brand.symbols", QtWarningMsg)

namespace orivox::symbols {

namespace {

using namespace Qt::Literals::StringLiterals;

// clang-format off
constexpr Entry symbolTable[] = {
    {"bolt.fill"_L1,                   u'\uea0b', "bolt"_L1,                   Frame::None},
    {"checkmark"_L1,                   u'\ue5ca', "check"_L1,                  Frame::None},
    {"checkmark.circle.fill"_L1,       u'\ue86c', "check_circle"_L1,           Frame::None},
    {"checkmark.message"_L1,           u'\ue5ca', "check"_L1,                  Frame::Bubble},
    {"checkmark.message.fill"_L1,      u'\ue5ca', "check"_L1,                  Frame::FilledBubble},
    {"checkmark.shield"_L1,            u'\ue8e8', "verified_user"_L1,          Frame::None},
    {"chevron.up.chevron.down"_L1,     u'\ue5d7', "unfold_more"_L1,            Frame::None},
    {"circle"_L1,                      u'\ue836', "radio_button_unchecked"_L1, Frame::None},
    {"circle.dashed"_L1,               u'\ue1af', "data_usage"_L1,             Frame::None},
    {"cursorarrow.click"_L1,           u'\ue762', "ads_click"_L1,              Frame::None},
    {"cursorarrow.motionlines"_L1,     u'\ue569', "near_me"_L1,                Frame::None},
    {"ellipsis.circle.fill"_L1,        u'\uef64', "pending"_L1,                Frame::None},
    {"exclamationmark.circle"_L1,      u'\ue001', "error_outline"_L1,          Frame::None},
    {"exclamationmark.circle.fill"_L1, u'\ue000', "error"_L1,                  Frame::None},
    {"gearshape"_L1,                   u'\ue8b8', "settings"_L1,               Frame::None},
    {"hand.tap"_L1,                    u'\ue913', "touch_app"_L1,              Frame::None},
    {"key.fill"_L1,                    u'\ue73c', "key"_L1,                    Frame::None},
    {"key.horizontal"_L1,              u'\ue0da', "vpn_key"_L1,                Frame::None},
    {"lock.shield.fill"_L1,            u'\ue32a', "security"_L1,               Frame::None},
    {"mic.fill"_L1,                    u'\ue029', "mic"_L1,                    Frame::None},
    {"questionmark.circle"_L1,         u'\ue8fd', "help_outline"_L1,           Frame::None},
    {"sparkles"_L1,                    u'\ue65f', "auto_awesome"_L1,           Frame::None},
    {"wand.and.sparkles"_L1,           u'\ue663', "auto_fix_high"_L1,          Frame::None},
    {"waveform"_L1,                    u'\ue1b8', "graphic_eq"_L1,             Frame::None},
    {"waveform.circle"_L1,             u'\ue1b8', "graphic_eq"_L1,             Frame::Ring},
    {"waveform.circle.fill"_L1,        u'\ue1b8', "graphic_eq"_L1,             Frame::Disc},
};
// clang-format on

// Outlines are kept in font units of a 1000-unit em square, y down from its top: the
// boolean operations that cut a glyph out of its frame flatten curves to a fixed absolute
// tolerance, so they must not run on small coordinates.
constexpr qreal emSize = 1000;

struct FrameGeometry {
    char16_t codePoint;
    QLatin1String materialName;
    bool cutOut;
    qreal innerScale;
    qreal innerDy; // in em, to centre the inner glyph in the frame's body
};

// The bubbles' shift follows from their body: its middle, (2 + 18) / 2 = 10, lies 2 units above
// the icon's middle, 12, hence -2/24 em. Frame::None leaves the switch and gets code point 0.
FrameGeometry frameGeometry(Frame frame) {
    switch (frame) {
    case Frame::None: break;
    case Frame::Ring: return {u'\ue836', "radio_button_unchecked"_L1, false, 0.56, 0};
    case Frame::Disc: return {u'\uef4a', "circle"_L1, true, 0.56, 0};
    // The bubble's body spans 2…18 of the icon's 24-unit grid, its tail reaches below.
    case Frame::Bubble: return {u'\ue0cb', "chat_bubble_outline"_L1, false, 0.6, -2.0 / 24};
    case Frame::FilledBubble: return {u'\ue0ca', "chat_bubble"_L1, true, 0.6, -2.0 / 24};
    }
    return {0, {}, false, 1, 0};
}

QPainterPath placeholderInEm() {
    // A crossed square: plainly not an icon, and unlike the font's own missing-glyph box.
    QPainterPath lines;
    // The square runs from 150 to 850 and the stroke is about 83 units wide, so its outer edge
    // lies near 108 and 892, inside the em square.
    lines.addRect(QRectF(0.15 * emSize, 0.15 * emSize, 0.7 * emSize, 0.7 * emSize));
    lines.moveTo(QPointF(0.15, 0.15) * emSize);
    lines.lineTo(QPointF(0.85, 0.85) * emSize);
    lines.moveTo(QPointF(0.85, 0.15) * emSize);
    lines.lineTo(QPointF(0.15, 0.85) * emSize);
    QPainterPathStroker stroker;
    stroker.setWidth(emSize / 12);
    stroker.setJoinStyle(Qt::MiterJoin);
    return stroker.createStroke(lines).simplified();
}

struct Outlines {
    bool fontLoaded = false;
    QHash<QString, QPainterPath> byName;
    QPainterPath placeholder;
};

// An empty path means that the font has no usable glyph, which loadOutlines() tests for. Glyph
// paths start at the baseline with y pointing down, so with an ascent of 1000 a point at y = -1000
// moves to 0 and the baseline to 1000.
QPainterPath glyphInEm(const QRawFont& font, char16_t codePoint) {
    const QChar character(codePoint);
    if (!font.supportsCharacter(character))
        return {};
    const QList<quint32> indexes = font.glyphIndexesForString(QString(character));
    if (indexes.size() != 1)
        return {};
    // The icon font's ascent is its em and its descent 0: the em square sits on the baseline.
    return font.pathForGlyph(indexes.front()).translated(0, font.ascent());
}

Outlines loadOutlines() {
    Outlines outlines;
    // Made before the font is tried, because the early return below still has to hand out a
    // placeholder.
    outlines.placeholder = placeholderInEm();
    const QRawFont font(fontFile(), emSize);
    if (!font.isValid()) {
        qCCritical(lcSymbols).noquote()
            << "cannot read the icon font" << fontFile()
            << "- install the package fonts-material-design-icons-iconfont (scripts/setup "
               "does); every symbol is drawn as a placeholder until then";
        return outlines;
    }
    outlines.fontLoaded = true;
    for (const Entry& entry : symbolTable) {
        QPainterPath inner = glyphInEm(font, entry.codePoint);
        if (inner.isEmpty()) {
            qCCritical(lcSymbols) << "the icon font has no glyph for" << entry.name;
            // Only this symbol is left out; path() then draws the placeholder for it without
            // logging again.
            continue;
        }
        QPainterPath outline = inner;
        if (entry.frame != Frame::None) {
            const FrameGeometry geometry = frameGeometry(entry.frame);
            const QPainterPath container = glyphInEm(font, geometry.codePoint);
            const qreal s = geometry.innerScale;
            QTransform fit;
            // These steps reach a point in reverse order: centre to the origin, shrink, move back
            // with the shift. For a bubble (scale 0.6) the centre (500, 500) lands at (500, 416.7)
            // and the corner (0, 0) at (200, 116.7).
            fit.translate(emSize / 2, emSize / 2 + geometry.innerDy * emSize);
            fit.scale(s, s);
            fit.translate(-emSize / 2, -emSize / 2);
            inner = fit.map(inner);
            // subtracted() leaves the symbol as a hole in the filled shape; united() joins both,
            // so one fill draws symbol and frame.
            outline = geometry.cutOut ? container.subtracted(inner) : container.united(inner);
        }
        outlines.byName.insert(QString(entry.name), outline);
    }
    return outlines;
}

// The static is initialised once even when several threads arrive together and is only read
// afterwards, so readers need no lock. A failed load is kept too: a font installed later takes
// effect after a restart.
const Outlines& outlines() {
    static const Outlines loaded = loadOutlines();
    return loaded;
}

// path() and SymbolTable::glyph() share this set, so a name is logged once per process whichever
// asks first. The lock is there because path() may run on several threads.
void warnUnknownOnce(QStringView name) {
    static QMutex mutex;
    static QSet<QString> warned;
    const QMutexLocker lock(&mutex);
    const QString key = name.toString();
    if (warned.contains(key))
        return;
    warned.insert(key);
    qCWarning(lcSymbols).noquote()
        << "unknown symbol name" << key << "- drawn as a placeholder (a crossed square)";
}

// Scaling applies first, then the move. For a 40 by 24 rectangle at the origin the side is 24, so
// the em square is scaled by 0.024 and moved by (8, 0).
QPainterPath fitted(const QPainterPath& em, const QRectF& rect) {
    const qreal side = std::min(rect.width(), rect.height());
    QTransform transform;
    transform.translate(rect.center().x() - side / 2, rect.center().y() - side / 2);
    transform.scale(side / emSize, side / emSize);
    return transform.map(em);
}

} // namespace

std::span<const Entry> table() {
    return symbolTable;
}

const Entry* find(QStringView name) {
    // The binary search relies on symbolTable being sorted; an entry out of place may not be
    // found. It yields the first name not less than the wanted one, so "check" stops at
    // "checkmark" and the equality test turns that into nullptr.
    const auto* it = std::lower_bound(std::begin(symbolTable), std::end(symbolTable), name,
                                      [](const Entry& e, QStringView n) { return e.name < n; });
    return it != std::end(symbolTable) && it->name == name ? it : nullptr;
}

char16_t frameCodePoint(Frame frame) {
    return frameGeometry(frame).codePoint;
}

QLatin1String frameMaterialName(Frame frame) {
    return frameGeometry(frame).materialName;
}

QString fontFile() {
    return QStringLiteral(
        "/usr/share/fonts/truetype/material-design-icons-iconfont/MaterialIcons-Regular.ttf");
}

QString fontFamily() {
    static const QString family = [] {
        const int id = QFontDatabase::addApplicationFont(fontFile());
        const QStringList families = QFontDatabase::applicationFontFamilies(id);
        // A failure is cached like a success, so the error is logged once and later calls return
        // the empty string.
        if (id < 0 || families.isEmpty()) {
            qCCritical(lcSymbols).noquote()
                << "cannot load the icon font" << fontFile()
                << "- install the package fonts-material-design-icons-iconfont (scripts/setup "
                   "does)";
            return QString();
        }
        return families.front();
    }();
    return family;
}

QPainterPath path(QStringView name, const QRectF& rect) {
    const Outlines& all = outlines();
    const auto it = all.byName.constFind(name.toString());
    if (it != all.byName.constEnd())
        return fitted(*it, rect);
    // A table name without an outline was already reported while loading, so only names outside
    // the table are warned about here.
    if (!find(name))
        warnUnknownOnce(name);
    return fitted(all.placeholder, rect);
}

QPainterPath placeholderPath(const QRectF& rect) {
    return fitted(outlines().placeholder, rect);
}

QImage image(QStringView name, int pixelSize, const QColor& color, qreal devicePixelRatio) {
    // The bitmap is sized in device pixels, but the painter works in device-independent ones:
    // pixelSize 22 at ratio 1.5 gives 33 by 33 pixels, drawn on as 22 by 22. The ratio must be set
    // before the painter opens the image.
    const int side = qRound(pixelSize * devicePixelRatio);
    QImage result(side, side, QImage::Format_ARGB32_Premultiplied);
    result.fill(Qt::transparent);
    result.setDevicePixelRatio(devicePixelRatio);
    QPainter painter(&result);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(path(name, QRectF(0, 0, pixelSize, pixelSize)), color);
    return result;
}

} // namespace orivox::symbols

namespace orivox {

QString SymbolTable::glyph(const QString& name) const {
    const symbols::Entry* entry = symbols::find(name);
    if (!entry) {
        symbols::warnUnknownOnce(name);
        return {};
    }
    return QString(QChar(entry->codePoint));
}

bool SymbolTable::contains(const QString& name) const {
    return symbols::find(name) != nullptr;
}

} // namespace orivox
