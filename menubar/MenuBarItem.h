#pragma once

#include "MenuBarContent.h"
#include "QuitWhenSettled.h"

#include <QIcon>
#include <QObject>
#include <QSystemTrayIcon>

#include <array>

namespace orivox {

class AppState;

// The tray item: the phase's symbol in the desktop's tray, with MenuBarContent as its menu.
// Qt speaks the desktop's own protocol: a StatusNotifierItem over D-Bus when a tray host is
// registered with the session's StatusNotifierWatcher (KDE, GNOME with the AppIndicator
// extension, most panels), the XEmbed tray of the X display otherwise. Where there is
// neither, it says so once on stderr and Orivox goes on without it (an XEmbed tray that
// appears later still gets the icon). The menu's "Quit Orivox" ends the application the
// orderly way (QuitWhenSettled). Create it once, after the QApplication; main thread only.
class MenuBarItem : public QObject {
    Q_OBJECT

public:
    explicit MenuBarItem(AppState& state, QObject* parent = nullptr);
    ~MenuBarItem() override;

    // Whether the desktop has a tray host of either kind now.
    [[nodiscard]] static bool trayHostAvailable();

    [[nodiscard]] QSystemTrayIcon& trayIcon() { return m_tray; }
    [[nodiscard]] MenuBarContent& content() { return m_content; }
    [[nodiscard]] QuitWhenSettled& quitRequest() { return m_quit; }

private:
    void showPhase();
    void onActivated(QSystemTrayIcon::ActivationReason reason);

    AppState& m_state;
    // One icon per phase, drawn once.
    std::array<QIcon, 6> m_icons;
    QuitWhenSettled m_quit;
    MenuBarContent m_content;
    // After the content: the tray item goes first and takes its hold on the menu with it.
    QSystemTrayIcon m_tray;
};

} // namespace orivox
