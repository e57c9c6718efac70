#include "MenuBarContent.h"

#include "MenuBarIcon.h"
#include "input/ShortcutRecorder.h"
#include "overlay/brand/OrivoxFonts.h"
#include "overlay/brand/OrivoxPalette.h"
#include "windows/WindowRouter.h"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QPalette>
#include <QTimer>
#include <QWindow>

namespace orivox {

namespace {

// The paste goes to the window that has the keyboard: the menu's own grab must be gone.
constexpr int menuClosedDelayMs = 150;

// Where the desktop has no tray host of its own, Qt draws the menu itself: in the dark
// scheme and the font of Orivox's other windows. A desktop panel (StatusNotifierItem) draws
// it in its own style and ignores this.
void styleMenu(QMenu& menu) {
    QPalette palette = menu.palette();
    const QColor text = OrivoxPalette::orbPearl();
    QColor secondary = text;
    secondary.setAlphaF(0.55f);
    for (const auto group : {QPalette::Active, QPalette::Inactive}) {
        palette.setColor(group, QPalette::Window, OrivoxPalette::surfaceRaised());
        palette.setColor(group, QPalette::Base, OrivoxPalette::surfaceRaised());
        palette.setColor(group, QPalette::Button, OrivoxPalette::surfaceRaised());
        palette.setColor(group, QPalette::WindowText, text);
        palette.setColor(group, QPalette::Text, text);
        palette.setColor(group, QPalette::ButtonText, text);
        palette.setColor(group, QPalette::Highlight, OrivoxPalette::accent());
        palette.setColor(group, QPalette::HighlightedText, text);
    }
    // The instruction line is a disabled item: that is its secondary style.
    for (const auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
        palette.setColor(QPalette::Disabled, role, secondary);
    }
    palette.setColor(QPalette::Disabled, QPalette::Window, OrivoxPalette::surfaceRaised());
    palette.setColor(QPalette::Disabled, QPalette::Light, Qt::transparent);
    menu.setPalette(palette);
    // The style's separator is a shade of the background, invisible on a dark one: the
    // border line, twice as strong as on the windows' larger surfaces.
    const QColor line = OrivoxPalette::border();
    menu.setStyleSheet(QStringLiteral("QMenu::separator { height: 1px; margin: 4px 10px; "
                                      "background: rgba(%1, %2, %3, %4); }")
                           .arg(line.red())
                           .arg(line.green())
                           .arg(line.blue())
                           .arg(line.alphaF() * 2));
    QFont font = menu.font();
    font.setFamily(fonts::system());
    menu.setFont(font);
}

} // namespace

QString MenuBarContent::startStopTitle(DictationPhase::Kind phase) {
    return phase == DictationPhase::Kind::listening ? stopTitle() : startTitle();
}

MenuBarContent::MenuBarContent(AppState& state, std::function<void()> quit, QObject* parent)
    : QObject(parent), m_state(state), m_quit(std::move(quit)), m_menu(std::make_unique<QMenu>()) {
    QMenu& menu = *m_menu;
    menu.setTitle(QStringLiteral("Orivox"));
    styleMenu(menu);

    QAction* open = menu.addAction(openTitle());
    open->setShortcut(openKey());
    connect(open, &QAction::triggered, this, &MenuBarContent::openMainWindow);

    menu.addSeparator();

    m_startStop = menu.addAction(startStopTitle(state.phase().kind()));
    m_startStop->setShortcut(startStopKey());
    connect(m_startStop, &QAction::triggered, this, &MenuBarContent::startOrStop);

    m_pasteLast = menu.addAction(pasteLastTitle());
    m_pasteLast->setEnabled(canPasteLast());
    connect(m_pasteLast, &QAction::triggered, this, [this] {
        QTimer::singleShot(menuClosedDelayMs, this, [this] { m_state.pasteLastDictation(); });
    });

    m_enabled = menu.addAction(enabledTitle());
    m_enabled->setCheckable(true);
    m_enabled->setChecked(state.isEnabled());
    connect(m_enabled, &QAction::toggled, this,
            [this](bool checked) { m_state.setIsEnabled(checked); });

    menu.addSeparator();

    m_instruction = menu.addAction(ShortcutRecorder::idleInstruction(state));
    m_instruction->setEnabled(false);

    QAction* settings = menu.addAction(menubar::symbolIcon(u"gearshape"), settingsTitle());
    settings->setShortcut(settingsKey());
    connect(settings, &QAction::triggered, this, [] {
        if (const WindowRouter* router = WindowRouter::instance()) {
            router->openSettings();
        }
    });

    menu.addSeparator();

    QAction* quitAction = menu.addAction(quitTitle());
    quitAction->setShortcut(quitKey());
    // Queued: the application must not start ending inside the menu's own event handling.
    connect(
        quitAction, &QAction::triggered, this, [this] { m_quit(); }, Qt::QueuedConnection);

    for (QAction* action : menu.actions()) {
        action->setShortcutVisibleInContextMenu(true);
    }
    // While Qt draws the menu (no desktop panel), its keys are looked at before anything
    // else in the application sees them (eventFilter): application filters run newest first.
    connect(&menu, &QMenu::aboutToShow, this, [this] { qApp->installEventFilter(this); });
    connect(&menu, &QMenu::aboutToHide, this, [this] { qApp->removeEventFilter(this); });

    connect(&state, &AppState::phaseChanged, this, &MenuBarContent::refresh);
    connect(&state, &AppState::isEnabledChanged, this, &MenuBarContent::refresh);
    connect(&state, &AppState::idleInstructionChanged, this, &MenuBarContent::refresh);
    connect(&menu, &QMenu::aboutToShow, this, &MenuBarContent::refresh);
    if (DictationHistory* history = state.history()) {
        connect(history, &DictationHistory::entriesChanged, this, &MenuBarContent::refresh);
    }
}

bool MenuBarContent::canPasteLast() const {
    const DictationHistory* history = m_state.history();
    const auto phase = m_state.phase().kind();
    const bool busy = phase == DictationPhase::Kind::listening ||
                      phase == DictationPhase::Kind::processing ||
                      phase == DictationPhase::Kind::reviewing;
    return history && history->newest() && !busy;
}

MenuBarContent::~MenuBarContent() = default;

bool MenuBarContent::eventFilter(QObject* watched, QEvent* event) {
    // The key reaches the menu's window first, then the menu.
    const bool forMenu =
        watched == m_menu.get() || watched == static_cast<QObject*>(m_menu->windowHandle());
    const bool isKey = event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease;
    if (!forMenu || !isKey || !m_menu->isVisible()) {
        return false;
    }
    const auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() == Qt::Key_Alt) {
        // A menu closes on Alt alone, which would leave Alt+Space nothing to act on.
        return true;
    }
    if (event->type() != QEvent::KeyPress) {
        return false;
    }
    if (key->key() == Qt::Key_Escape && key->modifiers() == Qt::NoModifier) {
        // The key monitor swallows Escape in Orivox's windows (it cancels a dictation there):
        // the menu closes here, and the key goes on to cancel as it would anywhere else.
        m_menu->close();
        return false;
    }
    // Qt never fires the shortcuts of a menu that belongs to no menu bar: the key
    // equivalents act here, while the menu is open, and never globally (Alt+Space is the
    // window menu of many window managers).
    const QKeySequence pressed(key->keyCombination());
    const auto actions = m_menu->actions();
    for (QAction* action : actions) {
        if (action->isEnabled() && !action->shortcut().isEmpty() && action->shortcut() == pressed) {
            m_menu->close();
            action->trigger();
            return true;
        }
    }
    return false;
}

void MenuBarContent::refresh() {
    // Only what changed is set: each change of an action is sent to the desktop's panel.
    const QString title = startStopTitle(m_state.phase().kind());
    if (m_startStop->text() != title) {
        m_startStop->setText(title);
    }
    if (m_pasteLast->isEnabled() != canPasteLast()) {
        m_pasteLast->setEnabled(canPasteLast());
    }
    if (m_enabled->isChecked() != m_state.isEnabled()) {
        m_enabled->setChecked(m_state.isEnabled());
    }
    const QString instruction = ShortcutRecorder::idleInstruction(m_state);
    if (m_instruction->text() != instruction) {
        m_instruction->setText(instruction);
    }
}

void MenuBarContent::openMainWindow() {
    // The route opens the one main window or raises it, which also activates Orivox.
    if (const WindowRouter* router = WindowRouter::instance()) {
        router->openMainWindow();
    }
}

void MenuBarContent::startOrStop() {
    // Decided by the phase now, not by the title the menu showed.
    if (m_state.phase().is(DictationPhase::Kind::listening)) {
        m_state.endDictation();
    } else {
        m_state.beginDictation();
    }
}

} // namespace orivox
