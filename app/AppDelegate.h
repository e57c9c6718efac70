#pragma once

#include <memory>

class QWindow;

namespace orivox {

class FnPushToTalkMonitor;
class OrivoxApp;
class OverlayWindowController;

// Creates, once launching has finished, what works outside any window: the overlay's
// window controller, then the key monitor, and brings the main window to the front. Both
// are kept for the life of the process. Main thread only.
class AppDelegate {
public:
    explicit AppDelegate(OrivoxApp& app);
    ~AppDelegate();
    AppDelegate(const AppDelegate&) = delete;
    AppDelegate& operator=(const AppDelegate&) = delete;

    // Called once the event loop is about to run.
    void applicationDidFinishLaunching();
    // Called when the user launches Orivox again while it runs.
    bool applicationShouldHandleReopen(bool hasVisibleWindows);

    [[nodiscard]] FnPushToTalkMonitor* hotkey() const { return m_hotkey.get(); }
    [[nodiscard]] OverlayWindowController* overlay() const { return m_overlay.get(); }

    // The first top-level window that is not a floating panel (tool windows, popups), or
    // none.
    [[nodiscard]] static QWindow* firstRegularWindow();
    [[nodiscard]] static bool hasVisibleRegularWindow();

private:
    static void bringToFront(QWindow* window);
    static void activate();

    OrivoxApp& m_app;
    // Before the monitor, so the first dictation already has its panel.
    std::unique_ptr<OverlayWindowController> m_overlay;
    std::unique_ptr<FnPushToTalkMonitor> m_hotkey;
};

} // namespace orivox
