#include "AppDelegate.h"

#include "OrivoxApp.h"
#include "core/AppState.h"
#include "core/qml/DictationKeys.h"
#include "input/DesktopShortcutChoice.h"
#include "input/FnPushToTalkMonitor.h"
#include "overlay/OverlayWindowController.h"
#include "windows/MainWindowController.h"

#include <QQmlApplicationEngine>

#include <QGuiApplication>
#include <QTimer>
#include <QWindow>

namespace orivox {

namespace {
constexpr int launchActivationDelayMs = 200;

bool isPanel(const QWindow* window) {
    const Qt::WindowType type = window->type();
    return type == Qt::Tool || type == Qt::Popup || type == Qt::ToolTip ||
           type == Qt::SplashScreen || window->flags().testFlag(Qt::WindowDoesNotAcceptFocus);
}
} // namespace

AppDelegate::AppDelegate(OrivoxApp& app, LaunchOptions options) : m_app(app), m_options(options) {}

AppDelegate::~AppDelegate() = default;

void AppDelegate::applicationDidFinishLaunching() {
    // A desktop application here always has a regular taskbar presence once it shows a
    // window; there is no separate activation policy to set.

    AppState& state = m_app.state();
    m_overlay = std::make_unique<OverlayWindowController>(m_app.engine());
    QObject::connect(&state, &AppState::phaseChanged, m_overlay.get(),
                     [this, &state] { m_overlay->setPhase(phaseKey(state.phase().kind())); });

    m_hotkey = std::make_unique<FnPushToTalkMonitor>(state, m_app.monitors());
    m_hotkey->start();
    // Where the desktop binds the shortcut, a chord stands in for Fn from the start, so the
    // first thing the desktop is asked to bind is one it can.
    m_shortcutChoice = std::make_unique<DesktopShortcutChoice>(state, m_app.monitors());
    m_shortcutChoice->start();

    QTimer::singleShot(launchActivationDelayMs, qApp, [this] {
        // In the background only once the setup is done: a new user started at login would
        // otherwise never learn where to begin.
        const bool background = m_options.background && m_app.state().hasCompletedOnboarding();
        if (!opensMainWindowAtLaunch() || background) {
            activate();
            return;
        }
        // The main window is built when it opens, so it is not in the window list yet;
        // opening it shows it in front and asks for the focus.
        m_app.mainWindow().open();
    });
}

bool AppDelegate::applicationShouldHandleReopen(bool hasVisibleWindows) {
    // Launching Orivox again asks for its main window, whatever else is open: with only
    // the settings window showing, raising that one would leave the user without the home
    // screen they asked for. open() shows it, or raises an open one.
    Q_UNUSED(hasVisibleWindows);
    m_app.mainWindow().open();
    return true;
}

bool AppDelegate::opensMainWindowAtLaunch() {
    return qEnvironmentVariable("ORIVOX_MAIN_WINDOW_AT_LAUNCH") != QLatin1String("0");
}

QWindow* AppDelegate::firstRegularWindow() {
    const auto windows = QGuiApplication::topLevelWindows();
    for (QWindow* window : windows) {
        if (!isPanel(window)) {
            return window;
        }
    }
    return nullptr;
}

bool AppDelegate::hasVisibleRegularWindow() {
    const auto windows = QGuiApplication::topLevelWindows();
    return std::any_of(windows.begin(), windows.end(),
                       [](const QWindow* w) { return !isPanel(w) && w->isVisible(); });
}

void AppDelegate::activate() {
    // Window systems activate windows, not applications: with no window there is nothing
    // to raise, and the main window asks for the focus when it opens (the window manager
    // honours it even when another application is in front, since X11 lets any client
    // ask for focus). An open main window is raised again.
    if (m_app.mainWindow().isOpen()) {
        m_app.mainWindow().open();
        return;
    }
    if (QWindow* focus = QGuiApplication::focusWindow()) {
        focus->requestActivate();
    }
}

} // namespace orivox
