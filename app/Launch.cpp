#include "Launch.h"

#include "AppDelegate.h"
#include "AppLog.h"
#include "InstanceCommands.h"
#include "OrivoxApp.h"
#include "ShutdownSignals.h"
#include "SingleInstance.h"
#include "StateTrace.h"
#include "WaylandSession.h"

#include "core/AppState.h"
#include "i18n/Translations.h"
#include "overlay/SceneGraphBackend.h"
#include "platform/SystemLog.h"
#include "platform/keys/KeysEnvironment.h"
#include "windows/MainWindowController.h"
#include "windows/WindowRouter.h"

#include <QApplication>
#include <QTimer>

#include <cstdio>
#include <optional>

namespace orivox {

int launchOrivox(int& argc, char** argv, const CommandLine::Result& commandLine) {
    platform::routeLoggingCategories();
    // On Wayland, Orivox's windows go through XWayland: only an X window can float above the
    // others without ever taking the focus and stay at the bottom centre (the overlay); a
    // Wayland client may not place itself. Also where the session asks Qt programs for
    // Wayland (QT_QPA_PLATFORM=wayland, as Plasma and some distributions set it); another
    // platform the user chose (offscreen, vnc…) is left alone.
    chooseWindowPlatform();
    // Without this check QApplication aborts (status 134) with a page about platform plugins.
    if (const auto problem =
            CommandLine::displayProblem(commandLine.platform, commandLine.display)) {
        std::fprintf(stderr, "%s\n", qPrintable(*problem));
        return 1;
    }
    chooseSceneGraphBackend();
    // QApplication rather than QGuiApplication: the tray menu is a widget.
    QApplication app(argc, argv);
    QGuiApplication::setApplicationName(QStringLiteral("Orivox"));
    QGuiApplication::setApplicationVersion(QStringLiteral(ORIVOX_VERSION));
    QGuiApplication::setDesktopFileName(QStringLiteral("app.orivox.Orivox"));
    i18n::install(app);
    // Orivox lives on without any window: the shortcut works from every application.
    QGuiApplication::setQuitOnLastWindowClosed(false);
    qCDebug(lcApp).noquote() << "starting on" << QGuiApplication::platformName();

    SingleInstance instance;
    // Started at login while Orivox already runs: nothing to bring forward.
    instance.setAsksRunningInstance(!commandLine.options.background);
    if (instance.claim() == SingleInstance::Role::secondary) {
        return 0;
    }
    ShutdownSignals signals;

    OrivoxApp description;
    AppDelegate delegate(description, commandLine.options);
    std::optional<StateTrace> trace;
    if (StateTrace::enabled()) {
        trace.emplace(description.state());
        QObject::connect(&description.mainWindow(), &MainWindowController::opened, &app,
                         [] { StateTrace::event("main-window-opened"); });
        QObject::connect(&description.mainWindow(), &MainWindowController::closed, &app,
                         [] { StateTrace::event("main-window-closed"); });
    }
    instance.onReopenRequested([&delegate] {
        StateTrace::event("reopen");
        delegate.applicationShouldHandleReopen(AppDelegate::hasVisibleRegularWindow());
    });
    instance.onSettingsRequested([&description] { description.router().openSettings(); });
    serveInstanceCommands(instance, description);
    QTimer::singleShot(0, &app, [&delegate, &description] {
        delegate.applicationDidFinishLaunching();
        // Ready means the shortcut can start a dictation from another application: on a
        // portal desktop that is once the desktop has bound it.
        reportKeyRoutes(description.monitors(), platform::KeysEnvironment::fromProcess(), [] {
            StateTrace::event("ready");
            qCDebug(lcApp) << "ready";
        });
    });
    const AbruptExitGuard guard;
    const int status = QGuiApplication::exec();
    qCDebug(lcApp) << "ending with status" << status;
    return status;
}

int sendInstanceCommand(int& argc, char** argv, const QByteArray& command) {
    platform::routeLoggingCategories();
    const QCoreApplication app(argc, argv);
    const SingleInstance instance;
    if (!instance.sendCommand(command)) {
        std::fprintf(stderr, "orivox: Orivox is not running; start it, then try --%s again\n",
                     command.constData());
        return 1;
    }
    return 0;
}

} // namespace orivox
