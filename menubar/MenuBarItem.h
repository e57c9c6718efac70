#pragma once

#include "MenuBarContent.h"
#include "QuitWhenSettled.h"
#include "TrayBus.h"

#include <QIcon>
#include <QObject>
#include <QSystemTrayIcon>

#include <array>

namespace orivox {

class AppState;

// The tray item: the phase's symbol in the desktop's tray, with MenuBarContent as its menu.
// Two ways to the desktop: a StatusNotifierItem with its dbusmenu, Orivox's own (TrayBus),
// for the panels that run a StatusNotifierWatcher (KDE, GNOME with the AppIndicator
// extension, most panels); and Qt's XEmbed tray icon for the X display's tray, shown only
// while no watcher is on the bus, so a desktop never gets the icon twice. Qt's own D-Bus
// tray item is never shown: its calls are answered on the main thread, where a flood from
// another bus client would stall dictation. Where there is neither kind of tray, it says
// so once on stderr and Orivox goes on without it (a tray that appears later still gets the
// icon). The menu's "Quit Orivox" ends the application the orderly way (QuitWhenSettled).
// Create it once, after the QApplication; main thread only.
class MenuBarItem : public QObject {
    Q_OBJECT

public:
    explicit MenuBarItem(AppState& state, QObject* parent = nullptr);
    ~MenuBarItem() override;

    // Whether the desktop has a tray host of either kind now.
    [[nodiscard]] bool trayHostAvailable() const;

    [[nodiscard]] QSystemTrayIcon& trayIcon() { return m_tray; }
    [[nodiscard]] MenuBarContent& content() { return m_content; }
    [[nodiscard]] QuitWhenSettled& quitRequest() { return m_quit; }

private:
    void showPhase();
    void publishMenu();
    void showXEmbedIcon();
    void onMenuEvent(int id, const QString& eventId);
    void onActivated(QSystemTrayIcon::ActivationReason reason);

    AppState& m_state;
    // One icon per phase, drawn once, and its images at the sizes panels ask for.
    std::array<QIcon, 6> m_icons;
    std::array<QList<QImage>, 6> m_images;
    QuitWhenSettled m_quit;
    MenuBarContent m_content;
    menubar::TrayBus m_bus;
    bool m_menuQueued = false;
    // After the content: the tray item goes first and takes its hold on the menu with it.
    QSystemTrayIcon m_tray;
    // Qt made m_tray a D-Bus item of its own (a watcher was there when the first tray icon
    // was made): it is never shown, and there is no XEmbed icon in this run.
    bool m_qtTrayIsDBus = false;
};

} // namespace orivox
