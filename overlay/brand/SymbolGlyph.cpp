/*
 * Keeps a ready-made outline of one named symbol and fills it with a single colour. A new name or
 * size rebuilds the outline through symbols::path(), while a new colour only schedules a repaint.
 */
#include "SymbolGlyph.h"

#include "Symbols.h"

#include <QPainter>

namespace orivox {

SymbolGlyph::SymbolGlyph(QQuickItem* parent) : QQuickPaintedItem(parent) {
    setAntialiasing(true);
}

void SymbolGlyph::setName(const QString& name) {
    if (name == m_name)
        return;
    m_name = name;
    updateOutline();
    Q_EMIT nameChanged();
}

void SymbolGlyph::setColor(const QColor& color) {
    if (color == m_color)
        return;
    m_color = color;
    update();
    Q_EMIT colorChanged();
}

void SymbolGlyph::paint(QPainter* painter) {
    painter->setRenderHint(QPainter::Antialiasing);
    painter->fillPath(m_outline, m_color);
}

void SymbolGlyph::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) {
    QQuickPaintedItem::geometryChange(newGeometry, oldGeometry);
    // A mere move leaves the outline valid, since it starts at (0, 0) and depends on width and
    // height only.
    if (newGeometry.size() != oldGeometry.size())
        updateOutline();
}

void SymbolGlyph::updateOutline() {
    // An item without a name yet (before its bindings ran) draws nothing rather than warning.
    m_outline =
        m_name.isEmpty() ? QPainterPath() : symbols::path(m_name, QRectF(0, 0, width(), height()));
    update();
}

} // namespace orivox
