/*
 * Gives a drawn icon a theme name without changing how it looks. An icon engine wraps the original
 * QIcon, passes painting and size queries on to it, and answers only the name and key itself.
 * withThemeName() puts that engine into a new QIcon, but only when the current theme has the name.
 */
#include "NamedIcon.h"

#include <QIconEngine>
#include <QPainter>

namespace orivox::menubar {

namespace {
// Draws as the icon it wraps; names itself as the theme does.
class NamedIconEngine : public QIconEngine {
public:
    NamedIconEngine(QIcon drawn, QString name)
        : m_drawn(std::move(drawn)), m_name(std::move(name)) {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode,
               QIcon::State state) override {
        m_drawn.paint(painter, rect, Qt::AlignCenter, mode, state);
    }
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        return m_drawn.pixmap(size, mode, state);
    }
    QSize actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        return m_drawn.actualSize(size, mode, state);
    }
    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override {
        return m_drawn.availableSizes(mode, state);
    }
    QString iconName() override { return m_name; }
    // QIcon copies share one engine until a copy is modified; that copy then clones it and must
    // keep the name.
    [[nodiscard]] QIconEngine* clone() const override {
        return new NamedIconEngine(m_drawn, m_name);
    }
    [[nodiscard]] QString key() const override { return QStringLiteral("orivox-named"); }

private:
    QIcon m_drawn;
    QString m_name;
};
} // namespace

QIcon withThemeName(const QIcon& drawn, const QString& name) {
    if (!QIcon::hasThemeIcon(name)) {
        return drawn;
    }
    // The QIcon takes ownership of the engine, so nothing here deletes it.
    return QIcon(new NamedIconEngine(drawn, name));
}

} // namespace orivox::menubar
