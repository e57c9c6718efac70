#pragma once

#include <QColor>
#include <QImage>
#include <QQuickPaintedItem>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

namespace orivox {

// The processing glow's arc: a circle of `diameter`, centred in the item, trimmed to
// 0.05…0.72 of its length from 3 o'clock clockwise and stroked 2.4 wide with round caps in an
// angular gradient that runs clockwise from 3 o'clock through accentBright, accent and clear.
// The item must leave room for half the line outside the circle. It never changes while it
// spins: ProcessingGlow turns the item, so it is painted once.
class GlowArc : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(qreal diameter READ diameter WRITE setDiameter NOTIFY diameterChanged FINAL)

public:
    explicit GlowArc(QQuickItem* parent = nullptr);

    [[nodiscard]] qreal diameter() const { return m_diameter; }
    void setDiameter(qreal diameter);

    void paint(QPainter* painter) override;

Q_SIGNALS:
    void diameterChanged();

private:
    qreal m_diameter = 30;
};

// Capsules (rectangles rounded by half their shorter side) filled with `color` and blurred by
// a Gaussian whose standard deviation is `blur` points: the soft glows and shadows of the
// overlay. `capsules` are rectangles in the item's coordinates; the item must reach 3 × blur
// beyond them to hold the whole blur. Painted on the CPU at the screen's pixel density (three
// box blurs, which approximate the Gaussian within a few percent), so it needs no shader
// effect and works with every scene graph backend; each change of the capsules repaints it.
class BlurredCapsules : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QVariantList capsules READ capsules WRITE setCapsules NOTIFY capsulesChanged FINAL)
    Q_PROPERTY(qreal blur READ blur WRITE setBlur NOTIFY blurChanged FINAL)
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY colorChanged FINAL)

public:
    explicit BlurredCapsules(QQuickItem* parent = nullptr);

    [[nodiscard]] const QVariantList& capsules() const { return m_capsules; }
    void setCapsules(const QVariantList& capsules);
    [[nodiscard]] qreal blur() const { return m_blur; }
    void setBlur(qreal blur);
    [[nodiscard]] const QColor& color() const { return m_color; }
    void setColor(const QColor& color);

    void paint(QPainter* painter) override;

    // The picture paint() draws: `capsules` blurred by `blurPixels`, in an image of `size`
    // device pixels (capsules given in pixels too), as coverage 0…255.
    [[nodiscard]] static QImage coverage(QSize size, const QList<QRectF>& capsules,
                                         qreal blurPixels);

Q_SIGNALS:
    void capsulesChanged();
    void blurChanged();
    void colorChanged();

private:
    QVariantList m_capsules;
    qreal m_blur = 1;
    QColor m_color = Qt::black;
};

// The voice waveform's drawing: five bars (rounded by half their width, each in a vertical
// gradient from `topColor` to `bottomColor`) whose heights follow the levels, over their
// accent glow (each bar blurred by 0.07 × size, at the opacity the levels ask for). The
// waveform is `size` points square, centred in the item, which reaches `reach` beyond it on
// every side to hold the glow. The geometry is VoiceGeometry's, computed here rather than in
// bindings, so a new frame of the waveform costs one paint. Painted antialiased at the
// screen's pixel density, so bars a few pixels wide keep their round ends with every scene
// graph backend (the software one draws small rounded Rectangles with a gradient with
// square, notched ends).
class WaveformDrawing : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(qreal calmLevel READ calmLevel WRITE setCalmLevel NOTIFY levelsChanged FINAL)
    Q_PROPERTY(qreal speechPulse READ speechPulse WRITE setSpeechPulse NOTIFY levelsChanged FINAL)
    Q_PROPERTY(qreal motionPhase READ motionPhase WRITE setMotionPhase NOTIFY levelsChanged FINAL)
    Q_PROPERTY(qreal size READ size WRITE setSize NOTIFY levelsChanged FINAL)
    Q_PROPERTY(bool reduceMotion READ reduceMotion WRITE setReduceMotion NOTIFY levelsChanged FINAL)
    Q_PROPERTY(QColor topColor MEMBER m_top NOTIFY colorsChanged FINAL)
    Q_PROPERTY(QColor bottomColor MEMBER m_bottom NOTIFY colorsChanged FINAL)
    Q_PROPERTY(QColor glowColor MEMBER m_glow NOTIFY colorsChanged FINAL)
    // Where the bars are drawn, in the item's coordinates, left to right.
    Q_PROPERTY(QVariantList bars READ barList NOTIFY levelsChanged FINAL)
    Q_PROPERTY(qreal reach READ reach NOTIFY levelsChanged FINAL)

public:
    explicit WaveformDrawing(QQuickItem* parent = nullptr);

    [[nodiscard]] qreal calmLevel() const { return m_calm; }
    void setCalmLevel(qreal value);
    [[nodiscard]] qreal speechPulse() const { return m_pulse; }
    void setSpeechPulse(qreal value);
    [[nodiscard]] qreal motionPhase() const { return m_phase; }
    void setMotionPhase(qreal value);
    [[nodiscard]] qreal size() const { return m_size; }
    void setSize(qreal value);
    [[nodiscard]] bool reduceMotion() const { return m_reduceMotion; }
    void setReduceMotion(bool value);
    // 3 × the glow's blur: as far as the glow reaches beyond the bars.
    [[nodiscard]] qreal reach() const;
    [[nodiscard]] QList<QRectF> bars() const;
    [[nodiscard]] QVariantList barList() const;

    void paint(QPainter* painter) override;

Q_SIGNALS:
    void levelsChanged();
    void colorsChanged();

private:
    void changed();

    qreal m_calm = 0;
    qreal m_pulse = 0;
    qreal m_phase = 0;
    qreal m_size = 42;
    bool m_reduceMotion = false;
    QColor m_top = Qt::white;
    QColor m_bottom = Qt::white;
    QColor m_glow = Qt::white;
};

} // namespace orivox
