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

} // namespace orivox
