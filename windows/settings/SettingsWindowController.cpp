/*
 * Builds the settings window when it is first opened and destroys it again once it is hidden.
 * open() reuses a living window or calls build(); from then on the window's signals drive
 * permission polling, and hiding it queues release(), so a later open() starts from a fresh view.
 * m_polling remembers whether polling has been begun, which keeps begin and end calls paired. With
 * ORIVOX_TRACE_STATE set, frames and microphone list resets also write a JSON description of the
 * layout to stderr whenever it has changed.
 */
#include "windows/settings/SettingsWindowController.h"

#include "core/qml/AppStateSingleton.h"
#include "overlay/brand/OrivoxPalette.h"
#include "windows/settings/MicrophoneChoices.h"
#include "windows/shared/PermissionChecks.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QKeyEvent>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTimer>

#include <cstdio>
#include <malloc.h>

namespace orivox {

namespace {

// The controls the trace line reports, by object name.
const char* const reportedItems[] = {"tapCard",          "holdCard",          "shortcutRecorder",
                                     "enableToggle",     "intentToggle",      "openAtLoginToggle",
                                     "keyField",         "keyButton",         "removeButton",
                                     "microphoneRow",    "accessibilityRow",  "settingsScroll",
                                     "microphoneChoice", "languageChoice",    "vocabularyField",
                                     "addVocabulary",    "clearHistoryButton"};

// Searches depth first through the visual children and returns the first match. A null root gives
// null, so layoutReport() can pass m_view without checking it.
QQuickItem* findItem(QQuickItem* root, const QString& name) {
    if (!root) {
        return nullptr;
    }
    if (root->objectName() == name) {
        return root;
    }
    const auto children = root->childItems();
    for (QQuickItem* child : children) {
        if (QQuickItem* found = findItem(child, name)) {
            return found;
        }
    }
    return nullptr;
}

// Looks at visibility flags only, so an item scrolled out of sight still counts as shown. A null
// item would count as shown too; the caller rules that out first.
bool shownOnScreen(const QQuickItem* item) {
    for (const QQuickItem* i = item; i; i = i->parentItem()) {
        if (!i->isVisible()) {
            return false;
        }
    }
    return true;
}

} // namespace

SettingsWindowController::SettingsWindowController(QQmlEngine& engine, PermissionChecks* checks,
                                                   QObject* parent)
    : QObject(parent), m_engine(engine), m_checks(checks),
      m_trace(qEnvironmentVariableIsSet("ORIVOX_TRACE_STATE")) {}

SettingsWindowController::~SettingsWindowController() {
    // Ends polling that is still running if the controller goes away while its window is open.
    if (m_polling && m_checks) {
        m_checks->endPolling();
    }
    // The view goes first because it is a QObject child of the window, which would otherwise
    // delete it along with itself.
    delete m_view.data();
    delete m_window.data();
}

void SettingsWindowController::open() {
    if (!m_window && !build()) {
        return;
    }
    // Raising a minimised window means bringing it back first.
    m_window->setWindowStates(m_window->windowStates() & ~Qt::WindowMinimized);
    m_window->show();
    m_window->raise();
    m_window->requestActivate();
}

void SettingsWindowController::close() {
    if (m_window) {
        // Closing only hides the window. The visibility signal then leads through shown() to
        // release(), which does the deleting.
        m_window->close();
    }
}

bool SettingsWindowController::build() {
    // Started before the QML is loaded, so the first-frame time includes loading. The -1 means no
    // time has been taken yet.
    m_sinceBuild.start();
    m_firstFrameMs = -1;
    // Loaded by its module's type name, never from a file path.
    QQmlComponent component(&m_engine);
    component.setData("import Orivox.Windows\nSettingsView {}\n", QUrl());
    QObject* created = component.create();
    auto* view = qobject_cast<QQuickItem*>(created);
    // Null both when creation failed and when the root is not a visual item. In the second case
    // the object exists and has to be deleted; in the first, deleting null does nothing.
    if (!view) {
        qWarning().noquote() << "the settings view did not load:" << component.errorString();
        delete created;
        return false;
    }
    auto* window = new QQuickWindow;
    window->setTitle(windowTitle());
    window->setColor(OrivoxPalette::background());
    window->setFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                     Qt::WindowCloseButtonHint | Qt::WindowMinimizeButtonHint);
    // Fixed: the window manager offers no resizing.
    window->setMinimumSize(size);
    window->setMaximumSize(size);
    window->resize(size);
    // Two separate parents: the QObject parent owns the view's lifetime, the visual parent puts it
    // in the window's scene. Without the second nothing would be drawn.
    view->setParent(window);
    view->setParentItem(window->contentItem());
    view->setSize(size);
    m_window = window;
    m_view = view;

