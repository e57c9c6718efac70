/*
 * Paints the overlay's arc, soft glows and waveform in software with QPainter. The items' setters
 * skip unchanged values, store the new one, ask for a repaint and notify QML; paint() then works
 * from the stored values alone. The two blurred drawings build a premultiplied image in device
 * pixels and draw it back at item scale. They get their blur differently: BlurredCapsules
 * rasterises its shapes and runs box filters over them, while WaveformDrawing computes each bar's
 * blur directly from a formula.
 */
#include "GlowDrawings.h"

#include "VoiceGeometry.h"
#include "overlay/brand/OrivoxPalette.h"

#include <QConicalGradient>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QQuickWindow>

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <vector>

namespace orivox {

GlowArc::GlowArc(QQuickItem* parent) : QQuickPaintedItem(parent) {
    setAntialiasing(true);
}

void GlowArc::setDiameter(qreal diameter) {
    if (qFuzzyCompare(diameter, m_diameter))
        return;
    m_diameter = diameter;
    update();
    Q_EMIT diameterChanged();
}

void GlowArc::paint(QPainter* painter) {
    painter->setRenderHint(QPainter::Antialiasing);
    const QPointF centre(width() / 2, height() / 2);
    const qreal radius = m_diameter / 2;
    const QRectF circle(centre.x() - radius, centre.y() - radius, m_diameter, m_diameter);

    // QPainter counts angles counter-clockwise on screen; the arc and its gradient run
    // clockwise from 3 o'clock, so both are mirrored: the gradient's stops are reversed
    // and the arc is drawn with a negative span.
    QConicalGradient gradient(centre, 0);
    const QColor accent = OrivoxPalette::accent();
    QColor clear = accent;
    clear.setAlphaF(0); // fades the accent out rather than through black
    // Stop t lies at the clockwise fraction 1 − t, so an arc trimmed to 0.05…0.72 uses stops 0.95
    // down to 0.28: it starts close to accentBright and ends with 56% of the accent's alpha.
    gradient.setColorAt(0, clear);
    gradient.setColorAt(0.5, accent);
    gradient.setColorAt(1, OrivoxPalette::accentBright());

    QPainterPath arc;
    // With a trim of 0.05…0.72 this starts at −18° and spans −241.2°.
    const qreal start = -360 * voice::arcTrimFrom;
    const qreal span = -360 * (voice::arcTrimTo - voice::arcTrimFrom);
    arc.arcMoveTo(circle, start);
    arc.arcTo(circle, start, span);
    // Round caps reach half the line width past both ends. At diameter 30 and width 2.4 that is
    // about 4.6°, less than the 18° between the arc's start and the gradient's seam at 3 o'clock,
    // so the cap does not pick up the clear end's colour.
    QPen pen(QBrush(gradient), voice::arcLineWidth, Qt::SolidLine, Qt::RoundCap);
    painter->strokePath(arc, pen);
}

namespace {

// Box widths whose three passes approximate a Gaussian of `sigma` pixels (each pass adds the
// variance of its box, (w² − 1) / 12).
std::array<int, 3> boxWidthsForGaussian(qreal sigma) {
    // For sigma 3 the ideal width is √37 ≈ 6.08, so the candidates are 5 and 7; m comes to 1.5,
    // rounds to 2, and the result is 5, 5, 7. Their variances add up to 8 against the wanted 9, as
    // close as odd widths allow here. Below a sigma of about 0.58 all three widths are 1 and the
    // blur has no effect.
    constexpr int n = 3;
    const qreal ideal = std::sqrt(12 * sigma * sigma / n + 1);
    int lower = int(std::floor(ideal));
    // Widths stay odd so that each box has a middle pixel; an even one would shift the picture by
    // half a pixel.
    if (lower % 2 == 0)
        --lower;
    lower = std::max(lower, 1);
    const int upper = lower + 2;
    // The number of passes that should use the narrower box for the summed variances to match
    // sigma², before rounding.
    const qreal m =
        (12 * sigma * sigma - n * lower * lower - 4 * n * lower - 3 * n) / (-4.0 * lower - 4);
    const int smaller = int(std::round(m));
    std::array<int, 3> widths{};
    for (int i = 0; i < n; ++i)
        widths[std::size_t(i)] = i < smaller ? lower : upper;
    return widths;
}

// One pass of a box of odd `width` along rows (or columns), treating the outside as empty.
void boxPass(std::vector<float>& values, int width, int height, int box, bool alongRows) {
    const int radius = box / 2;
    if (radius == 0)
        return;
    const int lines = alongRows ? height : width;
    const int length = alongRows ? width : height;
    const int stride = alongRows ? 1 : width;
    // A copy of the line being filtered: results are written in place, and the sliding sum still
    // has to subtract original values it has already passed.
    std::vector<float> line(static_cast<std::size_t>(length));
    for (int l = 0; l < lines; ++l) {
        float* start = values.data() + (alongRows ? l * width : l);
        for (int i = 0; i < length; ++i)
            line[std::size_t(i)] = start[i * stride];
        // Holds the sum of the window around pixel i, so the cost per pixel does not depend on the
        // box width. With box 5 it starts with pixels 0 to 2; after pixel 2 is written, pixel 5
        // enters and pixel 0 leaves.
        float sum = 0;
        for (int i = 0; i <= std::min(radius, length - 1); ++i)
            sum += line[std::size_t(i)];
        for (int i = 0; i < length; ++i) {
            // Divides by the full box even where part of it hangs over the border, which is what
            // makes the outside count as empty.
            start[i * stride] = sum / float(box);
            const int entering = i + radius + 1;
            const int leaving = i - radius;
            if (entering < length)
                sum += line[std::size_t(entering)];
            if (leaving >= 0)
                sum -= line[std::size_t(leaving)];
        }
    }
}

} // namespace

BlurredCapsules::BlurredCapsules(QQuickItem* parent) : QQuickPaintedItem(parent) {
    setAntialiasing(true);
}

void BlurredCapsules::setCapsules(const QVariantList& capsules) {
    if (capsules == m_capsules)
        return;
    m_capsules = capsules;
    update();
    Q_EMIT capsulesChanged();
}

void BlurredCapsules::setBlur(qreal blur) {
    // The comparison is relative, so against 0 only an exact 0 counts as equal: a blur animated
    // down to 0 still gets its last repaint.
    if (qFuzzyCompare(blur, m_blur))
        return;
    m_blur = blur;
    update();
    Q_EMIT blurChanged();
}

void BlurredCapsules::setColor(const QColor& color) {
    if (color == m_color)
        return;
    m_color = color;
    update();
    Q_EMIT colorChanged();
}

QImage BlurredCapsules::coverage(QSize size, const QList<QRectF>& capsules, qreal blurPixels) {
    const int width = size.width();
    const int height = size.height();
    QImage shapes(size, QImage::Format_Alpha8);
    shapes.fill(0);
    {
        // The inner scope ends the painter before the pixels are read. Only alpha is stored in
        // this format, so the brush just has to be opaque.
        QPainter painter(&shapes);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(Qt::black);
        for (const QRectF& r : capsules) {
            const qreal radius = std::min(r.width(), r.height()) / 2;
            painter.drawRoundedRect(r, radius, radius);
        }
    }
    // Floats keep the fractions through all six passes; rounding to bytes after each would add up
    // to visible steps in a faint blur.
    std::vector<float> values(std::size_t(width) * std::size_t(height));
    for (int y = 0; y < height; ++y) {
        // Rows are fetched one by one because QImage pads each to a multiple of four bytes, so the
        // image is not one continuous block like `values`.
        const uchar* row = shapes.constScanLine(y);
        for (int x = 0; x < width; ++x)
            values[std::size_t(y * width + x)] = row[x];
    }
    if (blurPixels > 0) {
        // A two-dimensional box is a pass along rows followed by one along columns, so each width
        // is applied in both directions.
        for (const int box : boxWidthsForGaussian(blurPixels)) {
            boxPass(values, width, height, box, true);
            boxPass(values, width, height, box, false);
        }
    }
    QImage result(size, QImage::Format_Alpha8);
    for (int y = 0; y < height; ++y) {
        uchar* row = result.scanLine(y);
        // The running sum can drift slightly past either end of the range in float arithmetic;
        // unclamped, a value just outside would wrap around as a byte.
        for (int x = 0; x < width; ++x)
            row[x] = uchar(std::clamp(std::lround(values[std::size_t(y * width + x)]), 0L, 255L));
    }
    return result;
}

void BlurredCapsules::paint(QPainter* painter) {
    const qreal dpr = window() ? window()->effectiveDevicePixelRatio() : 1;
    // Rounded up so that a fractional size loses no edge: 10.5 points at a ratio of 1.5 is 15.75,
    // hence 16 pixels.
    const QSize pixels(int(std::ceil(width() * dpr)), int(std::ceil(height() * dpr)));
    if (pixels.isEmpty() || m_capsules.isEmpty() || m_color.alpha() == 0)
        return;
    QList<QRectF> rects;
    rects.reserve(m_capsules.size());
    for (const QVariant& capsule : m_capsules) {
        const QRectF r = capsule.toRectF();
        rects.append(QRectF(r.x() * dpr, r.y() * dpr, r.width() * dpr, r.height() * dpr));
    }
    const QImage alpha = coverage(pixels, rects, m_blur * dpr);
    QImage tinted(pixels, QImage::Format_ARGB32_Premultiplied);
    const QRgb colour = m_color.rgba();
    for (int y = 0; y < pixels.height(); ++y) {
        const uchar* in = alpha.constScanLine(y);
        auto* out = reinterpret_cast<QRgb*>(tinted.scanLine(y));
        for (int x = 0; x < pixels.width(); ++x) {
            // Scales the colour's own alpha by the coverage: alpha 128 at coverage 200 gives 100.
            // The colour is then premultiplied, as the image format requires.
            const int a = qAlpha(colour) * in[x] / 255;
            out[x] = qPremultiply(qRgba(qRed(colour), qGreen(colour), qBlue(colour), a));
        }
    }
    tinted.setDevicePixelRatio(dpr);
    // The target is the pixel size divided back, not the item's size, so that rounding up does not
    // squeeze the image and each pixel keeps its scale.
    painter->drawImage(QRectF(0, 0, pixels.width() / dpr, pixels.height() / dpr), tinted);
}

WaveformDrawing::WaveformDrawing(QQuickItem* parent) : QQuickPaintedItem(parent) {
    setAntialiasing(true);
    // The colours are MEMBER properties without setters of their own, so their notify signal is
    // the only place to ask for a repaint.
    connect(this, &WaveformDrawing::colorsChanged, this, [this] { update(); });
}

// The common end of the level setters. `bars` and `reach` share this notify signal, so QML
// bindings to them are refreshed as well.
void WaveformDrawing::changed() {
    update();
    Q_EMIT levelsChanged();
}

void WaveformDrawing::setCalmLevel(qreal value) {
    if (value != m_calm) {
        m_calm = value;
        changed();
    }
}

void WaveformDrawing::setSpeechPulse(qreal value) {
    if (value != m_pulse) {
        m_pulse = value;
        changed();
    }
}

void WaveformDrawing::setMotionPhase(qreal value) {
    if (value != m_phase) {
        m_phase = value;
        changed();
    }
}

void WaveformDrawing::setSize(qreal value) {
    if (value != m_size) {
        m_size = value;
        changed();
    }
}

void WaveformDrawing::setReduceMotion(bool value) {
    if (value != m_reduceMotion) {
        m_reduceMotion = value;
        changed();
    }
}

qreal WaveformDrawing::reach() const {
    return 3 * voice::glowRadius(m_size);
}

// Shifts the bars from the waveform's own square into the item by the glow's margin. Nothing here
// looks at the item's size, so the item has to measure size + 2 × reach to keep them centred: at
// size 42 and a blur of 0.07 × size the margin is 8.82 and the side 59.64.
QList<QRectF> WaveformDrawing::bars() const {
    QList<QRectF> rects;
    const qreal margin = reach();
    for (int i = 0; i < int(voice::barShapes.size()); ++i) {
        rects.append(voice::barRect(i, m_calm, m_pulse, m_phase, m_size, m_reduceMotion)
                         .translated(margin, margin));
    }
    return rects;
}

QVariantList WaveformDrawing::barList() const {
    QVariantList list;
    for (const QRectF& r : bars())
        list.append(r);
    return list;
}

void WaveformDrawing::paint(QPainter* painter) {
    const QList<QRectF> rects = bars();
    const double glow = voice::glowOpacity(m_calm, m_pulse, m_reduceMotion);
    const qreal dpr = window() ? window()->effectiveDevicePixelRatio() : 1;
    const QSize pixels(int(std::ceil(width() * dpr)), int(std::ceil(height() * dpr)));
    if (glow > 0 && !pixels.isEmpty()) {
        // A Gaussian blur of a rectangle is the product of its blurred edges across and
        // along, so each bar's glow is two short profiles (normal distribution functions)
        // rather than a blur of the whole picture at every frame. The bars do not overlap,
        // so their glows add up; their round ends make no visible difference at this blur.
        const double sigma = voice::glowRadius(m_size) * dpr;
        const int w = pixels.width();
        const int h = pixels.height();
        const auto n = std::size_t(rects.size());
        std::vector<float> across(n * std::size_t(w));
        std::vector<float> along(n * std::size_t(h));
        // The share of a Gaussian centred at `at` that falls between `from` and `to`. With sigma 3
        // and a bar from 10 to 16, the middle (13) gets about 0.68 and an edge (10) about 0.48.
        const auto edge = [sigma](double from, double to, double at) {
            const double k = 1 / (sigma * std::numbers::sqrt2);
            return float(0.5 * (std::erf((to - at) * k) - std::erf((from - at) * k)));
        };
        for (std::size_t b = 0; b < n; ++b) {
            const QRectF& r = rects[qsizetype(b)];
            // Samples at pixel centres, hence the 0.5. Each bar owns a run of w values in `across`
            // and h in `along`, which the loop below multiplies per pixel.
            for (int x = 0; x < w; ++x)
                across[b * std::size_t(w) + std::size_t(x)] =
                    edge(r.left() * dpr, r.right() * dpr, x + 0.5);
            for (int y = 0; y < h; ++y)
                along[b * std::size_t(h) + std::size_t(y)] =
                    edge(r.top() * dpr, r.bottom() * dpr, y + 0.5);
        }
        QImage tinted(pixels, QImage::Format_ARGB32_Premultiplied);
        // Rounded per pixel: the glow's faint edge is a unit or two of alpha.
        const double scale = 255 * m_glow.alphaF() * glow;
        for (int y = 0; y < h; ++y) {
            auto* out = reinterpret_cast<QRgb*>(tinted.scanLine(y));
            for (int x = 0; x < w; ++x) {
                float coverage = 0;
                for (std::size_t b = 0; b < n; ++b)
                    coverage += along[b * std::size_t(h) + std::size_t(y)] *
                                across[b * std::size_t(w) + std::size_t(x)];
                // The cap keeps summed glows from exceeding full alpha. For one bar with 0.5
                // across and 0.8 along, an opaque glow colour and opacity 0.5, the scale is 127.5
                // and the alpha 51.
                const int a = int(std::lround(scale * std::min(1.0f, coverage)));
                out[x] = qPremultiply(qRgba(m_glow.red(), m_glow.green(), m_glow.blue(), a));
            }
        }
        tinted.setDevicePixelRatio(dpr);
        painter->drawImage(QRectF(0, 0, w / dpr, h / dpr), tinted);
    }
    // The bars come after the glow so that they lie on top of it, and they are drawn even when
    // there is no glow.
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(Qt::NoPen);
    for (const QRectF& r : rects) {
        // Made anew for each bar, from its own top to its own bottom, so a short bar still shows
        // both colours in full.
        QLinearGradient gradient(r.topLeft(), r.bottomLeft());
        gradient.setColorAt(0, m_top);
        gradient.setColorAt(1, m_bottom);
        painter->setBrush(gradient);
        const qreal radius = std::min(r.width(), r.height()) / 2;
        painter->drawRoundedRect(r, radius, radius);
    }
}

} // namespace orivox
