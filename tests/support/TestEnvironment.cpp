#include "TestEnvironment.h"

#include "i18n/Translations.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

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

void restartOnPrivateBus(int argc, char** argv) {
    if (qEnvironmentVariableIsSet("ORIVOX_PRIVATE_BUS")) {
        // The second run: a folder made for it outside a test desktop goes when it ends.
        static const struct Remover {
            ~Remover() {
                if (!folder.isEmpty()) {
                    QDir(folder).removeRecursively();
                }
            }
            QString folder = qEnvironmentVariable("ORIVOX_PRIVATE_BUS_FOLDER");
        } remover;
        return;
    }
    // In the desktop's scratch folder, which goes with the desktop; outside one, in a
    // temporary folder the second run removes. This process is replaced below, so nothing
    // of its own would remove it.
    const bool onDesktop = qEnvironmentVariableIsSet("ORIVOX_TEST_SCRATCH");
    const QString folder =
        (onDesktop ? qEnvironmentVariable("ORIVOX_TEST_SCRATCH") : QDir::tempPath()) +
        QStringLiteral("/orivox-bus-%1").arg(::getpid());
    if (!onDesktop) {
        qputenv("ORIVOX_PRIVATE_BUS_FOLDER", QFile::encodeName(folder));
    }
    const QString config = folder + QStringLiteral("/session.conf");
    if (!QDir().mkpath(folder + QStringLiteral("/services")) ||
        !QFile::copy(QStringLiteral(ORIVOX_TEST_BUS_CONFIG), config)) {
        std::fprintf(stderr, "cannot set up a private bus in %s\n", qPrintable(folder));
        std::exit(1);
    }
    qputenv("ORIVOX_PRIVATE_BUS", "1");
    qputenv("ORIVOX_TEST_BUS_SERVICES", QFile::encodeName(folder + QStringLiteral("/services")));
    const QByteArray configArgument = "--config-file=" + QFile::encodeName(config);
    std::vector<char*> args;
    static char runner[] = "dbus-run-session";
    static char separator[] = "--";
    args.push_back(runner);
    args.push_back(const_cast<char*>(configArgument.constData()));
    args.push_back(separator);
    for (int i = 0; i < argc; ++i) {
        args.push_back(argv[i]);
    }
    args.push_back(nullptr);
    execvp(runner, args.data());
    std::perror("dbus-run-session");
    std::exit(1);
}

} // namespace orivox::test