    // Connected before open() shows the window, so the first showing already starts the polling.
    connect(window, &QWindow::visibleChanged, this, &SettingsWindowController::shown);
    // Back from unlocking (or starting) the keyring: the stored key shows as stored again.
    connect(window, &QWindow::activeChanged, this, [window] {
        // The signal also fires when the window loses focus; only gaining it should reread the
        // key.
        if (window->isActive()) {
            if (AppState* state = AppStateSingleton::instance()) {
                state->rereadKeyIfUnavailable();
            }
        }
    });
    connect(window, &QWindow::windowStateChanged, this, &SettingsWindowController::updatePolling);
    window->installEventFilter(this);
    if (m_trace) {
        // With a threaded render loop this signal comes from the render thread. The default
        // connection then queues the call to this object's thread, where the items may be read.
        connect(window, &QQuickWindow::frameSwapped, this, &SettingsWindowController::traceLayout);
        // A source that comes or goes need not change a pixel (the list is folded away).
        if (auto* microphones = view->findChild<MicrophoneChoices*>()) {
            // Queued because the reset arrives in the middle of MicrophoneChoices::rebuild(),
            // before it has announced the new count and chosen index.
            connect(microphones, &QAbstractItemModel::modelReset, this,
                    &SettingsWindowController::traceLayout, Qt::QueuedConnection);
        }
    }
    return true;
}

void SettingsWindowController::shown(bool visible) {
    updatePolling();
    if (!visible) {
        // Not from inside the window's own signal.
        QTimer::singleShot(0, this, &SettingsWindowController::release);
    }
}

void SettingsWindowController::updatePolling() {
    // A minimised window shows nothing either.
    const bool wanted =
        m_window && m_window->isVisible() && m_window->windowState() != Qt::WindowMinimized;
    // Visibility and window state both lead here, so the same answer can come twice. Minimising
    // ends the polling; closing after that finds false again and must not end it a second time.
    if (wanted == m_polling) {
        return;
    }
    m_polling = wanted;
    if (m_checks) {
        if (wanted) {
            m_checks->beginPolling();
        } else {
            m_checks->endPolling();
        }
    }
}

void SettingsWindowController::release() {
    // The window may have been opened again since this call was queued, and then it stays. After a
    // quick hide, show and hide, two calls are pending and the second finds no window.
    if (!m_window || m_window->isVisible()) {
        return;
    }
    delete m_view.data();
    delete m_window.data();
    // Otherwise a rebuilt window whose report matched the last one would print nothing.
    m_lastReport.clear();
    // Comes after the deletes, since the engine can only let go of objects and components that are
    // no longer in use.
    m_engine.collectGarbage();
    m_engine.trimComponentCache();
    // The allocator keeps freed pages for the next allocation; a settings window is opened
    // rarely, so they go back to the system now.
    malloc_trim(0);
    Q_EMIT released();
}

bool SettingsWindowController::eventFilter(QObject* watched, QEvent* event) {
    // Returning true for the platform's close shortcut keeps the key press from reaching the
    // window and the focused control.
    if (watched == m_window && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->matches(QKeySequence::Close)) {
        close();
        return true;
    }
    return QObject::eventFilter(watched, event);
}

