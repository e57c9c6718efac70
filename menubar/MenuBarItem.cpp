#include "MenuBarItem.h"

#include "MenuBarIcon.h"
#include "MenuBarLog.h"
#include "NamedIcon.h"
#include "core/AppState.h"
#include "windows/WindowRouter.h"

#include <QAction>
#include <QBuffer>
#include <QGuiApplication>
#include <QMenu>
#include <QTimer>

namespace orivox {

Q_LOGGING_CATEGORY(lcTray, "orivox.menubar.tray", QtWarningMsg)

namespace {
using Kind = DictationPhase::Kind;
constexpr std::array allPhases{Kind::idle,      Kind::listening, Kind::processing,
                               Kind::reviewing, Kind::success,   Kind::failure};

// Qt 6.4 decides once per process, at the first tray icon, whether its tray icons are D-Bus
// items (a StatusNotifierWatcher on the bus then) or XEmbed icons, and says so nowhere. Its
// D-Bus item registers the types of its icon pixmaps with QtDBus when it is made, which the
// XEmbed icon never does.
bool qtMadeDBusTrayIcon() {
    return QMetaType::fromName("QXdgDBusImageVector").isValid();
}

QByteArray png(const QIcon& icon) {
    if (icon.isNull()) {
        return {};
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    icon.pixmap(16).toImage().save(&buffer, "PNG");
    return bytes;
}
} // namespace

MenuBarItem::MenuBarItem(AppState& state, QObject* parent)
    : QObject(parent), m_state(state), m_quit(state),
      m_content(state, [this] { m_quit.request(); }) {
    for (const Kind phase : allPhases) {
        const auto index = std::size_t(phase);
        m_icons.at(index) = menubar::iconFor(phase);
        for (const int size : menubar::iconSizes()) {
            m_images.at(index).append(
                m_icons.at(index).pixmap(size).toImage().convertToFormat(QImage::Format_ARGB32));
        }
    }
    // At rest the symbol the icon theme has is the same: offered by name as well. The other
    // phases' symbols are Orivox's own, and a host that prefers a name over pixmaps would
    // show the resting symbol while listening.
    m_icons.at(std::size_t(Kind::idle)) =
        menubar::withThemeName(m_icons.at(std::size_t(Kind::idle)), menubar::themeIconName);

    m_qtTrayIsDBus = qtMadeDBusTrayIcon();
    if (!m_qtTrayIsDBus) {
        m_tray.setContextMenu(m_content.menu());
    }
    showPhase();
    publishMenu();
    connect(&state, &AppState::phaseChanged, this, &MenuBarItem::showPhase);
    connect(&m_tray, &QSystemTrayIcon::activated, this, &MenuBarItem::onActivated);
    for (QAction* action : m_content.menu()->actions()) {
        connect(action, &QAction::changed, this, [this] {
            // Several changes at once (a phase changes a title and an item's state) go to
            // the panels as one.
            if (!std::exchange(m_menuQueued, true)) {
                QTimer::singleShot(0, this, [this] {
                    m_menuQueued = false;
                    publishMenu();
                });
            }
        });
    }
    connect(&m_bus, &menubar::TrayBus::activated, this,
            [this] { onActivated(QSystemTrayIcon::Trigger); });
    connect(&m_bus, &menubar::TrayBus::menuEvent, this, &MenuBarItem::onMenuEvent);
    connect(&m_bus, &menubar::TrayBus::menuAboutToShow, &m_content, &MenuBarContent::refresh);
    connect(&m_bus, &menubar::TrayBus::watcherPresenceChanged, this, &MenuBarItem::showXEmbedIcon);

    if (!trayHostAvailable()) {
        qCWarning(lcTray).noquote()
            << "this desktop has no system tray (no StatusNotifierItem host on the session "
               "bus, no XEmbed tray on the display): Orivox runs without its tray icon until "
               "a tray appears; dictate with the shortcut";
    } else {
        qCDebug(lcTray) << "tray host found";
    }
    showXEmbedIcon();
}

MenuBarItem::~MenuBarItem() = default;

bool MenuBarItem::trayHostAvailable() const {
    return m_bus.watcherPresent() || (!m_qtTrayIsDBus && QSystemTrayIcon::isSystemTrayAvailable());
}

void MenuBarItem::showXEmbedIcon() {
    // The XEmbed icon waits for a tray by itself once shown; a watcher's panel shows the
    // StatusNotifierItem instead (KDE's XEmbed proxy would make it a second icon).
    m_tray.setVisible(!m_qtTrayIsDBus && !m_bus.watcherPresent());
}

void MenuBarItem::showPhase() {
    // The item's icon itself: a panel shows the new symbol at once (StatusNotifierItem's
    // NewIcon, or the XEmbed icon window repainted).
    const Kind phase = m_state.phase().kind();
    const auto index = std::size_t(phase);
    m_tray.setIcon(m_icons.at(index));
    m_tray.setToolTip(menubar::toolTipFor(phase));
    m_bus.setItem(menubar::TrayItemState{int(index), m_images.at(index), m_icons.at(index).name(),
                                         QGuiApplication::applicationDisplayName(),
                                         menubar::toolTipFor(phase)});
}

void MenuBarItem::publishMenu() {
    QList<menubar::TrayMenuEntry> entries;
    const auto actions = m_content.menu()->actions();
    for (qsizetype i = 0; i < actions.size(); ++i) {
        const QAction* action = actions.at(i);
        menubar::TrayMenuEntry entry;
        entry.id = int(i) + 1;
        entry.separator = action->isSeparator();
        entry.label = action->text();
        entry.enabled = action->isEnabled();
        entry.visible = action->isVisible();
        entry.checkable = action->isCheckable();
        entry.checked = action->isChecked();
        entry.shortcut = action->shortcut();
        entry.iconPng = png(action->icon());
        entries.append(entry);
    }
    m_bus.setMenu(entries);
}

void MenuBarItem::onMenuEvent(int id, const QString& eventId) {
    const auto actions = m_content.menu()->actions();
    if (eventId != u"clicked" || id < 1 || id > actions.size()) {
        return;
    }
    QAction* action = actions.at(id - 1);
    if (action->isEnabled() && !action->isSeparator()) {
        action->trigger();
    }
}

void MenuBarItem::onActivated(QSystemTrayIcon::ActivationReason reason) {
    // A left click opens the main window, as on every Linux tray (StatusNotifierItem's
    // Activate, the XEmbed icon's click); the menu is the right click's, which Qt and the
    // panels show themselves.
    if (reason == QSystemTrayIcon::Trigger) {
        if (const WindowRouter* router = WindowRouter::instance()) {
            router->openMainWindow();
        }
    }
}

} // namespace orivox
