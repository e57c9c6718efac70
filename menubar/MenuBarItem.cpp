#include "MenuBarItem.h"

#include "MenuBarIcon.h"
#include "MenuBarLog.h"
#include "NamedIcon.h"
#include "core/AppState.h"
#include "windows/WindowRouter.h"

namespace orivox {

Q_LOGGING_CATEGORY(lcTray, "orivox.menubar.tray", QtWarningMsg)

namespace {
using Kind = DictationPhase::Kind;
constexpr std::array allPhases{Kind::idle,      Kind::listening, Kind::processing,
                               Kind::reviewing, Kind::success,   Kind::failure};
} // namespace

MenuBarItem::MenuBarItem(AppState& state, QObject* parent)
    : QObject(parent), m_state(state), m_quit(state),
      m_content(state, [this] { m_quit.request(); }) {
    for (const Kind phase : allPhases) {
        m_icons.at(std::size_t(phase)) = menubar::iconFor(phase);
    }
    // At rest the symbol the icon theme has is the same: offered by name as well. The other
    // phases' symbols are Orivox's own, and a host that prefers a name over pixmaps would
    // show the resting symbol while listening.
    m_icons.at(std::size_t(Kind::idle)) =
        menubar::withThemeName(m_icons.at(std::size_t(Kind::idle)), menubar::themeIconName);
    m_tray.setContextMenu(m_content.menu());
    showPhase();
    connect(&state, &AppState::phaseChanged, this, &MenuBarItem::showPhase);
    connect(&m_tray, &QSystemTrayIcon::activated, this, &MenuBarItem::onActivated);

    if (!trayHostAvailable()) {
        qCWarning(lcTray).noquote()
            << "this desktop has no system tray (no StatusNotifierItem host on the session "
               "bus, no XEmbed tray on the display): Orivox runs without its tray icon until an "
               "XEmbed tray appears; dictate with the shortcut";
    } else {
        qCDebug(lcTray) << "tray host found";
    }
    m_tray.show();
}

MenuBarItem::~MenuBarItem() = default;

bool MenuBarItem::trayHostAvailable() {
    return QSystemTrayIcon::isSystemTrayAvailable();
}

void MenuBarItem::showPhase() {
    // The item's icon itself: a panel shows the new symbol at once (StatusNotifierItem's
    // NewIcon, or the XEmbed icon window repainted).
    m_tray.setIcon(m_icons.at(std::size_t(m_state.phase().kind())));
    m_tray.setToolTip(menubar::toolTipFor(m_state.phase().kind()));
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
