#pragma once

#include <QColor>
#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace orivox {

// The brand palette, in sRGB: `OrivoxPalette.accent` and its eight siblings in QML,
// `OrivoxPalette::accent()` in C++. A C++ singleton rather than a QML one so that the views
// and the tray (which paints its icons in C++) read one set of values, and so that qmllint
// knows every colour's name and type. These functions are the only place the values live.
class OrivoxPalette : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QColor background READ background CONSTANT FINAL)
    Q_PROPERTY(QColor surface READ surface CONSTANT FINAL)
    Q_PROPERTY(QColor surfaceRaised READ surfaceRaised CONSTANT FINAL)
    Q_PROPERTY(QColor border READ border CONSTANT FINAL)
    Q_PROPERTY(QColor accent READ accent CONSTANT FINAL)
    Q_PROPERTY(QColor accentBright READ accentBright CONSTANT FINAL)
    Q_PROPERTY(QColor success READ success CONSTANT FINAL)
    Q_PROPERTY(QColor orbGraphite READ orbGraphite CONSTANT FINAL)
    Q_PROPERTY(QColor orbPearl READ orbPearl CONSTANT FINAL)

public:
    using QObject::QObject;

    // clang-format off
    [[nodiscard]] static QColor background()    { return QColor::fromRgbF(0.035f, 0.031f, 0.043f); }
    [[nodiscard]] static QColor surface()       { return QColor::fromRgbF(0.075f, 0.065f, 0.087f); }
    [[nodiscard]] static QColor surfaceRaised() { return QColor::fromRgbF(0.105f, 0.087f, 0.122f); }
    [[nodiscard]] static QColor border()        { return QColor::fromRgbF(1.0f, 1.0f, 1.0f, 0.075f); }
    [[nodiscard]] static QColor accent()        { return QColor::fromRgbF(0.52f, 0.38f, 0.65f); }
    [[nodiscard]] static QColor accentBright()  { return QColor::fromRgbF(0.76f, 0.67f, 0.83f); }
    [[nodiscard]] static QColor success()       { return QColor::fromRgbF(0.46f, 0.66f, 0.54f); }
    [[nodiscard]] static QColor orbGraphite()   { return QColor::fromRgbF(0.1f, 0.105f, 0.115f); }
    [[nodiscard]] static QColor orbPearl()      { return QColor::fromRgbF(0.91f, 0.9f, 0.86f); }
    // clang-format on
};

} // namespace orivox
