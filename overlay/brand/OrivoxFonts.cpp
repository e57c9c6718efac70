/*
 * Resolves the font families the interface names, loading files by absolute path when Qt does not
 * know a family yet. Each public function hands its family and files to ensureFamily and keeps the
 * answer in a function-local static, so the lookup, the loading and any error message happen once
 * per process. The font database needs the application object, so the first call must come after
 * that exists.
 */
#include "OrivoxFonts.h"

#include <QFontDatabase>
#include <QLoggingCategory>
#include <QStringList>

#include <initializer_list>

Q_LOGGING_CATEGORY(lcFonts, "orivox.brand.fonts", QtWarningMsg)

namespace orivox::fonts {

namespace {

QString ensureFamily(const QString& family, const char* package,
                     std::initializer_list<const char*> files) {
    if (QFontDatabase::hasFamily(family))
        return family;
    for (const char* file : files)
        QFontDatabase::addApplicationFont(QString::fromLatin1(file));
    // The loads' results are not looked at; success is judged by family, so one file that loads is
    // enough to pass.
    if (!QFontDatabase::hasFamily(family)) {
        qCCritical(lcFonts).noquote()
            << "font family" << family << "is missing - install the package" << package
            << "(scripts/setup does); text falls back to Qt's default font";
    }
    return family;
}

} // namespace

QString system() {
    static const QString family =
        ensureFamily(QStringLiteral("Inter"), "fonts-inter",
                     {"/usr/share/fonts/opentype/inter/Inter-Regular.otf",
                      "/usr/share/fonts/opentype/inter/Inter-Medium.otf",
                      "/usr/share/fonts/opentype/inter/Inter-SemiBold.otf",
                      "/usr/share/fonts/opentype/inter/Inter-Bold.otf"});
    return family;
}

QString monospaced() {
    static const QString family =
        ensureFamily(QStringLiteral("DejaVu Sans Mono"), "fonts-dejavu-core",
                     {"/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf",
                      "/usr/share/fonts/truetype/dejavu/DejaVuSansMono-Bold.ttf"});
    return family;
}

QString rounded() {
    static const QString family =
        ensureFamily(QStringLiteral("Quicksand"), "fonts-quicksand",
                     {"/usr/share/fonts/truetype/quicksand/Quicksand-Regular.ttf",
                      "/usr/share/fonts/truetype/quicksand/Quicksand-Bold.ttf"});
    return family;
}

} // namespace orivox::fonts
