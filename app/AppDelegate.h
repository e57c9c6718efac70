#pragma once

#include <memory>

class QWindow;

namespace orivox {

class AppState;
class FnPushToTalkMonitor;

namespace platform {
class EventMonitors;
}

// Creates, once launching has finished, what works outside any window: the key monitor
// (and the overlay controller), and brings the main window to the front. Both are kept
// for the life of the process. Main thread only.
class AppDelegate {
public:
    explicit AppDelegate(AppState& state);
    ~AppDelegate();
    AppDelegate(const AppDelegate&) = delete;
    AppDelegate& operator=(const AppDelegate&) = delete;

    // Called once the event loop is about to run.
    void applicationDidFinishLaunching();
    // Called when the user launches Orivox again while it runs.
    bool applicationShouldHandleReopen(bool hasVisibleWindows);

    [[nodiscard]] FnPushToTalkMonitor* hotkey() const { return m_hotkey.get(); }

    // The first top-level window that is not a floating panel (tool windows, popups), or
    // none.
    [[nodiscard]] static QWindow* firstRegularWindow();
    [[nodiscard]] static bool hasVisibleRegularWindow();

private:
    static void bringToFront(QWindow* window);
    static void activate();

    AppState& m_state;
    // Overlay controller: created here once the overlay exists, before the monitor.
    std::unique_ptr<platform::EventMonitors> m_monitors;
    std::unique_ptr<FnPushToTalkMonitor> m_hotkey;
};

} // namespace orivox
