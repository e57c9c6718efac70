#include "AppDelegate.h"

#include "OrivoxApp.h"
#include "core/AppState.h"
#include "input/FnPushToTalkMonitor.h"
#include "overlay/OverlayWindowController.h"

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

AppDelegate::AppDelegate(OrivoxApp& app) : m_app(app) {}

AppDelegate::~AppDelegate() = default;

void AppDelegate::applicationDidFinishLaunching() {
    // A desktop application here always has a regular taskbar presence once it shows a
    // window; there is no separate activation policy to set.

    AppState& state = m_app.state();
    m_overlay = std::make_unique<OverlayWindowController>(m_app.engine());
    QObject::connect(&state, &AppState::phaseChanged, m_overlay.get(),
                     [this, &state] { m_overlay->setPhase(int(state.phase().kind())); });

    m_hotkey = std::make_unique<FnPushToTalkMonitor>(state, m_app.monitors());
    m_hotkey->start();

    QTimer::singleShot(launchActivationDelayMs, qApp, [] {
        activate();
        if (QWindow* window = firstRegularWindow()) {
            bringToFront(window);
        }
    });
}

bool AppDelegate::applicationShouldHandleReopen(bool hasVisibleWindows) {
    if (!hasVisibleWindows) {
        if (QWindow* window = firstRegularWindow()) {
            bringToFront(window);
        }
    }
    activate();
    return true;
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

void AppDelegate::bringToFront(QWindow* window) {
    window->show();
    window->raise();
    window->requestActivate();
}

void AppDelegate::activate() {
    // Window systems activate windows, not applications: with no window there is nothing
    // to raise, and a window we show is activated by bringToFront (the window manager
    // honours it even when another application is in front, since X11 lets any client
    // ask for focus).
    if (QWindow* focus = QGuiApplication::focusWindow()) {
        focus->requestActivate();
    }
}

} // namespace orivox
