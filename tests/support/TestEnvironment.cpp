#include "TestEnvironment.h"

#include "i18n/Translations.h"

#include <QCoreApplication>
#include <QTemporaryDir>

namespace orivox::test {

bool inTestEnvironment() {
    return qEnvironmentVariableIsSet("ORIVOX_TEST_ENV");
}

QString scratchDirectory() {
    static QTemporaryDir dir;
    return dir.path();
}

void installTranslation() {
    if (QCoreApplication* app = QCoreApplication::instance())
        i18n::install(*app);
}

} // namespace orivox::test
