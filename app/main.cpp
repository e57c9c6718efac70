#include "AppDelegate.h"
#include "AppLog.h"
#include "OrivoxApp.h"
#include "ShutdownSignals.h"
#include "SingleInstance.h"
#include "StateTrace.h"

#include "core/AppState.h"

#include "overlay/SceneGraphBackend.h"
#include "platform/SystemLog.h"
#include "windows/MainWindowController.h"
#include "windows/WindowRouter.h"

#include <QApplication>
#include <QTimer>

#include <cstdio>
#include <cstring>
#include <optional>

namespace {
// Commands for the running instance: the word on the command line, the word on its socket.
struct InstanceCommand {
    const char* option;
    const char* message;
};
constexpr InstanceCommand instanceCommands[] = {
    {"--paste-last", "paste-last"},
};

// Hands a command to the running Orivox; this process never becomes one.
std::optional<int> runInstanceCommand(int argc, char* argv[]) {
    for (int i = 1; i < argc; ++i) {
        for (const InstanceCommand& command : instanceCommands) {
            if (std::strcmp(argv[i], command.option) != 0) {
                continue;
            }
            const QCoreApplication app(argc, argv);
            const orivox::SingleInstance instance;
            if (!instance.sendCommand(command.message)) {
                std::fprintf(stderr, "orivox: Orivox is not running\n");
                return 1;
            }
            return 0;
        }
    }
    return std::nullopt;
}
} // namespace

int main(int argc, char* argv[]) {
    orivox::platform::routeLoggingCategories();
    if (const std::optional<int> status = runInstanceCommand(argc, argv)) {
        return *status;
    }
    // On Wayland, Orivox's windows go through XWayland: only an X window can float above the
    // others without ever taking the focus (the overlay), and the key and paste layers are
    // X11's or evdev's anyway. A platform the user chose is left alone.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") &&
        !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") &&
        !qEnvironmentVariableIsEmpty("DISPLAY")) {
        qputenv("QT_QPA_PLATFORM", "xcb");
    }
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
    instance.onCommand("paste-last", [&description] { description.state().pasteLastDictation(); });
    QTimer::singleShot(0, &app, [&delegate] {
        delegate.applicationDidFinishLaunching();
        orivox::StateTrace::event("ready");
        qCDebug(orivox::lcApp) << "ready";
    });
    const orivox::AbruptExitGuard guard;
    const int status = QGuiApplication::exec();
    qCDebug(orivox::lcApp) << "ending with status" << status;
    return status;
}
