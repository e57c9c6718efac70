#include "windows/MainWindowController.h"

#include "core/qml/AppStateSingleton.h"
#include "overlay/brand/OrivoxPalette.h"
#include "windows/shared/FnKeyCheck.h"
#include "windows/shared/PermissionChecks.h"

#include <QCursor>
#include <QEvent>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScreen>
#include <QTimer>

#include <malloc.h>

namespace orivox {

namespace {
constexpr int releaseDelayMs = 500;
}

MainWindowController::MainWindowController(QQmlEngine& engine, QObject* parent)
    : QObject(parent), m_engine(engine) {}

MainWindowController::~MainWindowController() {
    delete m_view.data();
    delete m_window.data();
}

bool MainWindowController::isOpen() const {
    return m_window && m_window->isVisible();
}

void MainWindowController::open() {
    if (!m_window) {
        build();
    }
    m_window->show();
    m_window->raise();
    m_window->requestActivate();
    Q_EMIT opened();
}

void MainWindowController::close() {
    if (m_window) {
        m_window->close();
    }
}

void MainWindowController::build() {
    auto* window = new QQuickWindow();
    m_window = window;
    window->setObjectName(identity);
    window->setTitle(title);
    window->setFlags(Qt::Window);
    // The window manager knows it by its role too (WM_WINDOW_ROLE on X11).
    window->setProperty("_q_xcb_wm_window_role", identity.toUtf8());
    window->setColor(OrivoxPalette::background());
    // Before the first show, so the window manager never maps it smaller.
    window->setMinimumSize(minimumSize);
    window->resize(defaultSize);
    // Centred on the screen the user works on, as a new main window appears.
    if (QScreen* screen = QGuiApplication::screenAt(QCursor::pos())) {
        window->setScreen(screen);
        const QRect available = screen->availableGeometry();
        window->setPosition(available.center() -
                            QPoint(defaultSize.width() / 2, defaultSize.height() / 2));
    }
    window->installEventFilter(this);
    connect(window, &QWindow::activeChanged, this, [this] {
        if (m_window && m_window->isActive()) {
            becameActive();
        }
    });

    // Loaded by its module's type name, never from a file path.
    QQmlComponent component(&m_engine);
    component.setData("import Orivox.Windows\nMainWindowView {}\n", QUrl());
    QObject* created = component.create();
    m_view = qobject_cast<QQuickItem*>(created);
    if (!m_view) {
        qWarning().noquote() << "the main window's view did not load:" << component.errorString();
        delete created;
        return;
    }
    m_view->setParent(window);
    m_view->setParentItem(window->contentItem());
    m_view->setSize(window->size());
    auto fit = [this] {
        if (m_window && m_view) {
            m_view->setSize(m_window->size());
        }
    };
    connect(window, &QWindow::widthChanged, m_view, fit);
    connect(window, &QWindow::heightChanged, m_view, fit);
}

bool MainWindowController::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_window && event->type() == QEvent::Close) {
        // Hidden at once; torn down once the close has been handled.
        m_window->hide();
        event->ignore();
        tearDown();
        return true;
    }
    return QObject::eventFilter(watched, event);
}

void MainWindowController::tearDown() {
    QQuickWindow* window = m_window.data();
    m_window.clear();
    m_view.clear();
    if (window) {
        window->removeEventFilter(this);
        window->deleteLater();
    }
    // Once the window is gone: its script objects are collected, the compiled views nobody
    // uses any more dropped, and the heap hands its free pages back to the system (glibc
    // keeps them otherwise). What stays is the graphics driver's state from the first
    // window on, which a later window reuses.
    QTimer::singleShot(releaseDelayMs, this, [this] {
        m_engine.collectGarbage();
        m_engine.trimComponentCache();
        ::malloc_trim(0);
    });
    Q_EMIT closed();
}

void MainWindowController::becameActive() {
    if (PermissionChecks* checks = PermissionChecks::instance()) {
        checks->refresh();
    }
    if (FnKeyCheck* fn = FnKeyCheck::instance()) {
        fn->refresh();
    }
    // A keyring that was locked (its prompt cancelled) or not running may be open now: the
    // stored key is found again without being typed in.
    if (AppState* state = AppStateSingleton::instance()) {
        state->rereadKeyIfUnavailable();
    }
}

} // namespace orivox