QString SettingsWindowController::layoutReport() const {
    QJsonObject report;
    for (const char* name : reportedItems) {
        QQuickItem* item = findItem(m_view, QLatin1String(name));
        // A name missing from the report therefore means that the control is either absent or
        // hidden.
        if (!item || !shownOnScreen(item)) {
            continue;
        }
        // Scene coordinates, so nesting does not matter. A 200 by 36 item at (24.4, 80.6) is
        // reported as [24,81,200,36].
        const QRectF r = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
        report.insert(QLatin1String(name), QJsonArray{qRound(r.x()), qRound(r.y()),
                                                      qRound(r.width()), qRound(r.height())});
    }
    // From here on the entries describe state, not position, and are reported even for hidden
    // items.
    if (QQuickItem* status = findItem(m_view, QStringLiteral("keyStatus"))) {
        report.insert(QStringLiteral("keyStatus"), status->property("text").toString());
        if (QQuickItem* symbol = findItem(status, QStringLiteral("keyStatusSymbol"))) {
            report.insert(QStringLiteral("keyStatusSymbol"), symbol->property("name").toString());
        }
    }
    if (QQuickItem* button = findItem(m_view, QStringLiteral("keyButton"))) {
        report.insert(QStringLiteral("keyButtonTitle"), button->property("text").toString());
        report.insert(QStringLiteral("keyButtonEnabled"), button->isEnabled());
    }
    if (QQuickItem* field = findItem(m_view, QStringLiteral("keyField"))) {
        // How much is typed, never what.
        report.insert(QStringLiteral("keyFieldLength"),
                      int(field->property("text").toString().size()));
    }
    // Each toggle gives two entries, such as enableToggleChecked and enableToggleEnabled.
    for (const char* toggle : {"enableToggle", "intentToggle", "openAtLoginToggle"}) {
        if (QQuickItem* item = findItem(m_view, QLatin1String(toggle))) {
            report.insert(QLatin1String(toggle) + QStringLiteral("Checked"),
                          item->property("checked").toBool());
            report.insert(QLatin1String(toggle) + QStringLiteral("Enabled"), item->isEnabled());
        }
    }
    // Needs its own null check because findChild is called on the view itself. The model is not a
    // visual item, so findItem could not find it.
    if (m_view) {
        if (const auto* microphones = m_view->findChild<MicrophoneChoices*>()) {
            report.insert(QStringLiteral("microphones"),
                          QJsonArray::fromStringList(microphones->descriptions()));
        }
    }
    for (const char* choice : {"microphoneChoice", "languageChoice"}) {
        if (QQuickItem* item = findItem(m_view, QLatin1String(choice))) {
            report.insert(QLatin1String(choice) + QStringLiteral("Text"),
                          item->property("displayText").toString());
        }
    }
    if (QQuickItem* status = findItem(m_view, QStringLiteral("vocabularyStatus"))) {
        report.insert(QStringLiteral("vocabularyStatus"), status->property("text").toString());
        report.insert(QStringLiteral("vocabularyRefused"), status->property("refused").toBool());
    }
    // The compact form has no line breaks, which keeps the trace to one line, and it ends in the
    // brace that traceLayout() inserts before.
    return QString::fromUtf8(QJsonDocument(report).toJson(QJsonDocument::Compact));
}

void SettingsWindowController::traceLayout() {
    // Only the first call after build() takes the time. Later reports repeat it, so it does not
    // make two equal layouts differ.
    if (m_firstFrameMs < 0) {
        m_firstFrameMs = m_sinceBuild.elapsed();
    }
    QString report = layoutReport();
    // Inserted before the closing brace: {"a":1} has 7 characters, so the text goes in at 6 and
    // gives {"a":1,"firstFrameMs":120}.
    report.insert(report.size() - 1, QStringLiteral(",\"firstFrameMs\":%1").arg(m_firstFrameMs));
    // Frames can follow each other quickly, so an unchanged report is dropped.
    if (report == m_lastReport) {
        return;
    }
    m_lastReport = report;
    std::fprintf(stderr, "settings-window %s\n", report.toUtf8().constData());
    std::fflush(stderr);
}

} // namespace orivox
