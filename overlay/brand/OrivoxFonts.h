#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace orivox::fonts {

// The families behind the type designs the views name, all from Debian packages. Each call
// makes sure the family is known to Qt: when fontconfig does not list it, its files are added
// from where Debian installs them, and a family that stays missing is logged once as an error
// naming its package (Qt then falls back to its default font).
[[nodiscard]] QString system();     // "Inter" (fonts-inter)
[[nodiscard]] QString monospaced(); // "DejaVu Sans Mono" (fonts-dejavu-core)
[[nodiscard]] QString rounded();    // "Quicksand" (fonts-quicksand)

} // namespace orivox::fonts

namespace orivox {

// `font.family: OrivoxFonts.system` (or .monospaced, .rounded) in QML.
class OrivoxFonts : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QString system READ system CONSTANT FINAL)
    Q_PROPERTY(QString monospaced READ monospaced CONSTANT FINAL)
    Q_PROPERTY(QString rounded READ rounded CONSTANT FINAL)

public:
    using QObject::QObject;

    [[nodiscard]] static QString system() { return fonts::system(); }
    [[nodiscard]] static QString monospaced() { return fonts::monospaced(); }
    [[nodiscard]] static QString rounded() { return fonts::rounded(); }
};

} // namespace orivox
