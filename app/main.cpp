#include "AppDelegate.h"
#include "AppLog.h"
#include "InstanceCommands.h"
#include "OrivoxApp.h"
#include "ShutdownSignals.h"
#include "SingleInstance.h"
#include "StateTrace.h"
#include "WaylandSession.h"

#include "overlay/SceneGraphBackend.h"
#include "platform/SystemLog.h"
#include "platform/keys/KeysEnvironment.h"
#include "windows/MainWindowController.h"
#include "windows/WindowRouter.h"

#include <QApplication>
#include <QTimer>

#include <optional>

int main(int argc, char* argv[]) {
    orivox::platform::routeLoggingCategories();
    if (const std::optional<int> status = orivox::runInstanceCommand(argc, argv)) {
        return *status;
    }
    // On Wayland, Orivox's windows go through XWayland: only an X window can float above the
    // others without ever taking the focus and stay at the bottom centre (the overlay); a
    // Wayland client may not place itself. Also where the session asks Qt programs for
    // Wayland (QT_QPA_PLATFORM=wayland, as Plasma and some distributions set it); another
    // platform the user chose (offscreen, vnc…) is left alone.
    orivox::chooseWindowPlatform();
    orivox::chooseSceneGraphBackend();
    // QApplication rather than QGuiApplication: the tray menu is a widget.
    QApplication app(argc, argv);
    QGuiApplication::setApplicationName(QStringLiteral("Orivox"));
    QGuiApplication::setDesktopFileName(QStringLiteral("app.orivox.Orivox"));
    // Orivox lives on without any window: the shortcut works from every application.
    QGuiApplication::setQuitOnLastWindowClosed(false);
    qCDebug(orivox::lcApp).noquote() << "starting on" << QGuiApplication::platformName();

    orivox::SingleInstance instance;
    if (instance.claim() == orivox::SingleInstance::Role::secondary) {
        return 0;
    }
    orivox::ShutdownSignals signals;

    orivox::OrivoxApp description;
    orivox::AppDelegate delegate(description);
    std::optional<orivox::StateTrace> trace;
    if (orivox::StateTrace::enabled()) {
        trace.emplace(description.state());
        QObject::connect(&description.mainWindow(), &orivox::MainWindowController::opened, &app,
                         [] { orivox::StateTrace::event("main-window-opened"); });
        QObject::connect(&description.mainWindow(), &orivox::MainWindowController::closed, &app,
                         [] { orivox::StateTrace::event("main-window-closed"); });
    }
    instance.onReopenRequested([&delegate] {
        orivox::StateTrace::event("reopen");
        delegate.applicationShouldHandleReopen(orivox::AppDelegate::hasVisibleRegularWindow());
    });
    instance.onSettingsRequested([&description] { description.router().openSettings(); });
    orivox::serveInstanceCommands(instance, description);
    QTimer::singleShot(0, &app, [&delegate, &description] {
        delegate.applicationDidFinishLaunching();
        // Ready means the shortcut can start a dictation from another application: on a
        // portal desktop that is once the desktop has bound it.
        orivox::reportKeyRoutes(description.monitors(),
                                orivox::platform::KeysEnvironment::fromProcess(), [] {
                                    orivox::StateTrace::event("ready");
                                    qCDebug(orivox::lcApp) << "ready";
                                });
    });
    const orivox::AbruptExitGuard guard;
    const int status = QGuiApplication::exec();
    qCDebug(orivox::lcApp) << "ending with status" << status;
    return status;
}
