#include "AppDelegate.h"
#include "AppLog.h"
#include "OrivoxApp.h"
#include "ShutdownSignals.h"
#include "SingleInstance.h"
#include "StateTrace.h"

#include "i18n/Translations.h"
#include "overlay/SceneGraphBackend.h"
#include "platform/SystemLog.h"
#include "windows/MainWindowController.h"
#include "windows/WindowRouter.h"

#include <QApplication>
#include <QTimer>

#include <optional>

int main(int argc, char* argv[]) {
    orivox::platform::routeLoggingCategories();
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
    orivox::i18n::install(app);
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
