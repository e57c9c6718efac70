/*
 * Loads the pseudo-translation into the application on request and remembers that it did.
 */
#include "i18n/Translations.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QTranslator>

namespace orivox::i18n {

namespace {

Q_LOGGING_CATEGORY(lcI18n, "orivox.i18n.translations", QtWarningMsg)

bool s_pseudo = false;

} // namespace

void install(QCoreApplication& app) {
    // An unset or non-numeric variable reads as 0 and installs nothing. The flag keeps a second
    // call from adding another translator.
    if (s_pseudo || qEnvironmentVariableIntValue("ORIVOX_PSEUDO_TRANSLATION") != 1)
        return;
    // Lives as long as the application: a translator must outlive its installation.
    auto* translator = new QTranslator(&app);
    if (!translator->load(QStringLiteral(":/i18n/orivox_pseudo.qm"))) {
        qCWarning(lcI18n) << "the pseudo-translation is not built into this program";
        delete translator;
        return;
    }
    app.installTranslator(translator);
    s_pseudo = true;
}

bool pseudoTranslationActive() {
    return s_pseudo;
}

} // namespace orivox::i18n
