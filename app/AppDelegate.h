#pragma once

#include "CommandLine.h"

#include <memory>

class QWindow;

namespace orivox {

class DesktopShortcutChoice;
class FnPushToTalkMonitor;
class OrivoxApp;
class OverlayWindowController;

// Creates, once launching has finished, what works outside any window: the overlay's
// window controller, then the key monitor, and 0.2 s later opens the main window in front
// (a second launch of Orivox opens it again when it is closed; a start with --background
// leaves it closed once the setup is completed). The first two
// are kept for the life of the process. Main thread only.
class AppDelegate {
public:
    explicit AppDelegate(OrivoxApp& app, LaunchOptions options = {});
    ~AppDelegate();
    AppDelegate(const AppDelegate&) = delete;
    AppDelegate& operator=(const AppDelegate&) = delete;

    // Called once the event loop is about to run.
    void applicationDidFinishLaunching();
    // Called when the user launches Orivox again while it runs: the main window comes
    // forward, opened if it was closed, also while other windows of ours are showing.
    bool applicationShouldHandleReopen(bool hasVisibleWindows);

    [[nodiscard]] FnPushToTalkMonitor* hotkey() const { return m_hotkey.get(); }
    [[nodiscard]] OverlayWindowController* overlay() const { return m_overlay.get(); }

    // The first top-level window that is not a floating panel (tool windows, popups), or
    // none.
    [[nodiscard]] static QWindow* firstRegularWindow();
    [[nodiscard]] static bool hasVisibleRegularWindow();
    // False when ORIVOX_MAIN_WINDOW_AT_LAUNCH is "0": the launch then leaves the main
    // window closed (a second launch still opens it). The end-to-end tests that type into a
    // window of their own start Orivox so.
    [[nodiscard]] static bool opensMainWindowAtLaunch();

private:
    void activate();

    OrivoxApp& m_app;
    LaunchOptions m_options;
    // Before the monitor, so the first dictation already has its panel.
    std::unique_ptr<OverlayWindowController> m_overlay;
    std::unique_ptr<FnPushToTalkMonitor> m_hotkey;
    std::unique_ptr<DesktopShortcutChoice> m_shortcutChoice;
};

} // namespace orivox
